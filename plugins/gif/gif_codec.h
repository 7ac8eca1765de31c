// The GIF codec of vykgif32.dll, on giflib.
//
// Reads every frame of a file as a page: the frame's own rectangle (its offset and
// the disposal of earlier frames are not applied), as a 1-, 4- or 8-bit palette DIB
// with the local colour table or else the global one (greys when there is neither);
// the transparent colour of the frame's graphic control extension has alpha 0 in the
// palette, which reaches vykReadImageWithAlpha.  Interlaced frames come in row order.
// GIF holds no resolution: 0 dpi.
//
// Writes 1, 4 and 8 bits (GIF89a, the palette as the global colour table).  Appending
// pages builds an animation: the first page gets a looping application extension,
// every page a graphic control extension of 1/10 s, later pages their palette as a
// local colour table; the logical screen grows to the largest page.
#pragma once

#include "support/codec.h"

namespace vyk {

class GifCodec final : public Codec {
  public:
    GifCodec() : Codec({1, 4, 8}) {}
    Error open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const override;
    Error write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const override;
    Error countPages(Reader &in, int32_t &count) const override;
    Error appendPage(Reader &in, const Image &image, RowSource &rows, Progress &progress,
                     PageEdit &edit) const override;
};

}  // namespace vyk
