// The pieces of a packed DIB in one block: its size, checked against the 32-bit sizes
// that blocks and DibBuffer descriptors carry; its BITMAPINFOHEADER; and a colour
// table made from palette entries.  Pure functions, shared by the full-size DIB and
// the thumbnail.
#pragma once

#include <cstdint>

#include "davora_types.h"

namespace davora {

// `headerBytes` followed by `height` rows of stride(width, bits) bytes.  0 when width
// or height is not positive, or when a row or the whole does not fit a signed 32-bit
// size: a caller never allocates a block whose size wrapped around.
int32_t DibBlockSize(int32_t width, int32_t height, uint16_t bits, int32_t headerBytes);

// The header of a bottom-up BI_RGB DIB of width x height at `bits` with `colours`
// table entries; the resolution comes unchanged from `source`.  The size must have
// passed DibBlockSize.
BITMAPINFOHEADER DibInfoHeader(const BITMAPINFOHEADER &source, int32_t width, int32_t height, uint16_t bits,
                               uint32_t colours);

// Turns `count` PALETTEENTRY records (red, green, blue, flags) into RGBQUAD entries
// (blue, green, red, 0) in place, so a palette's entries can be fetched straight into
// the table they become.
void ColourTableFromPaletteEntries(void *entries, uint32_t count);

}  // namespace davora
