// The eight orientations of the EXIF and TIFF tag: how a stored image turns and flips
// to be shown.  1 is upright; 2 mirrored left to right; 3 turned 180 degrees; 4
// mirrored top to bottom; 5 mirrored along the main diagonal; 6 turned 90 degrees
// clockwise; 7 mirrored along the other diagonal; 8 turned 90 degrees anticlockwise.
// Any other value is taken as 1.
#pragma once

#include <cstdint>

namespace davora {

// Whether the shown image is the stored one's height wide (5 to 8).
bool SwapsSides(int32_t orientation);

struct PixelPlace {
    int32_t x;
    int32_t y;
};

// The stored pixel (columns from the left, rows from the top) that shows at (x, y) of
// the shown image, for a stored image of width x height.
PixelPlace StoredPlace(int32_t orientation, int32_t width, int32_t height, int32_t x, int32_t y);

}  // namespace davora
