// The PICT codec (both builds, the native one under the sanitizers): ImageMagick's
// pictures and the ones make_pct_fixtures.py builds decode to their pixels at the depth
// and resolution the manifest gives; the refused pictures fail with their error; and
// saves at 1, 8 and 24 bits, with the palettes, widths and resolutions that take the
// writer's different paths, read back as saved (and are left in written/ for
// check_written.py, which has ImageMagick read them).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "codec_harness.h"
#include "pct/pct_codec.h"

namespace vyk::testing {
namespace {

std::string PctDir() { return FixtureDir() + "/pct"; }

template <typename Line>
std::vector<Line> ManifestLines(const std::string &path) {
    std::vector<Line> lines;
    std::ifstream manifest(path);
    for (std::string text; std::getline(manifest, text);) {
        std::istringstream fields(text);
        Line line;
        if (line.read(fields)) lines.push_back(line);
    }
    EXPECT_FALSE(lines.empty()) << "no lines in " << path;
    return lines;
}

struct Readable {
    std::string name;
    int tolerance = 0;
    uint16_t depth = 0;
    uint32_t xDpi = 0, yDpi = 0;
    bool read(std::istream &in) { return static_cast<bool>(in >> name >> tolerance >> depth >> xDpi >> yDpi); }
};

TEST(PctFixtures, DecodeToTheirPixelsAtTheirDepthAndResolution) {
    PctCodec codec;
    for (const Readable &row : ManifestLines<Readable>(PctDir() + "/manifest.txt")) {
        SCOPED_TRACE(row.name);
        Decoded decoded = Decode(codec, ReadBytes(PctDir() + "/" + row.name));
        ASSERT_EQ(decoded.error, Error::None);
        EXPECT_EQ(decoded.image.depth, row.depth);
        EXPECT_EQ(decoded.image.xDpi, row.xDpi);
        EXPECT_EQ(decoded.image.yDpi, row.yDpi);
        Rgba expected = LoadRgba(PctDir() + "/" + row.name + ".rgba");
        Rgba got = ToRgba(decoded.image, decoded.rows);
        ASSERT_EQ(got.width, expected.width);
        ASSERT_EQ(got.height, expected.height);
        EXPECT_LE(MaxChannelDifference(got, expected), row.tolerance);
    }
}

struct Refused {
    std::string name;
    int error = 0;
    bool read(std::istream &in) { return static_cast<bool>(in >> name >> error); }
};

// Vector pictures, QuickTime, unknown depths and packings, and damaged fields: each
// fails with its error, whether the header read or the rows meet the damage.
TEST(PctFixtures, RefusedPicturesFailWithTheirError) {
    PctCodec codec;
    for (const Refused &row : ManifestLines<Refused>(PctDir() + "/refused/manifest.txt")) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(static_cast<int>(Decode(codec, ReadBytes(PctDir() + "/refused/" + row.name)).error), row.error);
    }
}

// A picture of `width` x 7 at `depth` with `palette` (1 and 8 bits), its bottom-up rows
// in `rows`: indices or colours varying along both sides, with runs for the packing.
Image Picture(int32_t width, uint16_t depth, std::vector<RGBQUAD> palette, uint32_t dpi, std::vector<uint8_t> &rows) {
    Image image;
    image.width = width;
    image.height = 7;
    image.depth = depth;
    image.xDpi = dpi;
    image.yDpi = dpi / 2;
    image.palette = std::move(palette);
    auto stride = static_cast<size_t>(DibStride(width, depth));
    rows.assign(stride * 7, 0);
    for (int32_t y = 0; y < 7; ++y) {
        uint8_t *row = rows.data() + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            auto level = static_cast<uint8_t>(x < width / 2 ? y * 30 : (x * 7 + y * 11) % 256);  // a run, then not
            if (depth == 24) {
                row[3 * x] = level, row[3 * x + 1] = static_cast<uint8_t>(255 - level), row[3 * x + 2] = 77;
            } else {
                SetIndexAt(row, x, depth, static_cast<uint8_t>(level >> (8 - depth)));
            }
        }
    }
    return image;
}

std::vector<RGBQUAD> Colours(size_t count, uint8_t seed) {
    std::vector<RGBQUAD> colours(count);
    for (size_t i = 0; i < count; ++i) {
        colours[i] = RGBQUAD{static_cast<uint8_t>(i * 37 + seed), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(255 - i), 255};
    }
    return colours;
}

TEST(PctSaves, ReadBackAsSavedAtEveryDepthWidthAndPalette) {
    const RGBQUAD white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
    struct Row {
        const char *name;
        uint16_t depth;
        int32_t width;
        std::vector<RGBQUAD> palette;
        uint32_t dpi;  // 0: none, saved as 72
    } rows[] = {
        {"white-black-1.pct", 1, 13, {white, black}, 0},
        {"black-white-1.pct", 1, 13, {black, white}, 300},
        {"two-colours-1.pct", 1, 45, Colours(2, 90), 96},
        {"narrow-1.pct", 1, 3, Colours(2, 10), 72},  // rows of 2 bytes, stored plain
        {"colours-8.pct", 8, 13, Colours(256, 5), 150},
        {"greys-8.pct", 8, 260, GreyPalette(8), 0},  // rows over 250 bytes: 2-byte counts
        {"narrow-8.pct", 8, 5, Colours(256, 1), 72},
        {"colour-24.pct", 24, 13, {}, 200},
        {"one-column-24.pct", 24, 1, {}, 72},  // a row of 4 bytes, stored plain
        {"wide-24.pct", 24, 70, {}, 72},       // rowBytes 280: 2-byte counts
    };
    PctCodec codec;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> pixels;
        Image image = Picture(row.width, row.depth, row.palette, row.dpi, pixels);
        Error error = Error::Internal;
        std::vector<uint8_t> file = Encode(codec, image, pixels, &error);
        ASSERT_EQ(error, Error::None);
        Decoded back = Decode(codec, file);
        ASSERT_EQ(back.error, Error::None);
        EXPECT_EQ(back.image.depth, row.depth);
        EXPECT_EQ(back.image.xDpi, row.dpi != 0 ? row.dpi : 72u);
        EXPECT_EQ(back.image.yDpi, row.dpi != 0 ? row.dpi / 2 : 72u);
        Rgba saved = ToRgba(image, pixels);
        EXPECT_EQ(MaxChannelDifference(ToRgba(back.image, back.rows), saved), 0);
        // ImageMagick 6 takes the plain 32-bit pixels of a row under 8 bytes for
        // components (its own one-pixel-wide pictures read back wrong too).
        // For check_written.py: ImageMagick only (Pillow has no PICT reader).
        if (row.depth != 24 || row.width > 1)
            LeaveForTheTools(PctDir() + "/written", row.name, file, saved, "rgba ImageMagick");
    }
}

// QuickDraw's coordinates are 16-bit and rowBytes has 14 bits: larger images are not
// the format's to hold.
TEST(PctSaves, RefuseWhatTheFormatCannotHold) {
    struct Row {
        uint16_t depth;
        int32_t width, height;
    } rows[] = {{24, 4096, 1}, {8, 16383, 1}, {1, 32768, 1}, {1, 8, 32768}};
    PctCodec codec;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.depth) + " bits, " + std::to_string(row.width) + "x" + std::to_string(row.height));
        Image image;
        image.width = row.width, image.height = row.height, image.depth = row.depth;
        if (row.depth <= 8) image.palette = GreyPalette(row.depth);
        std::vector<uint8_t> pixels(static_cast<size_t>(DibStride(row.width, row.depth) * row.height));
        Error error = Error::None;
        EXPECT_TRUE(Encode(codec, image, pixels, &error).empty());
        EXPECT_EQ(error, Error::BadDepth);
    }
}

}  // namespace
}  // namespace vyk::testing
