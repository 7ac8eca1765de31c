// The BMP codec of vykbmp32.dll: Windows and OS/2 bitmap files.
//
// Reads 1, 2, 4, 8, 16, 24 and 32 bits; BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS and
// BI_ALPHABITFIELDS; bottom-up and top-down rows; OS/2 1.x and 2.x, Windows 3 and
// V2 to V5 headers; the pixels wherever bfOffBits puts them.  Pixels come as the DIB
// that holds them exactly: 2 bits widen to 4; 16-bit files are delivered as 16 bits
// when they are 5-6-5 and otherwise widened to 24 (32 with an alpha mask); 24- and
// 32-bit files keep their bytes when they are laid out as a DIB (blue, green, red, and
// alpha at 32 bits), and are otherwise unpacked to 24 (32 with an alpha mask).  Masks
// of any width are scaled to 8 bits rounded to nearest.  A 32-bit BI_RGB file has
// alpha in its fourth bytes unless every one of them is 0, as GDI leaves them: then
// it is the 24-bit image it holds.  The resolution comes from the file.
//
// Writes 1, 4, 8, 24 and 32 bits as BI_RGB with a BITMAPINFOHEADER, bottom-up.
#pragma once

#include "support/codec.h"

namespace vyk {

class BmpCodec final : public Codec {
  public:
    BmpCodec() : Codec({1, 4, 8, 24, 32}) {}
    Error open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const override;
    Error write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const override;
    bool keepsFourthBytes() const override { return true; }
};

}  // namespace vyk
