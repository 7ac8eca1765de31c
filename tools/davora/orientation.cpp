#include "orientation.h"

#include <cstring>

namespace {

// Shown pixel (x, y), counted from the top left, is stored pixel (a, b) with
// (a, b) = transpose ? (y, x) : (x, y), then a counted from the right when mirrorX
// and b from the bottom when mirrorY.
struct Turn {
    bool transpose;
    bool mirrorX;
    bool mirrorY;
};

Turn TurnFor(int32_t orientation) {
    static const Turn kTurns[] = {
        {false, false, false},  // none or unknown: as stored
        {false, false, false},  // 1
        {false, true, false},   // 2
        {false, true, true},    // 3
        {false, false, true},   // 4
        {true, false, false},   // 5
        {true, false, true},    // 6
        {true, true, true},     // 7
        {true, true, false},    // 8
    };
    return kTurns[orientation >= 1 && orientation <= 8 ? orientation : 0];
}

unsigned ReadPacked(const uint8_t *row, size_t x, unsigned bits) {
    size_t bit = x * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Into a row that starts as zeros.
void WritePacked(uint8_t *row, size_t x, unsigned bits, unsigned value) {
    size_t bit = x * bits;
    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | value << (8 - bits - bit % 8));
}

}  // namespace

const char *DescribeOrientation(int32_t orientation) {
    static const char *const kMeanings[] = {
        "not recorded",
        "top-left: upright",
        "top-right: mirror left to right to show",
        "bottom-right: turn 180 degrees to show",
        "bottom-left: mirror top to bottom to show",
        "left-top: mirror along the top-left diagonal to show",
        "right-top: turn 90 degrees clockwise to show",
        "right-bottom: mirror along the top-right diagonal to show",
        "left-bottom: turn 90 degrees anticlockwise to show",
    };
    return orientation >= 0 && orientation <= 8 ? kMeanings[orientation] : "not a known value";
}

bool SwapsSides(int32_t orientation) { return TurnFor(orientation).transpose; }

uint64_t RowBytes(int32_t width, uint16_t bits) { return (static_cast<uint64_t>(width) * bits + 31) / 32 * 4; }

void TurnPixels(const uint8_t *source, int32_t width, int32_t height, uint16_t bits, int32_t orientation,
                uint8_t *target) {
    const Turn turn = TurnFor(orientation);
    const int32_t shownWidth = turn.transpose ? height : width;
    const int32_t shownHeight = turn.transpose ? width : height;
    const auto sourceStride = static_cast<size_t>(RowBytes(width, bits));
    const auto targetStride = static_cast<size_t>(RowBytes(shownWidth, bits));
    const size_t pixelBytes = bits / 8;
    std::memset(target, 0, targetStride * shownHeight);
    for (int32_t y = 0; y < shownHeight; ++y) {
        uint8_t *row = target + targetStride * (shownHeight - 1 - y);
        for (int32_t x = 0; x < shownWidth; ++x) {
            int32_t a = turn.transpose ? y : x;
            int32_t b = turn.transpose ? x : y;
            size_t column = turn.mirrorX ? width - 1 - a : a;
            size_t storedRow = turn.mirrorY ? b : height - 1 - b;  // rows are bottom-up
            const uint8_t *from = source + sourceStride * storedRow;
            if (pixelBytes)
                std::memcpy(row + pixelBytes * x, from + pixelBytes * column, pixelBytes);
            else
                WritePacked(row, x, bits, ReadPacked(from, column, bits));
        }
    }
}
