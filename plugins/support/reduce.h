// The reduced reads of the thumbnails (vykReadHeaderReduced, vykReadDIBImgReduced): the
// first image as a codec delivers it cheaply (Codec::openReduced), then averaged in
// blocks of kx x ky pixels as its rows arrive, so that the whole picture is never held
// when the codec itself streams.  The result is always 32-bit straight BGRA.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "support/codec.h"

namespace vyk {

// How a decoded image of `width` x `height` becomes one of at least the minimums:
// blocks of kx x ky pixels (kx = max(1, floor(width / minWidth)), ky likewise), each the
// mean of its pixels; the edge blocks hold what is left.
struct Reduction {
    int32_t kx = 1;
    int32_t ky = 1;
    Image image;  // the reduced image: 32 bits, alpha when the source carries any
};

// Whether the pixels of `image` carry alpha: a 32-bit image with alpha, or a palette
// with an entry that is not opaque (tRNS, GIF transparency, a TGA map's alpha).
bool CarriesAlpha(const Image &image);

// `value` dots per inch of an image `from` pixels across, for the same picture `to`
// pixels across (0 stays 0).
uint32_t ScaledResolution(uint32_t value, int32_t from, int32_t to);

// The reduction of `source` to no less than minWidth x minHeight (both at least 1, else
// BadArgument); NoMemory when the reduced image does not fit one block.
Error PlanReduction(const Image &source, int32_t minWidth, int32_t minHeight, Reduction &plan);

// Rows of `source` in any order, each once, averaged into the rows of plan.image, which
// go to `out` (as 32-bit DIB rows, from the top) as soon as the last source row of their
// block has come.  Colours are weighted by their alpha (a colour under alpha 0 counts
// for nothing) and rounded to nearest; the alpha is the plain mean.  Only the reduced
// rows that have begun and not yet ended are held.
class ReducingSink final : public RowSink {
  public:
    ReducingSink(const Image &source, const Reduction &plan, RowSink &out);
    Error put(int32_t rowFromTop, const uint8_t *row) override;

  private:
    struct Sums {
        uint64_t blue = 0, green = 0, red = 0;
        uint64_t weight = 0;  // the alphas (the pixel count when the source is opaque)
    };
    struct OpenRow {
        std::vector<Sums> sums;
        int32_t arrived = 0;  // source rows of it so far
    };
    int32_t blockRows(int32_t reducedRow) const;
    int32_t blockColumns(int32_t block) const;
    void accumulate(const uint8_t *row, std::vector<Sums> &sums) const;
    template <typename BgrOf>
    void sumOpaqueRuns(std::vector<Sums> &sums, BgrOf bgrOf) const;
    Error finish(int32_t reducedRow, const std::vector<Sums> &sums);
    Error passOn(int32_t rowFromTop, const uint8_t *row);

    const Image &source_;
    const Reduction &plan_;
    RowSink &out_;
    bool opaque_;
    std::unordered_map<int32_t, OpenRow> open_;   // the reduced rows begun and not ended
    std::vector<uint8_t> finished_;               // one reduced row
};

// The first image of the file `in` holds, opened for a reduced read through
// Codec::openReduced, and its plan; the same refusals as OpenImage.
Error OpenReduced(const Codec &codec, Reader &in, int32_t minWidth, int32_t minHeight,
                  std::unique_ptr<Decoder> &decoder, Reduction &plan);

// The reduced image's rows into `block` (`blockSize` bytes) from `pixelOffset` on,
// bottom row first, with start and finish reported; BadBuffer (nothing written) when
// they do not fit.
Error ReadReducedIntoBlock(const Codec &codec, ByteSource &file, int32_t minWidth, int32_t minHeight, uint8_t *block,
                           size_t blockSize, int64_t pixelOffset, Progress &progress);

// vykGetOrientation through the codec: 1..8, or 0 for none, another value, or a file
// that cannot be read.
int32_t ReadOrientation(const Codec &codec, ByteSource &file);

}  // namespace vyk
