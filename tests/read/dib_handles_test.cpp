#include "read/dib_handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "image_plugin.h"
#include "support/process.h"

namespace davora::testing {
namespace {

constexpr char kImagePath[] = "C:\\PICS\\image.bmp";
constexpr char kPluginPath[] = "C:\\APP\\vykbmp32.dll";

int32_t WINAPI Progress(uint32_t, uint32_t, uint32_t) { return 0; }

int32_t Stride(int32_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }

// An image that is only described: the library refuses it before reading pixels.
TestImage Described(int32_t width, int32_t height, uint16_t bits) {
    TestImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    return image;
}

TestImage FailingPixelRead() {
    TestImage image = Described(4, 4, 8);
    image.pixelReadFails = true;
    return image;
}

// An image whose row bytes count up from 1, padding included, with `paletteSize`
// entries (entry k: red k + 1, green 2k, blue 255 - k, flags 7).
TestImage Image(int32_t width, int32_t height, uint16_t bits, size_t paletteSize = 0) {
    TestImage image = Described(width, height, bits);
    image.rows.resize(static_cast<size_t>(Stride(width, bits)) * height);
    for (size_t i = 0; i < image.rows.size(); ++i) image.rows[i] = static_cast<uint8_t>(i + 1);
    for (size_t k = 0; k < paletteSize; ++k) {
        image.palette.push_back({static_cast<BYTE>(k + 1), static_cast<BYTE>(2 * k), static_cast<BYTE>(255 - k), 7});
    }
    return image;
}

void InstallImage(FakeOs &os, const TestImage &image) {
    TestImage::current() = image;
    os.addModule(kPluginPath, ImagePlugin());
    os.addFile(kImagePath, {'B', 'M'});
}

// The bytes of a block the library returned, which the test then frees.
std::vector<uint8_t> TakeBlock(FakeOs &os, HGLOBAL block) {
    std::vector<uint8_t> bytes(os.globalSize(block));
    std::memcpy(bytes.data(), os.globalLock(block), bytes.size());
    os.globalUnlock(block);
    os.globalFree(block);
    return bytes;
}

struct ImageProcess : Process {
    explicit ImageProcess(const TestImage &image) {
        InstallImage(os, image);
        attach();
    }
    TestImage &image() { return TestImage::current(); }
    std::vector<uint8_t> take(HGLOBAL block) { return TakeBlock(os, block); }
    // What is still held once the plug-ins, which stay loaded by design, are freed.
    std::string held() {
        ReleasePlugins(state);
        return os.leaks();
    }
};

// The 40 + 4N + rows bytes AllReadDIBHandle must return for `image`, with the colour
// table from the image's palette unless `withoutPalette`.
std::vector<uint8_t> ExpectedDib(const TestImage &image, bool withoutPalette = false) {
    const uint32_t colours = image.bitsPerPixel <= 8 ? 1u << image.bitsPerPixel : 0;
    std::vector<uint8_t> block(40 + 4 * colours);
    BITMAPINFOHEADER info = {40, image.width, image.height, 1, image.bitsPerPixel, 0,
                             static_cast<DWORD>(image.rows.size()), image.bitsPerPixel == 1 ? 11808 : 11811,
                             image.bitsPerPixel == 1 ? 3776 : 3780, colours, 0};
    std::memcpy(block.data(), &info, sizeof info);
    for (size_t k = 0; k < image.palette.size() && !withoutPalette; ++k) {
        const PALETTEENTRY &entry = image.palette[k];
        uint8_t *quad = &block[40 + 4 * k];
        quad[0] = entry.peBlue;
        quad[1] = entry.peGreen;
        quad[2] = entry.peRed;
    }
    block.insert(block.end(), image.rows.begin(), image.rows.end());
    return block;
}

TEST(AllReadDIBHandle, BlockIsHeaderColourTableAndRows) {
    struct Row {
        const char *name;
        TestImage image;
    } rows[] = {
        {"1 bit, 9 wide", Image(9, 2, 1, 2)},
        {"4 bits, palette shorter than the table", Image(5, 3, 4, 3)},
        {"8 bits, 2 of 256 entries", Image(3, 2, 8, 2)},
        {"16 bits", Image(3, 2, 16)},
        {"24 bits", Image(5, 5, 24)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ImageProcess p(row.image);
        HGLOBAL block = AllReadDIBHandle(p.state, kImagePath, Progress);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(p.held(), "global block of " + std::to_string(p.os.globalSize(block)) + " bytes; ")
            << "returned unlocked, nothing else held";
        const std::vector<uint8_t> expected = ExpectedDib(row.image);
        const int32_t pixelOffset = static_cast<int32_t>(expected.size() - row.image.rows.size());
        EXPECT_EQ(p.image().pixelOffset, pixelOffset);
        EXPECT_EQ(p.image().buffer.size, static_cast<int32_t>(expected.size()));
        EXPECT_EQ(p.image().buffer.kind, 1);
        EXPECT_EQ(p.image().buffer.handle, block);
        EXPECT_EQ(p.take(block), expected);
    }
}

TEST(AllReadDIBHandle, ReadsHeaderThenPaletteThenPixels) {
    ImageProcess p(Image(3, 2, 8, 2));
    HGLOBAL block = AllReadDIBHandle(p.state, kImagePath, Progress);
    ASSERT_NE(block, nullptr);
    p.take(block);
    EXPECT_EQ(p.image().calls, (std::vector<std::string>{"header want=0", "header want=1", "callback set",
                                                          "header want=0", "pixels offset=1064"}));
    EXPECT_EQ(p.os.livePalettes(), 0);
}

TEST(AllReadDIBHandle, RefusesWithNothingHeld) {
    struct Row {
        const char *name;
        TestImage image;
        const char *fileName;
        bool readsPixels;
        int32_t error;  // LastErrorCode: why it failed, 0 where the plug-in's code says
    } rows[] = {
        {"32 bits", Described(4, 4, 32), kImagePath, false, kErrorNoFormat},
        {"48 bits", Described(4, 4, 48), kImagePath, false, kErrorNoFormat},
        {"zero width", Described(0, 4, 8), kImagePath, false, 0},
        {"top-down", Described(4, -4, 24), kImagePath, false, 0},
        {"block beyond 32 bits", Described(65536, 65536, 8), kImagePath, false, kErrorNoMemory},
        {"missing file", Described(4, 4, 8), "C:\\PICS\\missing.bmp", false, kErrorCannotOpen},
        {"pixel read fails", FailingPixelRead(), kImagePath, true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ImageProcess p(row.image);
        EXPECT_EQ(AllReadDIBHandle(p.state, row.fileName, nullptr), nullptr);
        EXPECT_EQ(p.image().pixelOffset != -1, row.readsPixels);
        EXPECT_EQ(p.state.LastErrorCode, row.error);
        EXPECT_EQ(p.held(), "");
    }
}

TEST(AllReadDIBHandle, UnreadablePaletteLeavesTheTableZero) {
    ImageProcess p(Image(3, 2, 8));
    HGLOBAL block = AllReadDIBHandle(p.state, kImagePath, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(p.take(block), ExpectedDib(p.image()));
}

// Thumbnail pixel (x, y) is the 24-bit colour of source pixel (columns[x], rows[y]).
template <typename Colour>
std::vector<uint8_t> ExpectedThumbnail(const TestImage &image, const std::vector<int32_t> &columns,
                                       const std::vector<int32_t> &rows, Colour colourOf) {
    const int32_t width = static_cast<int32_t>(columns.size());
    const int32_t height = static_cast<int32_t>(rows.size());
    const int32_t stride = Stride(width, 24);
    std::vector<uint8_t> block(40 + static_cast<size_t>(stride) * height);
    BITMAPINFOHEADER info = {40, width, height, 1, 24, 0, static_cast<DWORD>(stride * height),
                             image.bitsPerPixel == 1 ? 11808 : 11811, image.bitsPerPixel == 1 ? 3776 : 3780, 0, 0};
    std::memcpy(block.data(), &info, sizeof info);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t *row = &image.rows[static_cast<size_t>(Stride(image.width, image.bitsPerPixel)) * rows[y]];
            std::array<uint8_t, 3> colour = colourOf(row, columns[x]);
            std::memcpy(&block[40 + static_cast<size_t>(stride) * y + 3 * x], colour.data(), 3);
        }
    }
    return block;
}

std::array<uint8_t, 3> Rgb24(const uint8_t *row, int32_t x) { return {row[3 * x], row[3 * x + 1], row[3 * x + 2]}; }

TEST(AllReadDIBThumbnailHandle, SamplesTheIndexedPixels) {
    ImageProcess p(Image(5, 5, 24));
    HGLOBAL block = AllReadDIBThumbnailHandle(p.state, kImagePath, 3, 5, Progress);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(p.held(), "global block of 76 bytes; ") << "returned unlocked, every working block freed";
    EXPECT_EQ(p.take(block), ExpectedThumbnail(p.image(), {0, 1, 3}, {0, 1, 3}, Rgb24));
    EXPECT_EQ(p.image().calls, (std::vector<std::string>{"header want=0", "callback set", "header want=0",
                                                          "pixels offset=0"}))
        << "no palette read for 24 bits";
    EXPECT_EQ(p.image().buffer.size, 5 * 16);
    EXPECT_EQ(p.image().buffer.kind, 1);
}

TEST(AllReadDIBThumbnailHandle, ConvertsEveryDepthTo24Bits) {
    const TestImage palette8 = Image(4, 3, 8, 256);
    auto fromPalette = [&palette8](const uint8_t *row, int32_t x) {
        const PALETTEENTRY &entry = palette8.palette[row[x]];
        return std::array<uint8_t, 3>{entry.peBlue, entry.peGreen, entry.peRed};
    };
    auto from32 = [](const uint8_t *row, int32_t x) {
        return std::array<uint8_t, 3>{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    };
    auto from48 = [](const uint8_t *row, int32_t x) {
        return std::array<uint8_t, 3>{row[6 * x], row[6 * x + 2], row[6 * x + 4]};
    };
    struct Row {
        const char *name;
        TestImage image;
        std::function<std::array<uint8_t, 3>(const uint8_t *, int32_t)> colourOf;
    } rows[] = {
        {"8 bits through the palette", palette8, fromPalette},
        {"32 bits", Image(4, 3, 32), from32},
        {"48 bits", Image(4, 3, 48), from48},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ImageProcess p(row.image);
        HGLOBAL block = AllReadDIBThumbnailHandle(p.state, kImagePath, 100, 100, nullptr);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(p.take(block), ExpectedThumbnail(row.image, {0, 1, 2, 3}, {0, 1, 2}, row.colourOf))
            << "a source inside the box keeps its size";
    }
}

TEST(AllReadDIBThumbnailHandle, ReadsPixelsBeforeThePalette) {
    ImageProcess p(Image(4, 3, 4, 16));
    HGLOBAL block = AllReadDIBThumbnailHandle(p.state, kImagePath, 2, 2, Progress);
    ASSERT_NE(block, nullptr);
    p.take(block);
    EXPECT_EQ(p.image().calls, (std::vector<std::string>{"header want=0", "callback set", "header want=0",
                                                          "pixels offset=0", "header want=1"}));
    EXPECT_EQ(p.os.livePalettes(), 0);
}

TEST(AllReadDIBThumbnailHandle, UnreadablePaletteGivesBlack) {
    ImageProcess p(Image(3, 2, 8));
    HGLOBAL block = AllReadDIBThumbnailHandle(p.state, kImagePath, 3, 2, nullptr);
    ASSERT_NE(block, nullptr);
    std::vector<uint8_t> bytes = p.take(block);
    ASSERT_EQ(bytes.size(), 40u + 2 * 12);
    EXPECT_TRUE(std::all_of(bytes.begin() + 40, bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST(AllReadDIBThumbnailHandle, RefusesWithNothingHeld) {
    struct Row {
        const char *name;
        TestImage image;
        const char *fileName;
        int32_t maxWidth, maxHeight;
        bool readsPixels;
        int32_t error;
    } rows[] = {
        {"box of 0 wide", Described(4, 4, 24), kImagePath, 0, 10, false, 0},
        {"box of 0 high", Described(4, 4, 24), kImagePath, 10, 0, false, 0},
        {"negative box", Described(4, 4, 24), kImagePath, -5, -5, false, 0},
        {"zero height", Described(4, 0, 24), kImagePath, 10, 10, false, 0},
        {"top-down", Described(4, -4, 24), kImagePath, 10, 10, false, 0},
        {"missing file", Described(4, 4, 24), "C:\\PICS\\missing.bmp", 10, 10, false, kErrorCannotOpen},
        {"source beyond 32 bits", Described(65536, 65536, 8), kImagePath, 16, 16, false, kErrorNoMemory},
        {"thumbnail beyond 32 bits", Described(60000, 30000, 1), kImagePath, INT32_MAX, INT32_MAX, false,
         kErrorNoMemory},
        {"work row beyond 32 bits", Described(90000000, 1, 1), kImagePath, 1, 1, false, kErrorNoMemory},
        {"pixel read fails", FailingPixelRead(), kImagePath, 10, 10, true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ImageProcess p(row.image);
        EXPECT_EQ(AllReadDIBThumbnailHandle(p.state, row.fileName, row.maxWidth, row.maxHeight, nullptr), nullptr);
        EXPECT_EQ(p.image().pixelOffset != -1, row.readsPixels);
        EXPECT_EQ(p.state.LastErrorCode, row.error);
        EXPECT_EQ(p.held(), "");
    }
}

// Every block the two reads take, refused in turn: the host learns it was memory.
TEST(DibReads, ABlockThatCannotBeHadIsReportedAsMemory) {
    const TestImage image = Image(6, 4, 8, 256);
    auto whole = [](ModuleState &state) { return AllReadDIBHandle(state, kImagePath, nullptr); };
    auto thumbnail = [](ModuleState &state) { return AllReadDIBThumbnailHandle(state, kImagePath, 3, 3, nullptr); };
    for (int nth = 1; nth <= 6; ++nth) {
        for (auto read : {+whole, +thumbnail}) {
            SCOPED_TRACE(nth);
            ImageProcess p(image);
            for (int call = 0; call < static_cast<int>(OsCall::Count); ++call)
                p.os.setFailable(static_cast<OsCall>(call), static_cast<OsCall>(call) == OsCall::GlobalAlloc);
            p.os.armFault(nth, false);
            HGLOBAL block = read(p.state);
            if (p.os.faultHits() == 0) {  // fewer blocks than nth: nothing refused
                ASSERT_NE(block, nullptr);
                p.take(block);
                continue;
            }
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(p.state.LastErrorCode, kErrorNoMemory);
            EXPECT_EQ(p.held(), "");
        }
    }
}

}  // namespace
}  // namespace davora::testing
