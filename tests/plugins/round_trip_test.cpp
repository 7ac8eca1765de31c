// Every codec saves at every depth its format row allows, and reads back what it
// saved: the same pixels, palette and resolution (PCX saves 32 bits as 24, dropping
// the fourth byte).  The 13-pixel-wide files also go to written/, with the pixels
// other tools must show, for check_written.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "codec_harness.h"
#include "tga/tga_codec.h"

namespace vyk::testing {
namespace {

// Rows with long runs (longer than any RLE packet) and noise, bottom-up; the bits
// past the last pixel are 0, as no format keeps them.
std::vector<uint8_t> TestRows(const Image &image) {
    auto stride = static_cast<size_t>(DibStride(image.width, image.depth));
    std::vector<uint8_t> rows(stride * static_cast<size_t>(image.height));
    uint32_t noise = 12345;
    size_t bits = static_cast<size_t>(image.width) * image.depth;
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
        for (size_t i = 0; i < (bits + 7) / 8; ++i) {
            noise = noise * 1103515245 + 12345;
            uint8_t byte = i < bits / 16 ? static_cast<uint8_t>(y * 40) : static_cast<uint8_t>(noise >> 16);
            size_t spare = i * 8 + 8 > bits ? i * 8 + 8 - bits : 0;
            rows[y * stride + i] = static_cast<uint8_t>(byte & (0xFF << spare));
        }
    }
    return rows;
}

Image TestImage(uint16_t depth, int32_t width, bool grey = false) {
    Image image;
    image.width = width;
    image.height = 5;
    image.depth = depth;
    image.xDpi = 300;
    image.yDpi = 150;
    image.alpha = depth == 32;
    if (depth <= 8) {
        image.palette = grey ? GreyPalette(depth) : PaddedPalette(depth, {});
        for (size_t i = 0; i < image.palette.size() && !grey; ++i) {
            image.palette[i] = RGBQUAD{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i),
                                       static_cast<uint8_t>(i * 13 + 5), 255};
        }
    }
    return image;
}

bool SameColours(const std::vector<RGBQUAD> &a, const std::vector<RGBQUAD> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].rgbBlue != b[i].rgbBlue || a[i].rgbGreen != b[i].rgbGreen || a[i].rgbRed != b[i].rgbRed) return false;
    }
    return true;
}

// The pixels of `image` as `depth` holds them (32 to 24: the fourth byte dropped).
std::vector<uint8_t> AtDepth(const Image &image, const std::vector<uint8_t> &rows, uint16_t depth) {
    if (depth == image.depth) return rows;
    Image narrow = image;
    narrow.depth = depth;
    auto from = static_cast<size_t>(DibStride(image.width, image.depth));
    auto to = static_cast<size_t>(DibStride(image.width, depth));
    std::vector<uint8_t> out(to * static_cast<size_t>(image.height));
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
        for (size_t x = 0; x < static_cast<size_t>(image.width); ++x) {
            std::memcpy(&out[y * to + 3 * x], &rows[y * from + 4 * x], 3);
        }
    }
    return out;
}

void ExpectSamePixels(const Image &image, const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    auto stride = static_cast<size_t>(DibStride(image.width, image.depth));
    size_t used = (static_cast<size_t>(image.width) * image.depth + 7) / 8;
    ASSERT_EQ(a.size(), b.size());
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
        ASSERT_EQ(std::memcmp(a.data() + y * stride, b.data() + y * stride, used), 0) << "row " << y;
    }
}

struct Case {
    const char *extension;
    uint16_t depth;
    uint16_t readDepth;
    bool rle = false;
    bool grey = false;
};

std::string CaseName(const Case &c, int32_t width) {
    return std::string("rt-") + std::to_string(c.depth) + (c.grey ? "-grey" : "") + (c.rle ? "-rle" : "") + "-w" +
           std::to_string(width) + "." + c.extension;
}

// written/ and its manifest (see check_written.py): "NAME rgba" or "NAME rgb" (tools
// may ignore the fourth byte of a 32-bit BMP, which the format leaves unused), and
// the one tool to ask, if not all.
void RecordWritten(const std::string &name, const std::vector<uint8_t> &file, const Rgba &expected, bool rgbOnly,
                   const char *onlyTool) {
    std::string folder = FixtureDir() + "/written";
    std::filesystem::create_directories(folder);
    WriteBytes(folder + "/" + name, file);
    SaveRgba(folder + "/" + name + ".rgba", expected);
    std::ofstream(folder + "/manifest.txt", std::ios::app)
        << name << (rgbOnly ? " rgb " : " rgba ") << onlyTool << "\n";
}

TEST(RoundTrip, EveryCodecReadsBackWhatItSavesAtEveryDepth) {
    const Case cases[] = {
        {"bmp", 1, 1},  {"bmp", 4, 4},   {"bmp", 8, 8},   {"bmp", 24, 24}, {"bmp", 32, 32},
        {"pcx", 1, 1},  {"pcx", 1, 1, false, true}, {"pcx", 4, 4},   {"pcx", 8, 8},   {"pcx", 8, 8, false, true},
        {"pcx", 24, 24}, {"pcx", 32, 24},
        {"tga", 8, 8},  {"tga", 8, 8, false, true}, {"tga", 24, 24}, {"tga", 32, 32},
        {"tga", 8, 8, true}, {"tga", 8, 8, true, true}, {"tga", 24, 24, true}, {"tga", 32, 32, true},
    };
    std::remove((FixtureDir() + "/written/manifest.txt").c_str());
    for (const Case &c : cases) {
        for (int32_t width : {1, 13, 300}) {
            SCOPED_TRACE(CaseName(c, width));
            std::unique_ptr<Codec> codec = CodecFor(std::string("x.") + c.extension);
            codec->setSaveOption(c.rle ? 1 : 0);
            Image image = TestImage(c.depth, width, c.grey);
            std::vector<uint8_t> rows = TestRows(image);
            Error error = Error::Internal;
            std::vector<uint8_t> file = Encode(*codec, image, rows, &error);
            ASSERT_EQ(error, Error::None);

            Decoded back = Decode(*codec, file);
            ASSERT_EQ(back.error, Error::None);
            EXPECT_EQ(back.image.width, width);
            EXPECT_EQ(back.image.height, image.height);
            ASSERT_EQ(back.image.depth, c.readDepth);
            EXPECT_TRUE(SameColours(back.image.palette, image.palette));
            ExpectSamePixels(back.image, back.rows, AtDepth(image, rows, c.readDepth));
            if (std::string(c.extension) != "tga") {
                EXPECT_EQ(back.image.xDpi, 300u);
                EXPECT_EQ(back.image.yDpi, 150u);
            }
            // Other tools show any 1-bit PCX in black and white, whatever its palette.
            bool monochromePcx = c.depth == 1 && std::string(c.extension) == "pcx";
            if (width == 13 && (!monochromePcx || c.grey)) {
                Image shown = image;
                shown.alpha = c.depth == 32 && c.readDepth == 32;
                bool rgbOnly = std::string(c.extension) == "bmp" && c.depth == 32;
                RecordWritten(CaseName(c, width), file, ToRgba(shown, rows), rgbOnly, monochromePcx ? "Pillow" : "");
            }
        }
    }
}

TEST(RoundTrip, TgaRleIsTheSaveOption) {
    TgaCodec codec;
    EXPECT_EQ(codec.setSaveOption(2), 0);
    Image image = TestImage(24, 300);
    std::vector<uint8_t> rows = TestRows(image);
    ASSERT_EQ(codec.setSaveOption(1), 1);
    std::vector<uint8_t> rle = Encode(codec, image, rows);
    ASSERT_EQ(codec.setSaveOption(0), 1);
    std::vector<uint8_t> plain = Encode(codec, image, rows);
    ASSERT_GT(rle.size(), 18u);
    ASSERT_GT(plain.size(), 18u);
    EXPECT_EQ(rle[2], 10);
    EXPECT_EQ(plain[2], 2);
    EXPECT_LT(rle.size(), plain.size());
}

TEST(RoundTrip, TopDownRowsSaveAsTheSamePicture) {
    Image image = TestImage(24, 13);
    std::vector<uint8_t> rows = TestRows(image);
    auto stride = static_cast<size_t>(DibStride(image.width, image.depth));
    std::vector<uint8_t> flipped;
    for (size_t y = static_cast<size_t>(image.height); y-- > 0;) {
        flipped.insert(flipped.end(), rows.begin() + static_cast<std::ptrdiff_t>(y * stride),
                       rows.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
    }
    for (const char *name : {"x.bmp", "x.pcx", "x.tga"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<Codec> codec = CodecFor(name);
        std::vector<uint8_t> bottomUp = Encode(*codec, image, rows);
        std::vector<uint8_t> topDown;
        VectorSink sink(topDown);
        BlockSource source(image, true, flipped.data(), flipped.size(), 0);
        Progress progress(nullptr);
        ASSERT_EQ(SaveImage(*codec, sink, image, source, progress), Error::None);
        EXPECT_EQ(topDown, bottomUp);
    }
}

// Progress as the plug-ins report it, and a host that asks to stop.
std::vector<uint32_t> g_reports;
int32_t g_stopAt = -1;
int32_t WINAPI Record(uint32_t start, uint32_t end, uint32_t current) {
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 100u);
    g_reports.push_back(current);
    return g_stopAt >= 0 && static_cast<int32_t>(g_reports.size()) > g_stopAt ? 1 : 0;
}

// Every way out ends with the report of 100, which closes a host's progress window:
// done, stopped by the host, or failed on the way (a file cut short).
TEST(RoundTrip, ProgressRunsFromZeroToAHundredAndAHostCanStopIt) {
    int failedHalfWay = 0;
    for (const char *name : {"x.bmp", "x.pcx", "x.tga"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<Codec> codec = CodecFor(name);
        Image image = TestImage(24, 13);
        image.height = 300;
        std::vector<uint8_t> rows = TestRows(image);
        for (bool save : {true, false}) {
            for (int32_t stopAt : {-1, 0, 5}) {
                g_reports.clear();
                g_stopAt = stopAt;
                std::vector<uint8_t> file;
                VectorSink sink(file);
                BlockSource source(image, false, rows.data(), rows.size(), 0);
                std::vector<uint8_t> encoded = save ? std::vector<uint8_t>() : Encode(*codec, image, rows);
                MemorySource input(encoded);
                std::vector<uint8_t> block(rows.size());
                Error error = Error::None;
                {
                    Progress progress(Record);
                    error = save ? SaveImage(*codec, sink, image, source, progress)
                                 : ReadIntoBlock(*codec, input, 0, RowLayout::Dib, block.data(), block.size(), 0,
                                                 progress);
                }
                if (stopAt >= 0) {
                    EXPECT_EQ(error, Error::Aborted);
                    ASSERT_EQ(g_reports.size(), static_cast<size_t>(stopAt) + 2) << "the stop, then the last report";
                    EXPECT_EQ(g_reports.back(), 100u);
                    continue;
                }
                ASSERT_EQ(error, Error::None);
                ASSERT_GE(g_reports.size(), 3u);
                EXPECT_EQ(g_reports.front(), 0u);
                EXPECT_EQ(g_reports.back(), 100u);
                for (size_t i = 1; i < g_reports.size(); ++i) EXPECT_LT(g_reports[i - 1], g_reports[i]);
            }
        }
        // A codec that checks the file's size up front fails before the first report.
        g_reports.clear();
        std::vector<uint8_t> cut = Encode(*codec, image, rows);
        cut.resize(cut.size() / 2);
        MemorySource input(cut);
        std::vector<uint8_t> block(rows.size());
        {
            Progress progress(Record);
            EXPECT_NE(ReadIntoBlock(*codec, input, 0, RowLayout::Dib, block.data(), block.size(), 0, progress),
                      Error::None);
        }
        EXPECT_TRUE(g_reports.empty() || (g_reports.size() >= 2 && g_reports.back() == 100u))
            << "a read that fails half way still closes";
        failedHalfWay += g_reports.empty() ? 0 : 1;
    }
    EXPECT_GT(failedHalfWay, 0) << "some codec must have been caught half way";
    g_stopAt = -1;
}

}  // namespace
}  // namespace vyk::testing
