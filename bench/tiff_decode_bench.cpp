// How much the dispatcher and the TIFF plug-in's glue add to decoding a large TIFF.
// Writes a 4000 x 3000 RGB file (uncompressed and LZW, strips of 16 rows) with libtiff,
// then decodes it repeatedly two ways into the same moveable global block: through
// DAVORA32.dll (AllReadHeader and AllReadDIBImg, which load vyktif32.dll beside it),
// and by calling libtiff directly (TIFFReadEncodedStrip, then red-green-blue turned
// into a bottom-up DIB's blue-green-red).  It prints the best run of each in
// milliseconds and megapixels a second and the ratio of the library's time to
// libtiff's; the best run, because on a shared machine interference only adds time.
// A benchmark, not a test: it judges nothing and always exits 0.  Run it from the
// folder DAVORA32.dll and the plug-ins were built in (Windows, or Wine).
#include <windows.h>

#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "davora_types.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
constexpr uint32_t kStripRows = 16;
constexpr int kRuns = 9;
constexpr uint32_t kStride = (kWidth * 3 + 3) & ~3u;
constexpr int32_t kOffset = 40;

using ReadHeaderFn = int32_t(WINAPI *)(const char *, BITMAPINFOHEADER *);
using ReadPixelsFn = int32_t(WINAPI *)(const char *, DibBuffer *, int32_t, WaitingCallback);

std::string Here() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string here(path, length);
    return here.substr(0, here.rfind('\\') + 1);
}

bool WriteTestFile(const std::string &path, uint16_t compression) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kStripRows);
    std::vector<uint8_t> row(kWidth * 3);
    bool ok = true;
    for (uint32_t y = 0; ok && y < kHeight; ++y) {
        // A smooth picture with some noise, as photographs compress.
        for (uint32_t x = 0; x < kWidth * 3; ++x) row[x] = static_cast<uint8_t>((x / 3 + y) / 16 + ((x * 7 + y * 13) % 5));
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// libtiff straight into the DIB rows of `dib` at kOffset.
bool DecodeDirectly(const std::string &path, uint8_t *dib) {
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(tif)));
    bool ok = true;
    for (uint32_t top = 0; ok && top < kHeight; top += kStripRows) {
        uint32_t rows = std::min(kStripRows, kHeight - top);
        ok = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, 0), strip.data(),
                                  static_cast<tmsize_t>(rows) * kWidth * 3) >= 0;
        for (uint32_t r = 0; ok && r < rows; ++r) {
            const uint8_t *in = strip.data() + static_cast<size_t>(r) * kWidth * 3;
            uint8_t *out = dib + kOffset + static_cast<size_t>(kHeight - 1 - top - r) * kStride;
            for (uint32_t x = 0; x < kWidth; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    }
    TIFFClose(tif);
    return ok;
}

template <typename Body>
double BestMilliseconds(Body body) {
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        if (!body()) return -1;
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main() {
    std::string here = Here();
    HMODULE library = LoadLibraryA((here + "DAVORA32.dll").c_str());
    if (library == nullptr) {
        std::printf("DAVORA32.dll not found beside the benchmark\n");
        return 0;
    }
    auto readHeader = reinterpret_cast<ReadHeaderFn>(reinterpret_cast<void (*)()>(GetProcAddress(library, "AllReadHeader")));
    auto readPixels = reinterpret_cast<ReadPixelsFn>(reinterpret_cast<void (*)()>(GetProcAddress(library, "AllReadDIBImg")));
    size_t size = kOffset + static_cast<size_t>(kStride) * kHeight;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    TIFFSetWarningHandler(nullptr);
    std::printf("TIFF %u x %u RGB, strips of %u rows, best of %d runs\n", kWidth, kHeight, kStripRows, kRuns);
    for (auto [name, compression] : {std::pair<const char *, uint16_t>{"none", COMPRESSION_NONE}, {"LZW", COMPRESSION_LZW}}) {
        std::string path = here + "bench-" + name + ".tif";
        if (!WriteTestFile(path, compression)) continue;
        double viaLibrary = BestMilliseconds([&] {
            BITMAPINFOHEADER info{};
            DibBuffer buffer{static_cast<int32_t>(size), 1, 0, block};
            return readHeader(path.c_str(), &info) != 0 && readPixels(path.c_str(), &buffer, kOffset, nullptr) != 0;
        });
        double direct = BestMilliseconds([&] {
            auto *dib = static_cast<uint8_t *>(GlobalLock(block));
            bool ok = DecodeDirectly(path, dib);
            GlobalUnlock(block);
            return ok;
        });
        double megapixels = kWidth * static_cast<double>(kHeight) / 1e6;
        std::printf("%-5s AllReadDIBImg %8.1f ms %7.1f MP/s | libtiff %8.1f ms %7.1f MP/s | ratio %.3f\n", name,
                    viaLibrary, megapixels / viaLibrary * 1e3, direct, megapixels / direct * 1e3, viaLibrary / direct);
        DeleteFileA(path.c_str());
    }
    GlobalFree(block);
    FreeLibrary(library);
    return 0;
}
