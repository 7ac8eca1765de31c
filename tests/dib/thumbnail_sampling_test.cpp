#include "dib/thumbnail_sampling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace davora::testing {
namespace {

TEST(ThumbnailSampling, SizeFitsTheBoxAtTheSourcesAspect) {
    struct Row {
        const char *name;
        int32_t width, height, maxWidth, maxHeight;
        int32_t expectedWidth, expectedHeight;
        float scale;
    } rows[] = {
        {"100x50 in 40x40", 100, 50, 40, 40, 40, 20, 0.4f},
        {"5x5 in 3x5: 5 x 0.6 + 0.5 truncates to 3", 5, 5, 3, 5, 3, 3, 0.6f},
        {"100x10 in 50x50: the box is cut to the source first", 100, 10, 50, 50, 50, 5, 0.5f},
        {"inside the box keeps its size", 30, 20, 40, 40, 30, 20, 1.0f},
        {"the box itself", 40, 40, 40, 40, 40, 40, 1.0f},
        {"300x1 in 100x100: the height is kept at 1", 300, 1, 100, 100, 100, 1, 100.0f / 300},
        {"1x300 in 100x100: the width is kept at 1", 1, 300, 100, 100, 1, 100, 100.0f / 300},
        {"4000x3000 in 160x160", 4000, 3000, 160, 160, 160, 120, 0.04f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ThumbnailSize fit = FitThumbnail(row.width, row.height, row.maxWidth, row.maxHeight);
        EXPECT_EQ(fit.width, row.expectedWidth);
        EXPECT_EQ(fit.height, row.expectedHeight);
        EXPECT_EQ(fit.scale, row.scale);
    }
}

std::vector<int32_t> IndexTable(int32_t count, int32_t sourceLength, float step) {
    std::vector<int32_t> table(count, -1);
    BuildIndexTable(table.data(), count, sourceLength, step);
    return table;
}

TEST(ThumbnailSampling, IndexTablesStepInSinglePrecision) {
    float step = SamplingStep(FitThumbnail(100, 50, 40, 40).scale);
    EXPECT_EQ(step, 2.5f);
    std::vector<int32_t> columns = IndexTable(40, 100, step);
    EXPECT_EQ(std::vector<int32_t>(columns.begin(), columns.begin() + 5), (std::vector<int32_t>{0, 2, 5, 7, 10}));
    EXPECT_EQ(columns.back(), 97);
    EXPECT_EQ(IndexTable(20, 50, step).back(), 47);

    step = SamplingStep(FitThumbnail(5, 5, 3, 5).scale);
    EXPECT_EQ(step, 1.6666666f);
    EXPECT_EQ(IndexTable(3, 5, step), (std::vector<int32_t>{0, 1, 3}));

    // The position stops at the source's length, and no entry goes past its end.
    EXPECT_EQ(IndexTable(4, 3, 1.0f), (std::vector<int32_t>{0, 1, 2, 2}));
}

TEST(ThumbnailSampling, IndexTableStaysInsideSourcesBeyondSinglePrecision) {
    // Here the float step carries the last position onto the source's length itself.
    const int32_t length = 12582915;
    ThumbnailSize fit = FitThumbnail(length, 1, length - 2, 1);
    ASSERT_EQ(fit.width, length - 2);
    std::vector<int32_t> columns = IndexTable(fit.width, length, SamplingStep(fit.scale));
    EXPECT_EQ(columns.front(), 0);
    EXPECT_EQ(columns.back(), length - 1);
}

// Entry k is (k, 255 - k, k ^ 0x55) with a reserved byte that must never show.
std::vector<RGBQUAD> TestColours() {
    std::vector<RGBQUAD> colours(256);
    for (int k = 0; k < 256; ++k) {
        colours[k] = {static_cast<BYTE>(k), static_cast<BYTE>(255 - k), static_cast<BYTE>(k ^ 0x55), 0xEE};
    }
    return colours;
}

std::vector<uint8_t> Entries(std::initializer_list<int> indices) {
    std::vector<uint8_t> out;
    for (int k : indices) out.insert(out.end(), {static_cast<uint8_t>(k), static_cast<uint8_t>(255 - k),
                                                 static_cast<uint8_t>(k ^ 0x55)});
    return out;
}

TEST(ThumbnailSampling, RowUnpackersGiveBlueGreenRed) {
    struct Row {
        const char *name;
        uint16_t bits;
        int32_t width;
        std::vector<uint8_t> source;
        std::vector<uint8_t> expected;
    } rows[] = {
        {"1 bit, top bit first", 1, 10, {0xB0, 0x40, 0, 0}, Entries({1, 0, 1, 1, 0, 0, 0, 0, 0, 1})},
        {"4 bits, odd width ends with a high nibble", 4, 3, {0x1F, 0x2A, 0, 0}, Entries({1, 15, 2})},
        {"8 bits", 8, 3, {0, 7, 255, 0}, Entries({0, 7, 255})},
        {"16 bits, 5-6-5", 16, 4, {0x00, 0x80, 0xE0, 0x07, 0xFF, 0xFF, 0x01, 0x00},
         {0, 0, 131, 0, 255, 0, 255, 255, 255, 8, 0, 0}},
        {"24 bits", 24, 2, {1, 2, 3, 4, 5, 6, 0, 0}, {1, 2, 3, 4, 5, 6}},
        {"32 bits drop byte 3", 32, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
        {"48 bits take bytes 0, 2 and 4", 48, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 3, 5, 7, 9, 11}},
    };
    const std::vector<RGBQUAD> colours = TestColours();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RowUnpacker unpack = RowUnpackerFor(row.bits);
        ASSERT_NE(unpack, nullptr);
        const size_t pixelBytes = 3 * static_cast<size_t>(row.width);
        const size_t rowBytes = (pixelBytes + 3) / 4 * 4;
        std::vector<uint8_t> work(rowBytes + kWorkRowSpare, 0xCC);
        unpack(row.source.data(), row.width, colours.data(), work.data());
        EXPECT_EQ(std::vector<uint8_t>(work.begin(), work.begin() + pixelBytes), row.expected);
        // Whole-word stores may reach one byte past the pixels, or a copy the row's padding.
        for (size_t i = std::max(pixelBytes + 1, rowBytes); i < work.size(); ++i) ASSERT_EQ(work[i], 0xCC) << i;
    }
    for (uint16_t bits : {0, 2, 15, 64}) EXPECT_EQ(RowUnpackerFor(bits), nullptr) << bits;
}

TEST(ThumbnailSampling, SamplesOnlyTheIndexedRowsAndColumns) {
    // 4 x 3 at 24 bits, stride 12: pixel (x, y) is (x, y, 9).
    std::vector<uint8_t> source(12 * 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t *pixel = &source[12 * y + 3 * x];
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = 9;
        }
    }
    const int32_t columns[] = {0, 3};
    const int32_t rows[] = {2, 0};
    std::vector<uint8_t> work(12 + kWorkRowSpare);
    std::vector<uint8_t> thumbnail(8 * 2, 0xCC);  // 2 x 2: stride 8, 2 bytes of padding
    SampleThumbnail(ThumbnailJob{source.data(), 12, 4, RowUnpackerFor(24), nullptr, columns, rows, 2, 2, work.data(),
                                 thumbnail.data()});
    EXPECT_EQ(thumbnail, (std::vector<uint8_t>{0, 2, 9, 3, 2, 9, 0xCC, 0xCC, 0, 0, 9, 3, 0, 9, 0xCC, 0xCC}));
}

}  // namespace
}  // namespace davora::testing
