// Block averages as the rows are decoded, and the reduced reads over them.
#include "support/reduce.h"

#include <algorithm>
#include <cstring>

namespace vyk {

namespace {

// `sum` / `count` rounded to nearest (count > 0); the sums of 8-bit values stay far
// below 2^63, so the doubled sum cannot wrap.
uint8_t RoundedMean(uint64_t sum, uint64_t count) {
    // The 32-bit process divides 64-bit numbers in a library call: most blocks need none.
    if (sum <= UINT32_MAX / 4 && count <= UINT32_MAX / 4) {
        auto small = static_cast<uint32_t>(sum), by = static_cast<uint32_t>(count);
        return static_cast<uint8_t>((2 * small + by) / (2 * by));
    }
    return static_cast<uint8_t>((2 * sum + count) / (2 * count));
}

int64_t CeilDiv(int64_t value, int64_t by) { return (value + by - 1) / by; }

}  // namespace

bool CarriesAlpha(const Image &image) {
    if (image.depth == 32) return image.alpha;
    return std::any_of(image.palette.begin(), image.palette.end(),
                       [](const RGBQUAD &entry) { return entry.rgbReserved != 255; });
}

uint32_t ScaledResolution(uint32_t value, int32_t from, int32_t to) {
    if (from <= 0 || to <= 0) return value;
    return static_cast<uint32_t>((2 * uint64_t{value} * static_cast<uint64_t>(to) + static_cast<uint64_t>(from)) /
                                 (2 * static_cast<uint64_t>(from)));
}

Error PlanReduction(const Image &source, int32_t minWidth, int32_t minHeight, Reduction &plan) {
    if (minWidth < 1 || minHeight < 1 || source.width < 1 || source.height < 1) return Error::BadArgument;
    plan.kx = std::max(1, source.width / minWidth);
    plan.ky = std::max(1, source.height / minHeight);
    Image &reduced = plan.image;
    reduced = Image();
    reduced.width = static_cast<int32_t>(CeilDiv(source.width, plan.kx));
    reduced.height = static_cast<int32_t>(CeilDiv(source.height, plan.ky));
    reduced.depth = 32;
    reduced.alpha = CarriesAlpha(source);
    reduced.xDpi = ScaledResolution(source.xDpi, source.width, reduced.width);
    reduced.yDpi = ScaledResolution(source.yDpi, source.height, reduced.height);
    return FitsOneBlock(reduced) ? Error::None : Error::NoMemory;
}

ReducingSink::ReducingSink(const Image &source, const Reduction &plan, RowSink &out)
    : source_(source), plan_(plan), out_(out), opaque_(!plan.image.alpha),
      finished_(static_cast<size_t>(plan.image.width) * 4) {}

int32_t ReducingSink::blockRows(int32_t reducedRow) const {
    return std::min(plan_.ky, source_.height - reducedRow * plan_.ky);
}

// The source columns of block `block`, which starts inside the row (block x kx fits).
// Blocks are found from their index, never by stepping a column by kx: past the last
// block that could pass 2^31 (a width near 2^31 in blocks of half of it).
int32_t ReducingSink::blockColumns(int32_t block) const {
    return std::min(plan_.kx, source_.width - block * plan_.kx);
}

Error ReducingSink::put(int32_t rowFromTop, const uint8_t *row) {
    if (rowFromTop < 0 || rowFromTop >= source_.height) return Error::Internal;
    if (plan_.kx == 1 && plan_.ky == 1) return passOn(rowFromTop, row);
    int32_t reducedRow = rowFromTop / plan_.ky;
    OpenRow &open = open_[reducedRow];
    std::vector<Sums> &sums = open.sums;
    auto width = static_cast<size_t>(plan_.image.width);
    if (sums.empty()) {
        if (!FitsIn(width, sizeof(Sums), SIZE_MAX / 2)) return Error::NoMemory;
        sums.resize(width);
    }
    accumulate(row, sums);
    if (++open.arrived < blockRows(reducedRow)) return Error::None;
    Error error = finish(reducedRow, sums);
    open_.erase(reducedRow);
    return error;
}

// Each block's run of an opaque row summed in 32 bits first (the caller has checked
// that kx x 255 fits), then added to the block's sums once.  `bgrOf(i)` gives where the
// blue, green and red bytes of pixel i lie: in the row itself, or in its palette entry.
template <typename BgrOf>
void ReducingSink::sumOpaqueRuns(std::vector<Sums> &sums, BgrOf bgrOf) const {
    for (int32_t b = 0; b < plan_.image.width; ++b) {
        const auto first = static_cast<uint32_t>(b * plan_.kx);
        const auto end = first + static_cast<uint32_t>(blockColumns(b));
        uint32_t blue = 0, green = 0, red = 0;
        for (uint32_t i = first; i < end; ++i) {
            const uint8_t *bgr = bgrOf(i);
            blue += bgr[0];
            green += bgr[1];
            red += bgr[2];
        }
        Sums &block = sums[static_cast<size_t>(b)];
        block.blue += blue;
        block.green += green;
        block.red += red;
        block.weight += end - first;
    }
}

// Pixel by pixel from the row as decoded: a source row is never held as BGRA, so the
// sink holds no more than the reduced rows however wide the page (a 1-bit page can be
// far wider than one BGRA row the 32-bit process can hold).  Opaque rows of 24 and 32
// bits (photographs) and of 1, 4 and 8 bits (the palette of 2^depth entries every image
// carries) read each pixel where it lies: generic pixel reads made a 7-row 4-bit picture
// of 16.7 million pixels a side take 3.7 s to reduce.
void ReducingSink::accumulate(const uint8_t *row, std::vector<Sums> &sums) const {
    const bool runFits = uint64_t{static_cast<uint32_t>(plan_.kx)} * 255 <= UINT32_MAX;
    const unsigned depth = source_.depth;
    if (opaque_ && runFits && (depth == 24 || depth == 32)) {
        const size_t bytes = depth / 8;
        sumOpaqueRuns(sums, [row, bytes](uint32_t i) { return row + i * bytes; });
        return;
    }
    if (opaque_ && runFits && depth <= 8) {
        const unsigned mask = (1u << depth) - 1;
        const unsigned perByteLog = depth == 1 ? 3 : depth == 4 ? 1 : 0, last = (1u << perByteLog) - 1;
        const RGBQUAD *palette = source_.palette.data();
        sumOpaqueRuns(sums, [=](uint32_t i) {
            const unsigned shift = (last - (i & last)) * depth;
            return reinterpret_cast<const uint8_t *>(&palette[(row[i >> perByteLog] >> shift) & mask]);
        });
        return;
    }
    for (int32_t b = 0; b < plan_.image.width; ++b) {
        Sums &block = sums[static_cast<size_t>(b)];
        const int32_t x = b * plan_.kx, end = x + blockColumns(b);
        for (int32_t i = x; i < end; ++i) {
            RGBQUAD pixel = PixelAt(source_, row, i);
            uint32_t weight = opaque_ ? 1u : pixel.rgbReserved;
            block.blue += uint64_t{pixel.rgbBlue} * weight;
            block.green += uint64_t{pixel.rgbGreen} * weight;
            block.red += uint64_t{pixel.rgbRed} * weight;
            block.weight += weight;
        }
    }
}

// Blocks of one pixel are that pixel (a transparent one without its colour), which the
// codec's own scaling often leaves; the reduced row is then as wide as the source's.
Error ReducingSink::passOn(int32_t rowFromTop, const uint8_t *row) {
    ConvertRow(source_, row, RowLayout::Bgra, finished_.data());
    if (!opaque_) {
        for (uint8_t *pixel = finished_.data(); pixel < finished_.data() + finished_.size(); pixel += 4) {
            if (pixel[3] == 0) pixel[0] = pixel[1] = pixel[2] = 0;
        }
    }
    return out_.put(rowFromTop, finished_.data());
}

Error ReducingSink::finish(int32_t reducedRow, const std::vector<Sums> &sums) {
    auto rows = static_cast<uint64_t>(blockRows(reducedRow));
    uint8_t *out = finished_.data();
    for (int32_t x = 0; x < plan_.image.width; ++x, out += 4) {
        const Sums &block = sums[static_cast<size_t>(x)];
        auto columns = static_cast<uint64_t>(blockColumns(x));
        bool seen = block.weight != 0;
        out[0] = seen ? RoundedMean(block.blue, block.weight) : 0;
        out[1] = seen ? RoundedMean(block.green, block.weight) : 0;
        out[2] = seen ? RoundedMean(block.red, block.weight) : 0;
        out[3] = opaque_ ? 255 : RoundedMean(block.weight, columns * rows);
    }
    return out_.put(reducedRow, finished_.data());
}

Error OpenReduced(const Codec &codec, Reader &in, int32_t minWidth, int32_t minHeight,
                  std::unique_ptr<Decoder> &decoder, Reduction &plan) {
    if (minWidth < 1 || minHeight < 1) return Error::BadArgument;
    if (in.error() != Error::None) return in.error();
    std::unique_ptr<Decoder> opened;
    Error error = codec.openReduced(in, minWidth, minHeight, opened);
    if (error != Error::None) return error;
    if ((error = CheckOpened(opened.get())) != Error::None) return error;
    if ((error = PlanReduction(opened->image, minWidth, minHeight, plan)) != Error::None) return error;
    decoder = std::move(opened);
    return Error::None;
}

Error ReadReducedIntoBlock(const Codec &codec, ByteSource &file, int32_t minWidth, int32_t minHeight, uint8_t *block,
                           size_t blockSize, int64_t pixelOffset, Progress &progress) {
    Reader in(file);
    std::unique_ptr<Decoder> decoder;
    Reduction plan;
    Error error = OpenReduced(codec, in, minWidth, minHeight, decoder, plan);
    if (error != Error::None) return error;
    if ((error = CheckBlockFits(plan.image, RowLayout::Dib, blockSize, pixelOffset)) != Error::None) return error;
    if ((error = progress.start()) != Error::None) return error;
    BlockSink out(plan.image, RowLayout::Dib, block, pixelOffset);
    ReducingSink reducing(decoder->image, plan, out);
    if ((error = decoder->decode(reducing, progress)) != Error::None) return error;
    return progress.finish();
}

int32_t ReadOrientation(const Codec &codec, ByteSource &file) {
    Reader in(file);
    if (in.error() != Error::None) return 0;
    int32_t orientation = codec.orientation(in);
    return orientation >= 1 && orientation <= 8 ? orientation : 0;
}

}  // namespace vyk
