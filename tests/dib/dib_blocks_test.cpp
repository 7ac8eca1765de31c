#include "dib/dib_blocks.h"

#include <gtest/gtest.h>

#include <climits>

namespace davora::testing {
namespace {

TEST(DibBlocks, BlockSizeRefusesWhatDoesNotFit32Bits) {
    struct Row {
        const char *name;
        int32_t width, height;
        uint16_t bits;
        int32_t headerBytes, expected;
    } rows[] = {
        {"1 bit pads to 4", 1, 1, 1, 0, 4},
        {"8-bit DIB with its table", 3, 2, 8, 1064, 1072},
        {"24-bit thumbnail", 5, 3, 24, 40, 40 + 16 * 3},
        {"work row", 7, 1, 24, 100, 24 + 100},
        {"zero width", 0, 5, 8, 40, 0},
        {"zero height", 5, 0, 8, 40, 0},
        {"negative height", 5, -3, 8, 40, 0},
        {"largest block", 89478484, 8, 24, 31, INT32_MAX},
        {"one byte more", 89478484, 8, 24, 32, 0},
        {"stride times height wraps", 65536, 65536, 8, 0, 0},
        {"width times depth wraps", INT32_MAX / 24 + 1, 1, 24, 0, 0},
        {"width times depth at the bound", (INT32_MAX - 31) / 24, 1, 24, 0, 268435452},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DibBlockSize(row.width, row.height, row.bits, row.headerBytes), row.expected);
    }
}

TEST(DibBlocks, InfoHeaderCopiesOnlyTheResolution) {
    BITMAPINFOHEADER source = {40, 999, 999, 7, 8, 3, 12345, 11811, 3780, 256, 77};
    BITMAPINFOHEADER info = DibInfoHeader(source, 5, 3, 24, 0);
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biWidth, 5);
    EXPECT_EQ(info.biHeight, 3);
    EXPECT_EQ(info.biPlanes, 1);
    EXPECT_EQ(info.biBitCount, 24);
    EXPECT_EQ(info.biCompression, 0u);
    EXPECT_EQ(info.biSizeImage, 48u);
    EXPECT_EQ(info.biXPelsPerMeter, 11811);
    EXPECT_EQ(info.biYPelsPerMeter, 3780);
    EXPECT_EQ(info.biClrUsed, 0u);
    EXPECT_EQ(info.biClrImportant, 0u);
    EXPECT_EQ(DibInfoHeader(source, 3, 2, 4, 16).biClrUsed, 16u);
}

TEST(DibBlocks, PaletteEntriesBecomeColourTableEntriesInPlace) {
    PALETTEENTRY entries[2] = {{1, 2, 3, 9}, {200, 100, 50, 0xFF}};
    ColourTableFromPaletteEntries(entries, 2);
    const auto *table = reinterpret_cast<const RGBQUAD *>(entries);
    EXPECT_EQ(table[0].rgbBlue, 3);
    EXPECT_EQ(table[0].rgbGreen, 2);
    EXPECT_EQ(table[0].rgbRed, 1);
    EXPECT_EQ(table[0].rgbReserved, 0);
    EXPECT_EQ(table[1].rgbBlue, 50);
    EXPECT_EQ(table[1].rgbRed, 200);
    EXPECT_EQ(table[1].rgbReserved, 0);
}

}  // namespace
}  // namespace davora::testing
