// The fuzz target of one codec (VYK_CODEC, from VYK_CODEC_HEADER): any bytes go
// through the read every entry point makes - header, then pixels into a block of
// exactly the size the header announces - and a file that reads is written back and
// read again, which must give the same pixels whenever it comes back at its depth;
// then the image is appended to the input as a page, which the formats of several
// pages must count.
// Any out-of-bounds access, undefined behaviour or mismatch ends the run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include VYK_CODEC_HEADER
#include "support/codec.h"

namespace {

// A lossy format (VYK_CODEC_LOSSY) need only read back what it wrote, not the same pixels.
#ifdef VYK_CODEC_LOSSY
constexpr bool kLossless = false;
#else
constexpr bool kLossless = true;
#endif

// Pictures whose rows would take more than this are skipped, not decoded.
constexpr int64_t kLargestBlock = 64 << 20;

bool Decode(const vyk::Codec &codec, const uint8_t *data, size_t size, vyk::Image &image,
            std::vector<uint8_t> &rows) {
    vyk::MemorySource source(data, size);
    vyk::Reader in(source);
    std::unique_ptr<vyk::Decoder> decoder;
    if (vyk::OpenImage(codec, in, 0, decoder) != vyk::Error::None) return false;
    image = decoder->image;
    int64_t bytes = vyk::DibStride(image.width, image.depth) * image.height;
    if (bytes > kLargestBlock) return false;
    rows.assign(static_cast<size_t>(bytes), 0);
    vyk::BlockSink sink(image, vyk::RowLayout::Dib, rows.data(), 0);
    vyk::Progress progress(nullptr);
    return decoder->decode(sink, progress) == vyk::Error::None;
}

// The bytes of each row that hold pixels (padding is the writer's to choose).
bool SamePixels(const vyk::Image &image, const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    auto stride = static_cast<size_t>(vyk::DibStride(image.width, image.depth));
    size_t used = (static_cast<size_t>(image.width) * image.depth + 7) / 8;
    for (size_t row = 0; row < static_cast<size_t>(image.height); ++row) {
        if (std::memcmp(a.data() + row * stride, b.data() + row * stride, used) != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vyk::VYK_CODEC codec;
    vyk::Image image;
    std::vector<uint8_t> rows;
    if (!Decode(codec, data, size, image, rows) || !codec.savesDepth(image.depth)) return 0;

    std::vector<uint8_t> written;
    vyk::VectorSink sink(written);
    vyk::BlockSource source(image, false, rows.data(), rows.size(), 0);
    vyk::Progress progress(nullptr);
    if (vyk::SaveImage(codec, sink, image, source, progress) != vyk::Error::None) return 0;

    vyk::Image again;
    std::vector<uint8_t> rowsAgain;
    if (!Decode(codec, written.data(), written.size(), again, rowsAgain)) std::abort();
    if (kLossless && again.depth == image.depth && !SamePixels(image, rows, rowsAgain)) std::abort();

    // A page appended to the input itself: it fails, or the file has one page more.
    vyk::MemorySource counted(data, size);
    int32_t pages = 0;
    if (vyk::CountPages(codec, counted, pages) != vyk::Error::None) return 0;
    std::vector<uint8_t> file(data, data + size);
    vyk::MemoryFile pageFile(file);
    if (vyk::AppendPage(codec, pageFile, image, source, progress) != vyk::Error::None) return 0;
    vyk::MemorySource appended(file);
    int32_t pagesAfter = 0;
    if (vyk::CountPages(codec, appended, pagesAfter) != vyk::Error::None || pagesAfter != pages + 1) std::abort();
    return 0;
}
