// Decoding a large JPEG and a large PNG file through DAVORA32.dll (AllReadDIBImg, which
// hands the file to vykjpg32.dll or vykpng32.dll) against calling libjpeg-turbo and
// libpng directly into the same DIB block, so that the ratio is the cost of the
// dispatcher and the plug-in glue.  Prints the best of several runs of each, the
// ratio and the throughput; it judges nothing.  A Windows program, run under Wine from
// the folder that holds DAVORA32.dll and the plug-ins (or given that folder).
//
// Usage: jpeg_png_decode_bench [FOLDER [RUNS]]
#include <windows.h>

#include <cstdio>  // before jpeglib.h, which needs FILE

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "davora.h"
#include "jpg/jpg_codec.h"
#include "png/png_codec.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

// A photograph-like picture: smooth gradients with a little noise (bottom-up BGR rows).
vyk::Image Picture(std::vector<uint8_t> &rows) {
    vyk::Image image;
    image.width = kWidth;
    image.height = kHeight;
    image.depth = 24;
    image.xDpi = image.yDpi = 300;
    auto stride = static_cast<size_t>(vyk::DibStride(kWidth, 24));
    rows.assign(stride * kHeight, 0);
    uint32_t noise = 12345;
    for (size_t y = 0; y < static_cast<size_t>(kHeight); ++y) {
        for (size_t x = 0; x < static_cast<size_t>(kWidth); ++x) {
            noise = noise * 1103515245u + 12345u;
            uint8_t *pixel = rows.data() + y * stride + x * 3;
            pixel[0] = static_cast<uint8_t>(x * 255 / kWidth + (noise >> 29));
            pixel[1] = static_cast<uint8_t>(y * 255 / kHeight + (noise >> 30));
            pixel[2] = static_cast<uint8_t>((x + y) * 128 / (kWidth + kHeight) + 64);
        }
    }
    return image;
}

bool WriteFile(const std::string &path, const vyk::Codec &codec, const vyk::Image &image,
               const std::vector<uint8_t> &rows) {
    std::vector<uint8_t> bytes;
    vyk::VectorSink sink(bytes);
    vyk::BlockSource source(image, false, rows.data(), rows.size(), 0);
    vyk::Progress progress(nullptr);
    if (vyk::SaveImage(codec, sink, image, source, progress) != vyk::Error::None) return false;
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// libjpeg-turbo straight into the block, bottom row first, as the plug-in delivers.
bool DirectJpeg(const std::string &path, uint8_t *block, size_t stride) {
    FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);  // the bench's own files: a failure exits
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = block + (cinfo.output_height - 1 - cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    return true;
}

// libpng straight into the block, bottom row first.
bool DirectPng(const std::string &path, uint8_t *block, size_t stride) {
    FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, in);
    png_read_info(png, info);
    png_set_bgr(png);
    png_read_update_info(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = block + (height - 1 - y) * stride;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return true;
}

// The best time of each of the two decodes over `runs` rounds, taken in turns so that
// a busy moment of the machine does not fall on one of them only; false if one failed.
template <typename Through, typename Direct>
bool BestOfEach(int runs, Through through, Direct direct, double &bestThrough, double &bestDirect) {
    bestThrough = bestDirect = 1e30;
    for (int i = 0; i < runs; ++i) {
        double start = Now();
        if (!through()) return false;
        double middle = Now();
        if (!direct()) return false;
        bestThrough = std::min(bestThrough, middle - start);
        bestDirect = std::min(bestDirect, Now() - middle);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    char own[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    std::string folder = argc > 1 ? std::string(argv[1]) : std::string(own, length);
    if (argc <= 1) folder.erase(folder.rfind('\\') + 1);
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

    HMODULE library = LoadLibraryA((folder + "DAVORA32.dll").c_str());
    if (library == nullptr) {
        std::fprintf(stderr, "no DAVORA32.dll in %s\n", folder.c_str());
        return 1;
    }
    auto readDib = reinterpret_cast<decltype(&AllReadDIBImg)>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "AllReadDIBImg")));

    std::vector<uint8_t> source;
    vyk::Image image = Picture(source);
    std::string jpeg = folder + "bench-large.jpg", png = folder + "bench-large.png";
    vyk::JpgCodec jpegCodec;
    jpegCodec.setSaveOption(90);
    bool written = WriteFile(jpeg, jpegCodec, image, source) && WriteFile(png, vyk::PngCodec(), image, source);
    if (readDib == nullptr || !written) {
        std::fprintf(stderr, "cannot write the bench files in %s\n", folder.c_str());
        return 1;
    }

    auto stride = static_cast<size_t>(vyk::DibStride(kWidth, 24));
    std::vector<uint8_t> block(stride * kHeight);
    DibBuffer buffer{static_cast<int32_t>(block.size()), 0, 0, block.data()};
    double megapixels = static_cast<double>(kWidth) * kHeight / 1e6;
    std::printf("%dx%d, 24 bits, best of %d runs\n", kWidth, kHeight, runs);
    struct Row {
        const char *name;
        const std::string &path;
        bool (*direct)(const std::string &, uint8_t *, size_t);
    } rows[] = {{"JPEG", jpeg, DirectJpeg}, {"PNG", png, DirectPng}};
    int status = 0;
    for (const Row &row : rows) {
        double throughLibrary = 0, direct = 0;
        if (!BestOfEach(
                runs, [&] { return readDib(row.path.c_str(), &buffer, 0, nullptr) != 0; },
                [&] { return row.direct(row.path, block.data(), stride); }, throughLibrary, direct)) {
            std::fprintf(stderr, "%s: a decode failed\n", row.name);
            status = 1;
            continue;
        }
        std::printf("%-4s AllReadDIBImg %7.1f ms (%6.1f Mpixel/s)  library directly %7.1f ms (%6.1f Mpixel/s)  "
                    "ratio %.3f\n",
                    row.name, throughLibrary * 1e3, megapixels / throughLibrary, direct * 1e3, megapixels / direct,
                    throughLibrary / direct);
    }
    DeleteFileA(jpeg.c_str());
    DeleteFileA(png.c_str());
    FreeLibrary(library);
    return status;
}
