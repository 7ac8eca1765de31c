// The PICT codec of vykpct32.dll (Macintosh QuickDraw pictures, .pct and .pict).
//
// Reads the raster of version 2 pictures and of version 1 bitmaps, with or without the
// 512-byte header a Mac file carries before the picture (one taken from a resource has
// none).  The opcodes before the first raster opcode are skipped by their lengths; that
// raster is the picture: BitsRect, BitsRgn, PackBitsRect and PackBitsRgn at 1, 2, 4 and
// 8 bits (1-bit bitmaps white and black, pixel maps with their colour table) and
// DirectBitsRect and DirectBitsRgn at 16 bits (5-5-5) and 32 bits (three or four
// components, the fourth not delivered, as QuickDraw draws such pixels opaque).  Later
// raster opcodes are not drawn.  The image is the picture frame: the source rectangle
// is drawn at the destination rectangle one pixel for one (a source and destination of
// different sizes are not scaled: the part both cover is drawn), the mask region of the
// region variants is not applied, and what no pixel covers is white.  Palette rasters
// become 1-, 4- (2 bits widen) or 8-bit DIBs, 24-bit where white must be added to a full
// palette; direct ones 24-bit DIBs.  The resolution is the pixel map's, else the
// version 2 header's, else 0.  A picture without a raster opcode, and QuickTime-compressed
// ones, are a variant this codec does not read.
//
// Writes version 2 pictures with the 512-byte header, the DIB's resolution (72 dpi when
// it has none): 1 bit and 8 bits as PackBitsRect with the palette as colour table, 24
// bits as DirectBitsRect of 32-bit pixels, each row packed as its red, green and blue
// components.
#pragma once

#include "support/codec.h"

namespace vyk {

class PctCodec final : public Codec {
  public:
    PctCodec() : Codec({1, 8, 24}) {}
    Error open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const override;
    Error write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const override;
};

}  // namespace vyk
