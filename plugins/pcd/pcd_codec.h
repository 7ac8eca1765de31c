// The Photo CD codec of vykpcd32.dll (Kodak Image Pac files, read only).
//
// An Image Pac holds one picture at up to five resolutions: Base/16 (192x128), Base/4
// (384x256) and Base (768x512) as plain YCC 4:2:0 at fixed sectors, and, where the
// file's attributes say so, 4Base (1536x1024) and 16Base (3072x2048) as Huffman-coded
// residuals added to the lower resolution doubled.  The read option (vykSetReadOption)
// chooses the resolution; a file that lacks it is read at the largest it holds.  The
// 64Base residuals of an extension file (IPE) beside the .pcd are never read.  Pixels
// come as 24-bit colour, turned as the file's attributes say; the format carries no
// resolution (0 dpi).  Nothing is saved.
#pragma once

#include "support/codec.h"

namespace vyk {

// The read option's values: the resolution of the reads after it.
enum class PcdResolution : int32_t { Base16 = 1, Base4 = 2, Base = 3, Base4x = 4, Base16x = 5 };

class PcdCodec final : public Codec {
  public:
    PcdCodec() : Codec({}) {}
    Error open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const override;
    // Never reached: the format's row saves no depth, so SaveImage refuses first.
    Error write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const override;
    // 1 to 5 choose a PcdResolution; 0 and any other value choose Base.  Always taken (1).
    int32_t setReadOption(int32_t option) override;

  private:
    PcdResolution resolution_ = PcdResolution::Base;
};

}  // namespace vyk
