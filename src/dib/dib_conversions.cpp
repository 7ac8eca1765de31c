#include "davora_dib.h"

#include <cmath>

namespace davora {

static int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

uint32_t ColorCountForDepth(const BITMAPINFOHEADER &info) {
    switch (info.biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

int16_t TypeCodeForDepth(uint16_t depth) {
    switch (depth) {
    case 1: return 0;
    case 24: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return static_cast<int16_t>(depth);
    }
}

int32_t BytesPerLine(uint16_t bitCount, int32_t width) {
    int32_t bits = Wrap32(static_cast<int64_t>(bitCount) * width);
    int32_t padded = Wrap32(static_cast<int64_t>(bits) + 31);
    return Wrap32(static_cast<int64_t>(padded / 32) * 4);
}

int32_t PelsPerMetre(uint32_t dpi, uint16_t bitCount) {
    auto pels = static_cast<int64_t>(std::trunc(static_cast<double>(dpi) * kPelsPerMetrePerDpi + 0.5));
    if (bitCount == 1) pels = pels / 8 * 8;
    return Wrap32(pels);
}

uint32_t DotsPerInch(int32_t pelsPerMetre) {
    if (pelsPerMetre == 0) return 0;
    auto dpi = static_cast<int64_t>(std::trunc(static_cast<double>(pelsPerMetre) * kDpiPerPelsPerMetre + 0.5));
    return static_cast<uint32_t>(dpi);
}

void HeaderToBitmapInfo(BITMAPINFOHEADER &info, const ImageHeader &header) {
    info.biSize = 40;
    info.biWidth = header.width;
    info.biHeight = header.height;
    info.biPlanes = 1;
    info.biBitCount = header.bitsPerPixel;
    info.biCompression = 0;
    info.biSizeImage = static_cast<uint32_t>(Wrap32(static_cast<int64_t>(header.bytesPerLine) * header.height));
    info.biXPelsPerMeter = PelsPerMetre(header.xDpi, info.biBitCount);
    info.biYPelsPerMeter = PelsPerMetre(header.yDpi, info.biBitCount);
    info.biClrUsed = ColorCountForDepth(info);
    info.biClrImportant = 0;
}

void BitmapInfoToHeader(ImageHeader &header, const BITMAPINFOHEADER &info) {
    header.typeCode = TypeCodeForDepth(info.biBitCount);
    header.width = info.biWidth;
    header.height = info.biHeight;
    header.bytesPerLine = BytesPerLine(info.biBitCount, info.biWidth);
    header.bitsPerPixel = info.biBitCount;
    header.xDpi = DotsPerInch(info.biXPelsPerMeter);
    header.yDpi = DotsPerInch(info.biYPelsPerMeter);
    header.palette = nullptr;
    header.extra1 = -1;
    header.extra2 = -1;
    header.extra3 = 6;
    header.extra4 = 1;
}

}  // namespace davora
