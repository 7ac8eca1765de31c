// The TGA codec of vyktga32.dll (Truevision TARGA files).
//
// Reads colour-mapped (8-bit indices into a map of 15-, 16-, 24- or 32-bit entries),
// grey (8 bits, and 16: grey and alpha) and true-colour (15, 16, 24, 32 bits) images,
// uncompressed and RLE, from either vertical origin and either horizontal direction.
// Colour-mapped and 8-bit grey images become 8-bit DIBs (grey with a grey palette),
// grey with alpha 32 bits with its alpha, 15- and 16-bit colour widens to 24 bits, and
// 32-bit pixels stay 32 bits with their alpha when the header declares alpha bits (24
// bits otherwise).  A colour map's alpha (32-bit entries) reaches the
// alpha reads.  TGA carries no resolution: it reads as 0 dpi.
//
// Writes 8 bits (grey when the palette is the grey ramp, else colour-mapped with a
// 24-bit map), 24 bits and 32 bits with 8 alpha bits, bottom-up, with the TGA 2.0
// footer; RLE when the save option (vykSetSaveOption) is 1, uncompressed when it is 0.
#pragma once

#include "support/codec.h"

namespace vyk {

class TgaCodec final : public Codec {
  public:
    TgaCodec() : Codec({8, 24, 32}) {}
    Error open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const override;
    Error write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const override;
    // 0: uncompressed (the default), 1: RLE; any other value is refused (0).
    int32_t setSaveOption(int32_t option) override;

  private:
    bool rle_ = false;
};

}  // namespace vyk
