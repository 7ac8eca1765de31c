// What the PNG and JPEG tests share: the folder make_png_jpg_fixtures.py writes and
// what info.txt says the plug-in must make of each fixture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec_table.h"
#include "support/codec.h"

namespace vyk::testing {

std::string PngJpgDir();

// A line of info.txt.
struct Expected {
    std::string name;
    int tolerance = 0;  // per channel, against NAME.rgba
    uint16_t depth = 0;
    int32_t subformat = 0;
    uint32_t xDpi = 0;
    uint32_t yDpi = 0;
};
std::vector<Expected> Expectations();

}  // namespace vyk::testing
