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
//
// Where each frame's records begin is kept for the file (FileMemory), so that reading
// frame n, counting the frames or adding one walks from the frame nearest it rather
// than from the first.
#pragma once

#include <cstdint>
#include <vector>

#include "support/codec.h"
#include "support/file_memory.h"

namespace vyk {

// How far walks over a file's records have come.
struct GifFrames {
    std::vector<uint64_t> starts;  // where each frame's records begin (extensions, then its image descriptor)
    // What the last walk to the end met: the trailer (0: the file has none) and where
    // the records after the last frame begin.
    uint64_t trailerAt = 0;
    uint64_t restAt = 0;
};

class GifCodec final : public Codec {
  public:
    GifCodec() : Codec({1, 4, 8}) {}
    Error open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const override;
    Error write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const override;
    Error countPages(Reader &in, int32_t &count) const override;
    Error appendPage(Reader &in, const Image &image, RowSource &rows, Progress &progress,
                     PageEdit &edit) const override;
    void pageAppended(const std::optional<FileIdentity> &identity) const override;

  private:
    // What reading a file and adding frames to it learns of it, not what the codec is.
    mutable FileMemory<GifFrames> frames_;
};

}  // namespace vyk
