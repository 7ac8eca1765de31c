#include "image_plugin.h"

#include <cstring>

#include "vyk_plugin.h"

namespace davora::testing {

TestImage &TestImage::current() {
    static TestImage image;
    return image;
}

namespace {

int32_t WINAPI ReadHeader(HANDLE /*file*/, ImageHeader *header, int32_t wantPalette) {
    TestImage &image = TestImage::current();
    image.calls.push_back("header want=" + std::to_string(wantPalette));
    header->width = image.width;
    header->height = image.height;
    header->bitsPerPixel = image.bitsPerPixel;
    header->bytesPerLine = static_cast<int32_t>((static_cast<int64_t>(image.width) * image.bitsPerPixel + 31) / 32 * 4);
    header->xDpi = image.xDpi;
    header->yDpi = image.yDpi;
    header->palette = nullptr;
    if (!image.palette.empty()) {
        // LOGPALETTE with room for every entry; its declared array holds one.
        std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * image.palette.size());
        auto *palette = reinterpret_cast<LOGPALETTE *>(block.data());
        palette->palVersion = 0x300;
        palette->palNumEntries = static_cast<WORD>(image.palette.size());
        std::memcpy(palette->palPalEntry, image.palette.data(), sizeof(PALETTEENTRY) * image.palette.size());
        header->palette = FakeOs::current->createPalette(palette);  // may fail: then no palette
    }
    return 1;
}

int32_t WINAPI ReadDIBImg(HANDLE /*file*/, DibBuffer *buffer, int32_t pixelOffset) {
    TestImage &image = TestImage::current();
    image.calls.push_back("pixels offset=" + std::to_string(pixelOffset));
    image.buffer = *buffer;
    image.pixelOffset = pixelOffset;
    if (image.pixelReadFails) return 0;
    // Like a real plug-in, write only inside the block the descriptor promises.
    if (pixelOffset < 0 || buffer->size < static_cast<int64_t>(pixelOffset + image.rows.size())) return 0;
    auto block = static_cast<HGLOBAL>(buffer->handle);
    auto *bytes = static_cast<uint8_t *>(FakeOs::current->globalLock(block));
    if (bytes == nullptr) return 0;
    std::memcpy(bytes + pixelOffset, image.rows.data(), image.rows.size());
    FakeOs::current->globalUnlock(block);
    return 1;
}

int32_t WINAPI ReadHeaderReduced(HANDLE /*file*/, ImageHeader *header, int32_t minWidth, int32_t minHeight) {
    TestImage &image = TestImage::current();
    image.calls.push_back("reduced header min=" + std::to_string(minWidth) + "x" + std::to_string(minHeight));
    *header = ImageHeader{};
    header->width = image.reducedWidth;
    header->height = image.reducedHeight;
    header->bitsPerPixel = 32;
    header->bytesPerLine = image.reducedWidth * 4;
    return image.reducedKind;
}

int32_t WINAPI ReadDIBImgReduced(HANDLE /*file*/, DibBuffer *buffer, int32_t pixelOffset, int32_t minWidth,
                                 int32_t minHeight) {
    TestImage &image = TestImage::current();
    image.calls.push_back("reduced pixels min=" + std::to_string(minWidth) + "x" + std::to_string(minHeight));
    if (image.pixelReadFails) return 0;
    if (pixelOffset < 0 || buffer->size < static_cast<int64_t>(pixelOffset + image.reducedBgra.size())) return 0;
    auto block = static_cast<HGLOBAL>(buffer->handle);
    auto *bytes = static_cast<uint8_t *>(FakeOs::current->globalLock(block));
    if (bytes == nullptr) return 0;
    std::memcpy(bytes + pixelOffset, image.reducedBgra.data(), image.reducedBgra.size());
    FakeOs::current->globalUnlock(block);
    return 1;
}

int32_t WINAPI GetOrientation(HANDLE /*file*/) { return TestImage::current().orientation; }

void WINAPI SetWaitingCallback(WaitingCallback callback) {
    TestImage::current().calls.push_back(std::string("callback ") + (callback ? "set" : "null"));
}

}  // namespace

FakeModule ImagePlugin(bool reduces) {
    FakeModule module{{
        {"vykReadHeader", reinterpret_cast<void *>(&ReadHeader)},
        {"vykReadDIBImg", reinterpret_cast<void *>(&ReadDIBImg)},
        {"vykSetWaitingCallback", reinterpret_cast<void *>(&SetWaitingCallback)},
    }};
    if (reduces) {
        module.exports["vykReadHeaderReduced"] = reinterpret_cast<void *>(&ReadHeaderReduced);
        module.exports["vykReadDIBImgReduced"] = reinterpret_cast<void *>(&ReadDIBImgReduced);
        module.exports["vykGetOrientation"] = reinterpret_cast<void *>(&GetOrientation);
    }
    return module;
}

}  // namespace davora::testing
