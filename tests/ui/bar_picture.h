// What the waiting bar looks like once drawn to a value: the colours that a few
// telling pixels must have, worked out from the picture (a sunken grey bed, a raised
// light-grey bar with white top and black right and bottom edges) rather than from
// the list of drawing steps.  The native tests check them on a rendering of the
// steps; the Windows tests on the pixels that the real window shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/waiting_bar_plan.h"

namespace davora::testing {

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kGray = 0x808080, kLightGray = 0xC0C0C0;

struct ExpectedPixel {
    int32_t x;
    int32_t y;
    uint32_t rgb;  // 0xRRGGBB
    std::string what;
};

// The bed alone, before any advance.
inline std::vector<ExpectedPixel> EmptyBedPixels(const BarEdges &e) {
    const int32_t middle = (e.top + e.bottom) / 2, centre = (e.left + e.right) / 2;
    return {
        {centre, middle, kGray, "bed face"},
        {centre, e.top, kBlack, "bed top edge"},
        {e.left, middle, kBlack, "bed left edge"},
        {centre, e.bottom, kLightGray, "bed bottom edge"},
        {e.right, middle, kLightGray, "bed right edge"},
    };
}

// The bed with the bar drawn up to its right end x1.
inline std::vector<ExpectedPixel> BarPixels(const BarEdges &e, int32_t x1) {
    const int32_t middle = (e.top + e.bottom) / 2, inside = (e.left + 5 + x1) / 2;
    std::vector<ExpectedPixel> pixels = {
        {inside, middle, kLightGray, "bar face"},
        {inside, e.top, kWhite, "bar top edge"},
        {inside, e.top + 1, kWhite, "bar top edge, inner line"},
        {e.left, middle, kWhite, "bar left end"},
        {x1, middle, kBlack, "bar right end"},
        {x1 - 1, middle, kBlack, "bar right end, inner line"},
        {inside, e.bottom, kBlack, "bar bottom edge"},
        {inside, e.bottom - 1, kBlack, "bar bottom edge, inner line"},
        {e.right, middle, kLightGray, "bed right edge"},
    };
    if (x1 + 3 < e.right) {
        pixels.push_back({x1 + 2, middle, kGray, "bed face beyond the bar"});
        pixels.push_back({x1 + 2, e.top, kBlack, "bed top edge beyond the bar"});
        pixels.push_back({x1 + 2, e.bottom, kLightGray, "bed bottom edge beyond the bar"});
    }
    return pixels;
}

}  // namespace davora::testing
