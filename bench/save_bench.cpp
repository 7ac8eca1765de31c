// One save of one picture, made one way, in a process of its own so that its peak
// memory is its own: through DAVORA32.dll ("library": AllSaveDIBImg, the plug-in's
// choices for the format) or by the codec library called directly with the same
// settings ("direct": libpng at the level the plug-in chose and adaptive filters,
// libtiff with the same compression, predictor and strips of about 1 MiB, each strip
// written whole as the plug-in writes it, libjpeg-turbo at quality 75 with optimised tables; "direct-rows":
// libtiff row by row, whose deflate codes with zlib where whole strips take libdeflate).  The picture is read through the library first (not timed).
// Prints the best time of RUNS saves, the file's size and the process's peak memory.
// It judges nothing.  A Windows program, run under Wine beside DAVORA32.dll
// (tools/bench-saves.sh).
//
// Usage: save_bench library|direct|direct-rows IN OUT none|lzw|deflate|LEVEL|auto [RUNS]  (auto: the plug-in chooses)
#include <windows.h>

#include <cstdio>  // before jpeglib.h, which needs FILE

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "davora.h"
#include "process_measures.h"
#include "vyk_plugin.h"

namespace {

template <typename Fn>
Fn Export(HMODULE library, const char *name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

struct Picture {
    int width, height;
    std::vector<uint8_t> rgb;  // top row first, red green blue
};

// The packed 24-bit DIB's rows as top-down RGB.
Picture FromDib(const uint8_t *dib) {
    const auto &info = *reinterpret_cast<const BITMAPINFOHEADER *>(dib);
    Picture picture{info.biWidth, info.biHeight, {}};
    size_t stride = (static_cast<size_t>(info.biWidth) * 3 + 3) / 4 * 4;
    picture.rgb.resize(static_cast<size_t>(info.biWidth) * info.biHeight * 3);
    for (int y = 0; y < info.biHeight; ++y) {
        const uint8_t *in = dib + 40 + static_cast<size_t>(info.biHeight - 1 - y) * stride;
        uint8_t *out = picture.rgb.data() + static_cast<size_t>(y) * info.biWidth * 3;
        for (int x = 0; x < info.biWidth; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return picture;
}

const uint8_t *Row(const Picture &picture, int y) { return picture.rgb.data() + static_cast<size_t>(y) * picture.width * 3; }

bool DirectPng(const Picture &picture, const char *out, int level) {
    FILE *file = std::fopen(out, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) png_write_row(png, const_cast<uint8_t *>(Row(picture, y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

bool DirectTiff(const Picture &picture, const char *out, uint16_t compression, bool byRows) {
    TIFF *tif = TIFFOpen(out, "w");
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // Strips of about 1 MiB, as the plug-in writes them.
    uint64_t rowBytes = static_cast<uint64_t>(picture.width) * 3;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(std::max<uint64_t>(1, (uint64_t{1} << 20) / rowBytes)));
    if (compression != COMPRESSION_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    bool ok = true;
    if (byRows) {
        // The predictor takes each row's differences where the row lies: a copy each time,
        // or the next save codes the differences.
        std::vector<uint8_t> row(static_cast<size_t>(picture.width) * 3);
        for (int y = 0; ok && y < picture.height; ++y) {
            std::memcpy(row.data(), Row(picture, y), row.size());
            ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
        }
    } else {
        // The picture's rows lie one after the other: each strip straight from them.
        uint32_t stripRows = 0;
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &stripRows);
        for (int top = 0; ok && top < picture.height; top += static_cast<int>(stripRows)) {
            int rows = std::min(static_cast<int>(stripRows), picture.height - top);
            auto *strip = const_cast<uint8_t *>(Row(picture, top));
            ok = TIFFWriteEncodedStrip(tif, static_cast<uint32_t>(top) / stripRows, strip,
                                       static_cast<tmsize_t>(rows) * picture.width * 3) >= 0;
        }
    }
    TIFFClose(tif);
    return ok;
}

bool DirectJpeg(const Picture &picture, const char *out) {
    FILE *file = std::fopen(out, "wb");
    if (file == nullptr) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = picture.width;
    cinfo.image_height = picture.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < picture.height; ++y) {
        JSAMPROW row = const_cast<uint8_t *>(Row(picture, y));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return true;
}

long SizeOf(const char *path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path, GetFileExInfoStandard, &data) ? static_cast<long>(data.nFileSizeLow) : -1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: save_bench library|direct|direct-rows IN OUT none|lzw|deflate|LEVEL [RUNS]\n");
        return 2;
    }
    const std::string way = argv[1], setting = argv[4];
    const char *in = argv[2], *out = argv[3];
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
    const std::string extension = std::strrchr(out, '.') ? std::strrchr(out, '.') + 1 : "";
    HMODULE library = LoadLibraryA("DAVORA32.dll");
    auto readDib = Export<decltype(&AllReadDIBHandle)>(library, "AllReadDIBHandle");
    auto save = Export<decltype(&AllSaveDIBImg)>(library, "AllSaveDIBImg");
    auto option = Export<decltype(&AllSetSaveOption)>(library, "AllSetSaveOption");
    if (readDib == nullptr || save == nullptr || option == nullptr) return 2;
    HGLOBAL dib = readDib(in, nullptr);
    if (dib == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", in);
        return 1;
    }
    const uint16_t tiffCompression = setting == "lzw" ? COMPRESSION_LZW
                                     : setting == "deflate" ? COMPRESSION_ADOBE_DEFLATE
                                                            : COMPRESSION_NONE;
    const int32_t tiffCode = setting == "lzw" ? VYK_TIFF_LZW : setting == "deflate" ? VYK_TIFF_DEFLATE : VYK_TIFF_NONE;
    const bool direct = way != "library";
    Picture picture = direct ? FromDib(static_cast<const uint8_t *>(GlobalLock(dib))) : Picture{};
    if (direct) GlobalUnlock(dib);
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        double start = Now();
        bool saved = false;
        if (way == "library") {
            if (extension == "tif") option(out, tiffCode);
            if (extension == "png" && setting != "auto") option(out, std::atoi(setting.c_str()));
            DibBuffer buffer = {static_cast<int32_t>(GlobalSize(dib)), 1, 0, dib};
            saved = save(out, &buffer, 40, nullptr) != 0;
        } else if (extension == "png") {
            saved = DirectPng(picture, out, std::atoi(setting.c_str()));
        } else if (extension == "tif") {
            saved = DirectTiff(picture, out, tiffCompression, way == "direct-rows");
        } else {
            saved = DirectJpeg(picture, out);
        }
        best = std::min(best, Now() - start);
        if (!saved) {
            std::fprintf(stderr, "%s save of %s failed\n", way.c_str(), out);
            return 1;
        }
    }
    GlobalFree(dib);
    std::printf("%-8s %-8s %9.1f ms %11ld bytes  peak %6.1f MB  %s\n", way.c_str(), setting.c_str(), best * 1000.0,
                SizeOf(out), PeakMegabytes(), out);
    return 0;
}
