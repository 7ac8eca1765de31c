// The codec of vykeps32.dll and vykdcs32.dll: the preview an Encapsulated PostScript
// file carries for programs that cannot run PostScript, read as the picture.
//
// Two layouts hold a preview.  A DOS EPS binary file opens with a 30-byte header
// (C5 D0 D3 C6, then the offset and length of the PostScript, of a Windows metafile and
// of a TIFF file, and a checksum, which is not checked); the TIFF preview, else the
// metafile, is read by its own codec over those bytes alone (RangeSource), the metafile
// rendered into the %%BoundingBox, a point a pixel (at most 1024 a side, the aspect
// kept; the metafile codec's own box when there is none).  An EPSI file
// (and the PostScript of a binary file that has neither) carries the preview as
// hexadecimal comment lines after its header comments:
//
//   %%BeginPreview: width height depth lines
//   % 3FE0...
//   %%EndPreview
//
// of 1, 2, 4 or 8 bits a pixel, each row starting on a byte, the digits one stream
// across lines whatever their lengths (anything but a digit is skipped).
// 0 is white and the largest value black, as EPSI has it; ImageMagick writes the
// opposite (1 white), so a preview whose %%Creator names ImageMagick is read its way.
// A raster preview is read at its own size; 2-bit previews widen to 4.  The data must end
// where that size says, and %%EndPreview follow it after nothing but data lines without
// digits (the line count is not needed, and ImageMagick's counts one line short).
//
// The comments are read line by line from the PostScript's start, and no further than
// kCommentSearchBytes: to the end of the header comments and the preview after them.
// A file with no preview fails with NoPreview.
//
// DCS (Desktop Color Separation) files are EPS files whose header comments name the
// colour plates (%%CyanPlate: ... in DCS 1, %%PlateFile: in DCS 2, plates in other
// files or appended to this one); what is read of them is the composite preview, the
// same way.  The DCS codec (dcs/dcs_codec.h) takes only those, the EPS codec only the
// others, so each file has one plug-in.  Neither saves.
#pragma once

#include <cstdint>

#include "support/codec.h"
#include "tif/tif_codec.h"

namespace vyk {

// How far into the PostScript its comments are read for a preview and for plates.
constexpr uint64_t kCommentSearchBytes = 256 * 1024;

class EpsCodec : public Codec {
  public:
    EpsCodec() : EpsCodec(Family::Eps) {}
    Error open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const override;
    Error write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const override;

  protected:
    enum class Family { Eps, Dcs };
    explicit EpsCodec(Family family) : Codec({}), family_(family) {}

  private:
    Family family_;
    TifCodec tiff_;
};

}  // namespace vyk
