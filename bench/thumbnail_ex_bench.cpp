// One thumbnail of one file, made one way, in a process of its own so that its peak
// memory is its own: AllReadThumbnailHandleEx ("ex"), the classic
// AllReadDIBThumbnailHandle ("classic"), or libjpeg-turbo's own 1/8-scale decode of a
// JPEG called directly ("libjpeg8", the floor a JPEG thumbnail can reach); and the parts
// every thumbnail pays before its pixels ("orientation", "header").  Prints the
// best time of RUNS calls and the peak private memory the process committed, and can
// write the thumbnail as a .bmp for comparing with other tools' pictures.  It judges
// nothing.  A Windows program, run under Wine beside DAVORA32.dll (tools/bench-thumbnails.sh).
//
// Usage: thumbnail_ex_bench MODE FILE BOX [RUNS [OUT.bmp]]
#include <windows.h>

#include <cstdio>  // before jpeglib.h, which needs FILE

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "davora.h"
#include "process_measures.h"

namespace {

// The 1/8-scale decode, rows dropped: what the codec alone costs.
bool DecodeEighth(const char *path) {
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_stdio_src(&decoder, file);
    jpeg_read_header(&decoder, TRUE);
    decoder.scale_num = 1;
    decoder.scale_denom = 8;
    decoder.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&decoder);
    std::vector<uint8_t> row(static_cast<size_t>(decoder.output_width) * 3);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&decoder, rows, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    std::fclose(file);
    return true;
}

void WriteBmp(HGLOBAL dib, const char *path) {
    auto *bytes = static_cast<const uint8_t *>(GlobalLock(dib));
    size_t size = GlobalSize(dib);
    BITMAPFILEHEADER header = {0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + size), 0, 0,
                               static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + 40)};
    if (FILE *out = std::fopen(path, "wb")) {
        std::fwrite(&header, sizeof header, 1, out);
        std::fwrite(bytes, 1, size, out);
        std::fclose(out);
    }
    GlobalUnlock(dib);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: thumbnail_ex_bench ex|classic|libjpeg8|orientation|header FILE BOX [RUNS [OUT.bmp]]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const char *file = argv[2];
    const int box = std::atoi(argv[3]);
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    HMODULE library = LoadLibraryA("DAVORA32.dll");
    auto ex = reinterpret_cast<decltype(&AllReadThumbnailHandleEx)>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "AllReadThumbnailHandleEx")));
    auto classic = reinterpret_cast<decltype(&AllReadDIBThumbnailHandle)>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "AllReadDIBThumbnailHandle")));
    auto orientation = reinterpret_cast<decltype(&AllGetOrientation)>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "AllGetOrientation")));
    auto header = reinterpret_cast<decltype(&AllReadHeader)>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "AllReadHeader")));
    if (ex == nullptr || classic == nullptr || orientation == nullptr || header == nullptr) {
        std::fprintf(stderr, "cannot load DAVORA32.dll's thumbnail exports\n");
        return 2;
    }
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        double start = Now();
        HGLOBAL thumbnail = nullptr;
        bool made = true;
        if (mode == "ex") {
            made = (thumbnail = ex(file, box, box, 0, nullptr)) != nullptr;
        } else if (mode == "classic") {
            made = (thumbnail = classic(file, box, box, nullptr)) != nullptr;
        } else if (mode == "libjpeg8") {
            made = DecodeEighth(file);
        } else if (mode == "orientation") {
            made = orientation(file) >= 0;
        } else if (mode == "header") {
            BITMAPINFOHEADER info;
            made = header(file, &info) != 0;
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
        best = std::min(best, Now() - start);
        if (!made) {
            std::fprintf(stderr, "%s failed on %s\n", mode.c_str(), file);
            return 1;
        }
        if (thumbnail != nullptr && argc > 5 && run == 0) WriteBmp(thumbnail, argv[5]);
        if (thumbnail != nullptr) GlobalFree(thumbnail);
    }
    std::printf("%-8s %8.1f ms  peak %7.1f MB  %s\n", mode.c_str(), best * 1000.0, PeakMegabytes(), file);
    return 0;
}
