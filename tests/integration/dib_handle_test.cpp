// The in-memory DIB exports of the real DAVORA32.dll under Wine: real global memory
// and GDI palettes behind the recording plug-in, which describes a 4 x 2 image at
// 300 dpi with the one-entry palette (10, 20, 30) for the palette depths and leaves
// the pixel block as it finds it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "davora.h"
#include "layout.h"

namespace davora::integration {
namespace {

// The bytes of a block the library returned, after checking it came back unlocked;
// the block is freed.
std::vector<uint8_t> TakeBlock(HGLOBAL block) {
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u) << "returned unlocked";
    std::vector<uint8_t> bytes(GlobalSize(block));
    std::memcpy(bytes.data(), GlobalLock(block), bytes.size());
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
    return bytes;
}

BITMAPINFOHEADER HeaderOf(const std::vector<uint8_t> &bytes) {
    BITMAPINFOHEADER info = {};
    if (bytes.size() >= sizeof info) std::memcpy(&info, bytes.data(), sizeof info);
    return info;
}

struct DibLayout : Layout {
    explicit DibLayout(int depth) {
        addPlugin("vykbmp32.dll");
        addFile("image.bmp", "accept=vykbmp32.dll;depth=" + std::to_string(depth) + ";");
        load();
        path = dir() + "image.bmp";
    }
    std::string path;
};

TEST(DibHandle, FullSizeDibWithTheColourTableFromThePalette) {
    DibLayout layout(8);
    auto readDib = layout.fn<decltype(&AllReadDIBHandle)>("AllReadDIBHandle");
    HGLOBAL block = readDib(layout.path.c_str(), nullptr);
    ASSERT_NE(block, nullptr);
    std::vector<uint8_t> bytes = TakeBlock(block);
    ASSERT_EQ(bytes.size(), 40u + 1024 + 8);
    BITMAPINFOHEADER info = HeaderOf(bytes);
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biWidth, 4);
    EXPECT_EQ(info.biHeight, 2);
    EXPECT_EQ(info.biPlanes, 1);
    EXPECT_EQ(info.biBitCount, 8);
    EXPECT_EQ(info.biSizeImage, 8u);
    EXPECT_EQ(info.biXPelsPerMeter, 11811);
    EXPECT_EQ(info.biYPelsPerMeter, 11811);
    EXPECT_EQ(info.biClrUsed, 256u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 44), (std::vector<uint8_t>{30, 20, 10, 0}));
    for (size_t i = 44; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << "at " << i;
    std::vector<std::string> log = layout.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "vykbmp32.dll vykReadDIBImg offset=1064 kind=1");
}

TEST(DibHandle, ThumbnailTakesThePaletteColours) {
    DibLayout layout(4);
    auto readThumbnail = layout.fn<decltype(&AllReadDIBThumbnailHandle)>("AllReadDIBThumbnailHandle");
    HGLOBAL block = readThumbnail(layout.path.c_str(), 2, 2, nullptr);
    ASSERT_NE(block, nullptr);
    std::vector<uint8_t> bytes = TakeBlock(block);
    BITMAPINFOHEADER info = HeaderOf(bytes);
    EXPECT_EQ(info.biWidth, 2);
    EXPECT_EQ(info.biHeight, 1);
    EXPECT_EQ(info.biBitCount, 24);
    EXPECT_EQ(info.biClrUsed, 0u);
    // Every source pixel is 0, so every thumbnail pixel is palette entry 0.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.end()), (std::vector<uint8_t>{30, 20, 10, 30, 20, 10, 0, 0}));
}

TEST(DibHandle, ThirtyTwoBitsGiveAThumbnailButNoFullSizeDib) {
    DibLayout layout(32);
    EXPECT_EQ(layout.fn<decltype(&AllReadDIBHandle)>("AllReadDIBHandle")(layout.path.c_str(), nullptr), nullptr);
    HGLOBAL block = layout.fn<decltype(&AllReadDIBThumbnailHandle)>("AllReadDIBThumbnailHandle")(layout.path.c_str(),
                                                                                                 100, 100, nullptr);
    ASSERT_NE(block, nullptr);
    std::vector<uint8_t> bytes = TakeBlock(block);
    EXPECT_EQ(bytes.size(), 40u + 12 * 2);
    EXPECT_EQ(HeaderOf(bytes).biWidth, 4);
}

}  // namespace
}  // namespace davora::integration
