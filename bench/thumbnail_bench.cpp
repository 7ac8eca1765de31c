// How fast thumbnails are built from pixels already in memory, against the floor that
// memory sets.  For 4000 x 3000 sources at 8, 24 and 32 bits fitted into 160 x 160, it
// times the library's own sizing, index tables and sampling (the functions the export
// calls), and a plain memcpy of the same source rows the sampling reads.  Both are
// timed with the caches flushed before each run, as for an image just read, and again
// warm; it prints the best run's nanoseconds per thumbnail pixel for both and the ratio
// of sampling to copy.  The best run, because on a shared machine interference only
// ever adds time.  A benchmark, not a test: it judges nothing and always exits 0.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dib/thumbnail_sampling.h"
#include "davora_dib.h"

namespace {

using davora::BytesPerLine;

constexpr int32_t kSourceWidth = 4000;
constexpr int32_t kSourceHeight = 3000;
constexpr int32_t kBox = 160;
constexpr int kRuns = 31;                           // the best of these is reported
constexpr size_t kFlushBytes = size_t{128} << 20;   // well beyond the last-level cache

volatile uint32_t g_sink;  // keeps results alive

struct Source {
    uint16_t bits;
    int32_t stride;
    std::vector<uint8_t> pixels;
    std::vector<RGBQUAD> colours;
};

Source MakeSource(uint16_t bits) {
    Source source{bits, BytesPerLine(bits, kSourceWidth), {}, std::vector<RGBQUAD>(256)};
    source.pixels.resize(static_cast<size_t>(source.stride) * kSourceHeight);
    uint32_t state = 0x9E3779B9u;
    for (uint8_t &byte : source.pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    for (int k = 0; k < 256; ++k) {
        source.colours[k] = {static_cast<BYTE>(k), static_cast<BYTE>(k * 3), static_cast<BYTE>(255 - k), 0};
    }
    return source;
}

// Buffers the way the export has them: taken once, outside what is timed.
struct Buffers {
    std::vector<int32_t> columns = std::vector<int32_t>(kBox);
    std::vector<int32_t> rows = std::vector<int32_t>(kBox);
    std::vector<uint8_t> work = std::vector<uint8_t>(BytesPerLine(24, kSourceWidth) + davora::kWorkRowSpare);
    std::vector<uint8_t> thumbnail = std::vector<uint8_t>(static_cast<size_t>(BytesPerLine(24, kBox)) * kBox);
    std::vector<uint8_t> copy = std::vector<uint8_t>(BytesPerLine(48, kSourceWidth));
};

davora::ThumbnailSize BuildThumbnail(const Source &source, Buffers &buffers) {
    const davora::ThumbnailSize fit = davora::FitThumbnail(kSourceWidth, kSourceHeight, kBox, kBox);
    const float step = davora::SamplingStep(fit.scale);
    davora::BuildIndexTable(buffers.columns.data(), fit.width, kSourceWidth, step);
    davora::BuildIndexTable(buffers.rows.data(), fit.height, kSourceHeight, step);
    davora::SampleThumbnail(davora::ThumbnailJob{source.pixels.data(), source.stride, kSourceWidth,
                                                 davora::RowUnpackerFor(source.bits), source.colours.data(),
                                                 buffers.columns.data(), buffers.rows.data(), fit.width, fit.height,
                                                 buffers.work.data(), buffers.thumbnail.data()});
    g_sink = g_sink + buffers.thumbnail[buffers.thumbnail.size() / 2];
    return fit;
}

// The floor: the same source rows, each copied once.
void CopySampledRows(const Source &source, Buffers &buffers, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(buffers.copy.data(), source.pixels.data() + static_cast<size_t>(buffers.rows[y]) * source.stride,
                    source.stride);
        g_sink = g_sink + buffers.copy[y];
    }
}

void FlushCaches(std::vector<uint8_t> &flush) {
    for (size_t i = 0; i < flush.size(); i += 64) flush[i] = static_cast<uint8_t>(flush[i] + 1);
    g_sink = g_sink + flush[flush.size() / 3];
}

template <typename Work>
double BestNanoseconds(Work work, std::vector<uint8_t> *flush) {
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        if (flush) FlushCaches(*flush);
        auto start = std::chrono::steady_clock::now();
        work();
        double time = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = run == 0 ? time : std::min(best, time);
    }
    return best;
}

}  // namespace

int main() {
    std::vector<uint8_t> flush(kFlushBytes, 1);
    std::printf("thumbnails of %d x %d sources fitted into %d x %d; best of %d runs, caches flushed (cold) or not\n"
                "(warm); ns per thumbnail pixel for sampling and for a copy of the source rows it reads\n",
                kSourceWidth, kSourceHeight, kBox, kBox, kRuns);
    std::printf("%5s %9s %8s %10s %10s %6s %10s %10s %6s\n", "depth", "thumbnail", "touched", "cold ns", "copy ns",
                "ratio", "warm ns", "copy ns", "ratio");
    for (uint16_t bits : {8, 24, 32}) {
        const Source source = MakeSource(bits);
        Buffers buffers;
        const davora::ThumbnailSize fit = BuildThumbnail(source, buffers);
        const double pixels = static_cast<double>(fit.width) * fit.height;
        const auto touched = static_cast<long>(fit.height) * source.stride;
        double cells[2][2];  // [cold, warm][sampling, copy]
        for (int warm = 0; warm < 2; ++warm) {
            std::vector<uint8_t> *flushing = warm ? nullptr : &flush;
            cells[warm][0] = BestNanoseconds([&] { BuildThumbnail(source, buffers); }, flushing);
            cells[warm][1] = BestNanoseconds([&] { CopySampledRows(source, buffers, fit.height); }, flushing);
        }
        char size[24];
        std::snprintf(size, sizeof size, "%dx%d", fit.width, fit.height);
        std::printf("%5d %9s %8ld %10.2f %10.2f %6.2f %10.2f %10.2f %6.2f\n", bits, size, touched,
                    cells[0][0] / pixels, cells[0][1] / pixels, cells[0][0] / cells[0][1], cells[1][0] / pixels,
                    cells[1][1] / pixels, cells[1][0] / cells[1][1]);
    }
    return 0;
}
