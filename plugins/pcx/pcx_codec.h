// The PCX codec of vykpcx32.dll (ZSoft Paintbrush files, run-length encoded).
//
// Reads 1 bit (1 plane), 2 and 4 bits (packed), 2 to 4 planes of 1 bit (EGA),
// 8 bits with the 256-colour palette at the end of the file (grey when it is
// missing), 24 bits (3 planes) and 32 bits (4 planes, the fourth alpha).  Palette
// images become 1-bit (2 colours), 4-bit (up to 16) or 8-bit DIBs.  The resolution
// comes from the header.
//
// Writes 1 bit, 4 bits as 4 planes, 8 bits with the 256-colour palette and 24 bits as
// 3 planes; a 32-bit DIB is written as 24 bits, its fourth byte dropped.
#pragma once

#include "support/codec.h"

namespace vyk {

class PcxCodec final : public Codec {
  public:
    PcxCodec() : Codec({1, 4, 8, 24, 32}) {}
    Error open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const override;
    Error write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const override;
};

}  // namespace vyk
