#include "davora_dib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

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

}  // namespace
}  // namespace davora::testing
