// The orientation tag of a photo (EXIF and TIFF give it the same eight values) and the
// turn that shows the image the way it was taken.  The host turns the pixels itself,
// so `convert --auto-orient` works for every depth the library reads, whichever
// plug-in read the file.
#pragma once

#include <cstddef>
#include <cstdint>

// 1..8, or 0 when the file records none; what the value says about the stored image.
const char *DescribeOrientation(int32_t orientation);

// True for 5..8, whose shown width is the stored height.
bool SwapsSides(int32_t orientation);

// Bytes in a DIB row of `width` pixels of `bits` each, padded to 4 bytes; 64 bits wide
// so a size beyond the address space shows as such.
uint64_t RowBytes(int32_t width, uint16_t bits);

// Writes the pixels of `source` (width x height) into `target` as the image is shown
// under `orientation`: height x width for 5..8, else width x height, and for a value
// outside 1..8 an unchanged copy.  Both are DIB rows, bottom row first, each padded to
// 4 bytes, whose padding `target` gets as zeros.  `bits` is 1, 2 or 4 (the leftmost
// pixel in a byte's high bits) or any multiple of 8; width and height are positive.
void TurnPixels(const uint8_t *source, int32_t width, int32_t height, uint16_t bits, int32_t orientation,
                uint8_t *target);
