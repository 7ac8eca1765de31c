#include "read/dib_conversions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "support/fake_os.h"

namespace davora::testing {
namespace {

TEST(DibConversions, ResolutionBothWays) {
    struct Row {
        uint32_t dpi;
        int32_t pels, pels1Bit;
    } rows[] = {{72, 2835, 2832}, {96, 3780, 3776}, {300, 11811, 11808}, {2400, 94488, 94488}, {0, 0, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.dpi);
        EXPECT_EQ(PelsPerMetre(row.dpi, 24), row.pels);
        EXPECT_EQ(PelsPerMetre(row.dpi, 1), row.pels1Bit);
        EXPECT_EQ(DotsPerInch(row.pels), row.dpi);
        EXPECT_EQ(DotsPerInch(row.pels1Bit), row.dpi);
    }
    EXPECT_EQ(DotsPerInch(11808), 300u);
    // Hostile values wrap as 32-bit values instead of overflowing.
    EXPECT_EQ(PelsPerMetre(UINT32_MAX, 8), static_cast<int32_t>(static_cast<uint32_t>(169092862404LL)));
    EXPECT_EQ(DotsPerInch(INT32_MIN), static_cast<uint32_t>(-54546193LL));
}

TEST(DibConversions, BytesPerLineIncludingHostileWidths) {
    struct Row {
        uint16_t bits;
        int32_t width, expected;
    } rows[] = {{1, 1, 4}, {1, 33, 8}, {24, 3, 12}, {4, 5, 4}, {8, 0, 0}, {32, -1, 0}, {24, INT32_MAX, 0}, {1, INT32_MAX, -268435452}};
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.bits << " bits x " << row.width);
        EXPECT_EQ(BytesPerLine(row.bits, row.width), row.expected);
    }
}

TEST(DibConversions, HeaderToBitmapInfoFillsAllFields) {
    ImageHeader header = {};
    header.width = 5;
    header.height = -3;
    header.bytesPerLine = 8;
    header.bitsPerPixel = 1;
    header.xDpi = 300;
    header.yDpi = 72;
    BITMAPINFOHEADER info;
    std::memset(&info, 0xCC, sizeof info);
    HeaderToBitmapInfo(info, header);
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biWidth, 5);
    EXPECT_EQ(info.biHeight, -3);
    EXPECT_EQ(info.biPlanes, 1);
    EXPECT_EQ(info.biBitCount, 1);
    EXPECT_EQ(info.biCompression, 0u);
    EXPECT_EQ(info.biSizeImage, static_cast<uint32_t>(-24));
    EXPECT_EQ(info.biXPelsPerMeter, 11808);
    EXPECT_EQ(info.biYPelsPerMeter, 2832);
    EXPECT_EQ(info.biClrUsed, 2u);
    EXPECT_EQ(info.biClrImportant, 0u);

    header.bytesPerLine = 0;
    header.bitsPerPixel = 24;
    HeaderToBitmapInfo(info, header);
    EXPECT_EQ(info.biSizeImage, 0u) << "the plug-in's product is used unchanged";
    EXPECT_EQ(info.biXPelsPerMeter, 11811);

    header.bytesPerLine = INT32_MAX;
    header.height = INT32_MAX;
    HeaderToBitmapInfo(info, header);
    EXPECT_EQ(info.biSizeImage, 1u);
}

TEST(DibConversions, ColourCountsAndTypeCodes) {
    struct Row {
        uint16_t depth;
        uint32_t colours;
        int16_t typeCode;
    } rows[] = {{1, 2, 0}, {4, 16, 2}, {8, 256, 3}, {16, 0, 16}, {24, 0, 1}, {32, 0, 32}, {48, 0, 48}, {2, 0, 2}};
    for (const Row &row : rows) {
        BITMAPINFOHEADER info = {};
        info.biBitCount = row.depth;
        EXPECT_EQ(ColorCountForDepth(info), row.colours) << row.depth;
        EXPECT_EQ(TypeCodeForDepth(row.depth), row.typeCode) << row.depth;
    }
}

TEST(DibConversions, BitmapInfoToHeaderWritesTheSaveFieldsOnly) {
    BITMAPINFOHEADER info = {40, 3, -7, 1, 24, 0, 0, 3780, 0, 0, 0};
    ImageHeader header;
    std::memset(&header, 0xCC, sizeof header);
    BitmapInfoToHeader(header, info);
    EXPECT_EQ(header.typeCode, 1);
    EXPECT_EQ(header.width, 3);
    EXPECT_EQ(header.height, -7);
    EXPECT_EQ(header.bytesPerLine, 12);
    EXPECT_EQ(header.bitsPerPixel, 24);
    EXPECT_EQ(header.xDpi, 96u);
    EXPECT_EQ(header.yDpi, 0u);
    EXPECT_EQ(header.palette, nullptr);
    EXPECT_EQ(header.extra1, -1);
    EXPECT_EQ(header.extra2, -1);
    EXPECT_EQ(header.extra3, 6);
    EXPECT_EQ(header.extra4, 1);
    EXPECT_EQ(header.reserved, 0xCCCCCCCCu);
    EXPECT_EQ(header.unused1, 0xCCCCu);
}

TEST(DibConversions, PaletteFromColorTable) {
    FakeOs os;
    EXPECT_EQ(PaletteFromColorTable(os, 0, nullptr), nullptr);
    EXPECT_EQ(os.leaks(), "");

    RGBQUAD entries[2] = {{1, 2, 3, 9}, {200, 100, 50, 0}};
    HPALETTE palette = PaletteFromColorTable(os, 2, entries);
    ASSERT_NE(palette, nullptr);
    std::vector<PALETTEENTRY> got = os.paletteOf(palette);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].peRed, 3);
    EXPECT_EQ(got[0].peGreen, 2);
    EXPECT_EQ(got[0].peBlue, 1);
    EXPECT_EQ(got[0].peFlags, 0);
    EXPECT_EQ(got[1].peRed, 50);
    os.deletePalette(palette);

    for (int nth = 1; nth <= 3; ++nth) {
        os.armFault(nth, false);
        EXPECT_EQ(PaletteFromColorTable(os, 2, entries), nullptr) << "fault " << nth;
        os.disarmFault();
        EXPECT_EQ(os.leaks(), "") << "fault " << nth;
    }
}

TEST(DibConversions, PaletteFromDibTakesTheDepthsFullTable) {
    FakeOs os;
    struct {
        BITMAPINFOHEADER info;
        RGBQUAD table[256];
    } dib = {};
    dib.info.biSize = 40;
    dib.info.biBitCount = 8;
    dib.info.biClrUsed = 16;
    dib.table[255] = {7, 8, 9, 0};
    HPALETTE palette = PaletteFromDib(os, &dib.info);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(os.paletteOf(palette).size(), 256u);
    EXPECT_EQ(os.paletteOf(palette)[255].peRed, 9);
    os.deletePalette(palette);

    dib.info.biBitCount = 24;
    EXPECT_EQ(PaletteFromDib(os, &dib.info), nullptr);
    dib.info.biBitCount = 32;
    EXPECT_EQ(PaletteFromDib(os, &dib.info), nullptr);
    EXPECT_EQ(os.leaks(), "");
}

}  // namespace
}  // namespace davora::testing
