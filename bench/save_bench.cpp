// One save of one picture, made one way, in a process of its own so that its peak
// memory is its own:
//   library     through DAVORA32.dll (AllSaveDIBImg, the plug-in's choices for the format);
//   plugin      the format's plug-in called as the library calls it (vykSaveHeader and
//               vykSaveDIBImg into a file handle), without the library's save road;
//   direct      the codec library called directly with the same settings, from the same
//               DIB, doing what a host that calls it must: libpng with png_set_bgr,
//               libjpeg-turbo with JCS_EXT_BGR and row pointers up the DIB, libtiff with
//               the rows turned to red-green-blue a strip at a time (strips of about 1 MiB,
//               each written whole as the plug-in writes it);
//   direct-rows libtiff from the DIB row by row (its deflate codes with zlib where whole
//               strips take libdeflate);
//   direct-rgb  as direct, from a copy of the picture already turned to top-down
//               red-green-blue rows before the clock starts (the figure this benchmark
//               gave first).
// The settings: libpng at the level the plug-in chose and adaptive filters, libtiff with
// the same compression and predictor, libjpeg-turbo at quality 75 with optimised tables.
// The picture is read through the library first (not timed).  Prints the best time of
// RUNS saves, the file's size and the process's peak memory.  It judges nothing.  A
// Windows program, run under Wine beside DAVORA32.dll (tools/bench-saves.sh).
//
// Usage: save_bench library|plugin|direct|direct-rows|direct-rgb IN OUT none|lzw|deflate|LEVEL|auto [RUNS [new]]
// (auto: the plug-in chooses; new: OUT deleted before each save, outside the clock, so
// that no save pays for the file it replaces: the library renames its temporary file
// over the old one, the others cut it to nothing, and on this machine's ext4 either
// costs some milliseconds for a file of 36 MB)
#include <windows.h>

#include <cstdio>  // before jpeglib.h, which needs FILE

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "davora.h"
#include "davora_dib.h"
#include "process_measures.h"
#include "vyk_plugin.h"

namespace {

template <typename Fn>
Fn Export(HMODULE library, const char *name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// The rows a save starts from: the host's DIB (blue-green-red, bottom row first) or
// a copy turned to top-down red-green-blue.
struct Picture {
    int width = 0, height = 0;
    const uint8_t *top = nullptr;  // the top row
    ptrdiff_t step = 0;            // from one row to the one below it
    bool bgr = false;
    std::vector<uint8_t> rgb;  // the copy's rows, when it is one

    const uint8_t *row(int y) const { return top + step * y; }
    size_t rowBytes() const { return static_cast<size_t>(width) * 3; }
};

// The packed 24-bit DIB's rows where they lie.
Picture OfDib(const uint8_t *dib) {
    const auto &info = *reinterpret_cast<const BITMAPINFOHEADER *>(dib);
    Picture picture;
    picture.width = info.biWidth;
    picture.height = info.biHeight;
    auto stride = static_cast<ptrdiff_t>((static_cast<size_t>(info.biWidth) * 3 + 3) / 4 * 4);
    picture.top = dib + sizeof info + stride * (info.biHeight - 1);
    picture.step = -stride;
    picture.bgr = true;
    return picture;
}

// Three bytes a pixel, the first and third swapped: blue-green-red to red-green-blue.
void SwapRedBlue(const uint8_t *in, uint8_t *out, size_t pixels) {
    for (size_t x = 0; x < pixels; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
    }
}

// The DIB's rows as a top-down red-green-blue copy.
Picture RgbCopyOf(const Picture &dib) {
    Picture picture;
    picture.width = dib.width;
    picture.height = dib.height;
    picture.rgb.resize(dib.rowBytes() * static_cast<size_t>(dib.height));
    for (int y = 0; y < dib.height; ++y)
        SwapRedBlue(dib.row(y), picture.rgb.data() + dib.rowBytes() * static_cast<size_t>(y), dib.rowBytes() / 3);
    picture.top = picture.rgb.data();
    picture.step = static_cast<ptrdiff_t>(dib.rowBytes());
    return picture;
}

// `count` rows from `top` as red-green-blue rows one after the other: where they lie when
// they already are, else turned into `scratch`.
uint8_t *RgbRows(const Picture &picture, int top, int count, std::vector<uint8_t> &scratch) {
    if (!picture.bgr) return const_cast<uint8_t *>(picture.row(top));
    const size_t rowBytes = picture.rowBytes();
    for (int r = 0; r < count; ++r)
        SwapRedBlue(picture.row(top + r), scratch.data() + rowBytes * static_cast<size_t>(r), rowBytes / 3);
    return scratch.data();
}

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
    if (picture.bgr) png_set_bgr(png);
    for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.row(y));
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
    uint64_t rowBytes = picture.rowBytes();
    auto stripRows = static_cast<uint32_t>(std::max<uint64_t>(1, (uint64_t{1} << 20) / rowBytes));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, stripRows);
    if (compression != COMPRESSION_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    bool ok = true;
    if (byRows) {
        // The predictor takes each row's differences where the row lies: a copy each time,
        // or the next save codes the differences.
        std::vector<uint8_t> row(picture.rowBytes());
        for (int y = 0; ok && y < picture.height; ++y) {
            if (picture.bgr) SwapRedBlue(picture.row(y), row.data(), row.size() / 3);
            else std::memcpy(row.data(), picture.row(y), row.size());
            ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
        }
    } else {
        // Rows already red-green-blue lie one after the other: each strip straight from them.
        std::vector<uint8_t> strip(picture.bgr ? picture.rowBytes() * stripRows : 0);
        for (int top = 0; ok && top < picture.height; top += static_cast<int>(stripRows)) {
            int rows = std::min(static_cast<int>(stripRows), picture.height - top);
            ok = TIFFWriteEncodedStrip(tif, static_cast<uint32_t>(top) / stripRows, RgbRows(picture, top, rows, strip),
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
    cinfo.in_color_space = picture.bgr ? JCS_EXT_BGR : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < picture.height; ++y) {
        JSAMPROW row = const_cast<uint8_t *>(picture.row(y));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return true;
}

// The save the library makes, made by calling the format's plug-in (loaded before the
// clock starts) as the library calls it, into a file created here.
struct Plugin {
    VykSetOptionFn setSaveOption = nullptr;
    VykSaveHeaderFn saveHeader = nullptr;
    VykSaveDIBImgFn saveDIBImg = nullptr;

    explicit Plugin(const std::string &extension) {
        HMODULE module = LoadLibraryA(("vyk" + extension + "32.dll").c_str());
        if (module == nullptr) return;
        setSaveOption = Export<VykSetOptionFn>(module, "vykSetSaveOption");
        saveHeader = Export<VykSaveHeaderFn>(module, "vykSaveHeader");
        saveDIBImg = Export<VykSaveDIBImgFn>(module, "vykSaveDIBImg");
    }
    bool loaded() const { return setSaveOption != nullptr && saveHeader != nullptr && saveDIBImg != nullptr; }

    bool save(HGLOBAL dib, const char *out) const {
        ImageHeader header = {};
        davora::BitmapInfoToHeader(header, *static_cast<const BITMAPINFOHEADER *>(GlobalLock(dib)));
        GlobalUnlock(dib);
        HANDLE file = CreateFileA(out, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DibBuffer buffer = {static_cast<int32_t>(GlobalSize(dib)), 1, 0, dib};
        bool saved = saveHeader(file, &header, nullptr, 0) != 0 && saveDIBImg(file, &buffer, 40) != 0;
        CloseHandle(file);
        return saved;
    }
};

long SizeOf(const char *path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path, GetFileExInfoStandard, &data) ? static_cast<long>(data.nFileSizeLow) : -1;
}

// One save `way` of the DIB into `out`, with the format's setting.
struct Save {
    std::string way, setting, extension;
    const char *out;
    HGLOBAL dib;
    const Picture *picture;  // the direct ways' rows
    const Plugin *plugin;
    decltype(&AllSaveDIBImg) librarySave;
    decltype(&AllSetSaveOption) libraryOption;

    uint16_t tiffCompression() const {
        return setting == "lzw" ? COMPRESSION_LZW : setting == "deflate" ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE;
    }
    // The plug-in's option for the setting: a TIFF compression code or a PNG level; none for JPEG or "auto".
    bool pluginOption(int32_t &option) const {
        if (extension == "tif") {
            option = setting == "lzw" ? VYK_TIFF_LZW : setting == "deflate" ? VYK_TIFF_DEFLATE : VYK_TIFF_NONE;
            return true;
        }
        option = std::atoi(setting.c_str());
        return extension == "png" && setting != "auto";
    }

    bool operator()() const {
        int32_t option = 0;
        bool optioned = pluginOption(option);
        if (way == "library") {
            if (optioned) libraryOption(out, option);
            DibBuffer buffer = {static_cast<int32_t>(GlobalSize(dib)), 1, 0, dib};
            return librarySave(out, &buffer, 40, nullptr) != 0;
        }
        if (way == "plugin") {
            if (optioned) plugin->setSaveOption(option);
            return plugin->save(dib, out);
        }
        if (extension == "png") return DirectPng(*picture, out, option);
        if (extension == "tif") return DirectTiff(*picture, out, tiffCompression(), way == "direct-rows");
        return DirectJpeg(*picture, out);
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: save_bench library|plugin|direct|direct-rows|direct-rgb IN OUT "
                             "none|lzw|deflate|LEVEL|auto [RUNS [new]]\n");
        return 2;
    }
    const char *in = argv[2];
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
    const bool intoNewFile = argc > 6 && std::string(argv[6]) == "new";
    Save save{argv[1], argv[4], std::strrchr(argv[3], '.') ? std::strrchr(argv[3], '.') + 1 : "", argv[3],
              nullptr, nullptr, nullptr, nullptr, nullptr};
    HMODULE library = LoadLibraryA("DAVORA32.dll");
    auto readDib = Export<decltype(&AllReadDIBHandle)>(library, "AllReadDIBHandle");
    save.librarySave = Export<decltype(&AllSaveDIBImg)>(library, "AllSaveDIBImg");
    save.libraryOption = Export<decltype(&AllSetSaveOption)>(library, "AllSetSaveOption");
    if (readDib == nullptr || save.librarySave == nullptr || save.libraryOption == nullptr) return 2;
    save.dib = readDib(in, nullptr);
    if (save.dib == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", in);
        return 1;
    }
    std::optional<Plugin> plugin;
    if (save.way == "plugin") {
        plugin.emplace(save.extension);
        if (!plugin->loaded()) return 2;
        save.plugin = &*plugin;
    }
    // The direct ways hold the DIB locked throughout, as a host calling the codec library would.
    const Picture dibRows = OfDib(static_cast<const uint8_t *>(GlobalLock(save.dib)));
    const Picture rgbCopy = save.way == "direct-rgb" ? RgbCopyOf(dibRows) : Picture{};
    save.picture = save.way == "direct-rgb" ? &rgbCopy : &dibRows;
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        if (intoNewFile) DeleteFileA(save.out);
        double start = Now();
        bool saved = save();
        best = std::min(best, Now() - start);
        if (!saved) {
            std::fprintf(stderr, "%s save of %s failed\n", save.way.c_str(), save.out);
            return 1;
        }
    }
    GlobalUnlock(save.dib);
    GlobalFree(save.dib);
    std::printf("%-11s %-8s %9.1f ms %11ld bytes  peak %6.1f MB  %s\n", save.way.c_str(), save.setting.c_str(),
                best * 1000.0, SizeOf(save.out), PeakMegabytes(), save.out);
    return 0;
}
