#include "dib/dib_blocks.h"

#include <utility>

#include "davora_dib.h"

namespace davora {

int32_t DibBlockSize(int32_t width, int32_t height, uint16_t bits, int32_t headerBytes) {
    if (width <= 0 || height <= 0) return 0;
    // Below this bound BytesPerLine computes the stride without wrapping.
    if (static_cast<int64_t>(width) * bits > INT32_MAX - 31) return 0;
    int64_t size = static_cast<int64_t>(BytesPerLine(bits, width)) * height + headerBytes;
    return size <= INT32_MAX ? static_cast<int32_t>(size) : 0;
}

BITMAPINFOHEADER DibInfoHeader(const BITMAPINFOHEADER &source, int32_t width, int32_t height, uint16_t bits,
                               uint32_t colours) {
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = bits;
    info.biCompression = 0;
    info.biSizeImage = static_cast<uint32_t>(DibBlockSize(width, height, bits, 0));
    info.biXPelsPerMeter = source.biXPelsPerMeter;
    info.biYPelsPerMeter = source.biYPelsPerMeter;
    info.biClrUsed = colours;
    info.biClrImportant = 0;
    return info;
}

void ColourTableFromPaletteEntries(void *entries, uint32_t count) {
    auto *entry = static_cast<uint8_t *>(entries);
    for (uint32_t i = 0; i < count; ++i, entry += 4) {
        std::swap(entry[0], entry[2]);
        entry[3] = 0;
    }
}

}  // namespace davora
