// The Photoshop codec natively (under the sanitizers) and in the Windows build: the
// merged image of every file ImageMagick and psd-tools wrote, and of the files built
// byte by byte, against the tools' decoding; what each reads as (depth, coding,
// resolution); saves at both depths read back and left in written/ for
// check_psd_written.py; and hostile headers, lengths and rows failing as they must.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codec_harness.h"
#include "psd/psd_codec.h"
#include "support/packbits.h"

namespace vyk::testing {
namespace {

std::string Folder() { return FixtureFolder(RowFor("x.psd")); }

std::vector<uint8_t> FixtureBytes(const std::string &name) { return ReadBytes(Folder() + "/" + name); }

TEST(PsdCodec, EveryFileOfTheToolsAndBuiltHereMatchesItsReference) {
    PsdCodec codec;
    for (const Fixture &fixture : Fixtures(Folder())) {
        SCOPED_TRACE(fixture.name);
        ExpectReadAsItsRgba(codec, Folder() + "/" + fixture.name, fixture.tolerance);
    }
}

TEST(PsdCodec, DepthCodingAndResolutionOfWhatItReads) {
    const struct {
        const char *name;
        uint16_t depth;
        bool alpha;
        int32_t subformat;  // 0 raw, 1 PackBits
        uint32_t xDpi, yDpi;
    } cases[] = {
        // ImageMagick writes a resolution of 0 unless given one; psd-tools writes none.
        {"im-bitmap.psd", 1, false, 1, 0, 0},          {"built-bitmap.psd", 1, false, 0, 0, 0},
        {"pt-bitmap.psd", 1, false, 1, 0, 0},          {"pt-bitmap-raw.psd", 1, false, 0, 0, 0},
        {"im-grey-raw.psd", 8, false, 0, 0, 0},         {"im-grey16.psd", 8, false, 1, 0, 0},
        {"im-grey-alpha.psd", 32, true, 1, 0, 0},       {"pt-grey-alpha-raw.psd", 32, true, 0, 0, 0},
        {"im-indexed.psd", 8, false, 1, 0, 0},          {"im-rgb.psd", 24, false, 1, 0, 0},
        {"im-rgba-raw.psd", 32, true, 0, 0, 0},         {"im-rgb16-raw.psd", 24, false, 0, 0, 0},
        {"im-cmyk.psd", 24, false, 1, 0, 0},            {"built-cmyk-extra.psd", 24, false, 0, 0, 0},
        {"im-rgb-300dpi.psd", 24, false, 1, 300, 150}, {"built-rgb-alpha-spots-rle.psd", 32, true, 1, 72, 200},
    };
    PsdCodec codec;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Header header = ReadHeader(codec, FixtureBytes(c.name));
        ASSERT_EQ(header.error, Error::None);
        EXPECT_EQ(header.image.depth, c.depth);
        EXPECT_EQ(header.image.alpha, c.alpha);
        EXPECT_EQ(header.subformat, c.subformat);
        EXPECT_EQ(header.image.xDpi, c.xDpi);
        EXPECT_EQ(header.image.yDpi, c.yDpi);
    }
}

// What the tools write and the plug-in does not read (ZIP-coded merged images, Lab),
// each with its error.
TEST(PsdCodec, FilesOfTheToolsItDoesNotReadFailWithTheirError) {
    std::ifstream manifest(Folder() + "/refused/manifest.txt");
    int files = 0;
    std::string name;
    for (int error = 0; manifest >> name >> error; ++files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(static_cast<int>(Decode(PsdCodec(), FixtureBytes("refused/" + name)).error), error);
    }
    EXPECT_GE(files, 5);
}

// A picture of `depth` (8 or 24) whose rows have runs, literals and padding.
Image SavedPicture(uint16_t depth, bool grey, int32_t width, std::vector<uint8_t> &rows) {
    Image image;
    image.width = width;
    image.height = 9;
    image.depth = depth;
    image.xDpi = 300;
    image.yDpi = 120;
    if (depth == 8) {
        image.palette = GreyPalette(8);
        if (!grey) {
            for (size_t i = 0; i < 256; ++i) image.palette[i] = RGBQUAD{uint8_t(i * 3), uint8_t(255 - i), uint8_t(i), 255};
        }
    }
    auto stride = static_cast<size_t>(DibStride(image.width, depth));
    rows.assign(stride * static_cast<size_t>(image.height), 0);
    for (int32_t y = 0; y < image.height; ++y) {
        for (size_t i = 0; i < static_cast<size_t>(width) * (depth / 8); ++i) {
            rows[static_cast<size_t>(y) * stride + i] = static_cast<uint8_t>(i < 150 ? y * 20 : i * 7 + y);
        }
    }
    return image;
}

// Saves are read back exactly, with the mode the palette asks for and the resolution,
// and go to written/ (with their pixels) for the tools to read.
TEST(PsdCodec, SavesGreyIndexedAndRgbAndReadsThemBack) {
    const struct {
        uint16_t depth;
        bool grey;
        uint16_t mode;
        const char *name;
    } cases[] = {{8, true, 1, "grey"}, {8, false, 2, "indexed"}, {24, false, 3, "rgb"}};
    for (const auto &c : cases) {
        for (int32_t width : {1, 37, 300}) {
            std::string name = std::string(c.name) + "-w" + std::to_string(width) + ".psd";
            SCOPED_TRACE(name);
            std::vector<uint8_t> rows;
            Image image = SavedPicture(c.depth, c.grey, width, rows);
            Error error = Error::Internal;
            std::vector<uint8_t> file = Encode(PsdCodec(), image, rows, &error);
            ASSERT_EQ(error, Error::None);
            ASSERT_GE(file.size(), 26u);
            EXPECT_EQ(file[24] << 8 | file[25], c.mode);
            Decoded back = Decode(PsdCodec(), file);
            ASSERT_EQ(back.error, Error::None);
            EXPECT_EQ(back.image.depth, c.depth);
            EXPECT_EQ(back.image.xDpi, 300u);
            EXPECT_EQ(back.image.yDpi, 120u);
            EXPECT_EQ(back.image.palette.size(), image.palette.size());
            EXPECT_EQ(MaxChannelDifference(ToRgba(back.image, back.rows), ToRgba(image, rows)), 0);
            // ImageMagick 6.9.11 refuses indexed files ("improper image header"), its own too.
            LeaveForTheTools(Folder() + "/written", name, file, ToRgba(image, rows),
                             c.mode == 2 ? "rgba Pillow psd-tools" : "rgba");
        }
    }
}

TEST(PsdCodec, RefusesWhatItsHeaderCannotHold) {
    std::vector<uint8_t> rows;
    Image image = SavedPicture(24, false, 30001, rows);
    Error error = Error::None;
    EXPECT_TRUE(Encode(PsdCodec(), image, rows, &error).empty());
    EXPECT_EQ(error, Error::BadDepth);
}

void PutBe(std::vector<uint8_t> &file, size_t at, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) file.at(at + i) = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// Offsets in a file of no layers, as the fixture script builds them.
size_t SectionsEnd(const std::vector<uint8_t> &file) {
    size_t at = 26;
    for (int i = 0; i < 3; ++i) at += 4 + (size_t{file.at(at)} << 24 | file.at(at + 1) << 16 | file.at(at + 2) << 8 |
                                          file.at(at + 3));
    return at;
}

// Each case changes a good file one way; the read must fail with the code given.
TEST(PsdCodec, HostileHeadersLengthsAndRowsFailCleanly) {
    using Edit = std::function<void(std::vector<uint8_t> &)>;
    const struct {
        const char *what;
        const char *base;
        Edit edit;
        Error error;
    } cases[] = {
        {"another signature", "built-cmyk16.psd", [](auto &f) { f[3] = 'T'; }, Error::NotRecognised},
        {"version 3", "built-cmyk16.psd", [](auto &f) { PutBe(f, 4, 3, 2); }, Error::NotRecognised},
        {"PSB", "built-cmyk16.psd", [](auto &f) { PutBe(f, 4, 2, 2); }, Error::Unsupported},
        {"no channels", "built-cmyk16.psd", [](auto &f) { PutBe(f, 12, 0, 2); }, Error::Corrupt},
        {"57 channels", "built-cmyk16.psd", [](auto &f) { PutBe(f, 12, 57, 2); }, Error::Corrupt},
        {"CMYK of three channels", "built-cmyk16.psd", [](auto &f) { PutBe(f, 12, 3, 2); }, Error::Corrupt},
        {"height 0", "built-cmyk16.psd", [](auto &f) { PutBe(f, 14, 0, 4); }, Error::Corrupt},
        {"width 30001", "built-cmyk16.psd", [](auto &f) { PutBe(f, 18, 30001, 4); }, Error::Corrupt},
        {"30000 x 30000 in a small file", "built-cmyk16.psd",
         [](auto &f) { PutBe(f, 14, 30000, 4), PutBe(f, 18, 30000, 4); }, Error::Corrupt},
        {"4 bits", "built-cmyk16.psd", [](auto &f) { PutBe(f, 22, 4, 2); }, Error::Corrupt},
        {"32-bit samples", "built-cmyk16.psd", [](auto &f) { PutBe(f, 22, 32, 2); }, Error::Unsupported},
        {"1-bit CMYK", "built-cmyk16.psd", [](auto &f) { PutBe(f, 22, 1, 2); }, Error::Corrupt},
        {"16-bit bitmap", "built-bitmap.psd", [](auto &f) { PutBe(f, 22, 16, 2); }, Error::Corrupt},
        {"psd-tools' bitmap cut", "pt-bitmap-raw.psd", [](auto &f) { f.resize(f.size() - 1); }, Error::Corrupt},
        {"psd-tools' bitmap, an empty first piece", "pt-bitmap.psd",
         [](auto &f) { PutBe(f, SectionsEnd(f) + 2, 0, 2); }, Error::Corrupt},
        {"duotone", "built-cmyk16.psd", [](auto &f) { PutBe(f, 24, 8, 2); }, Error::Unsupported},
        {"Lab", "built-cmyk16.psd", [](auto &f) { PutBe(f, 24, 9, 2); }, Error::Unsupported},
        {"multichannel", "built-cmyk16.psd", [](auto &f) { PutBe(f, 24, 7, 2); }, Error::Unsupported},
        {"mode 5", "built-cmyk16.psd", [](auto &f) { PutBe(f, 24, 5, 2); }, Error::Corrupt},
        {"indexed without its colours", "built-cmyk16.psd", [](auto &f) { PutBe(f, 24, 2, 2), PutBe(f, 22, 8, 2); },
         Error::Corrupt},
        {"colour data past the end", "built-cmyk16.psd", [](auto &f) { PutBe(f, 26, 0xFFFFFFF0, 4); },
         Error::Corrupt},
        {"resources past the end", "built-cmyk16.psd", [](auto &f) { PutBe(f, 30, 0xFFFFFFFF, 4); },
         Error::Corrupt},
        {"layers past the end", "built-cmyk16.psd", [](auto &f) { PutBe(f, 34, 0x7FFFFFFF, 4); }, Error::Corrupt},
        {"ZIP-coded", "built-cmyk16.psd", [](auto &f) { PutBe(f, SectionsEnd(f), 2, 2); }, Error::Unsupported},
        {"compression 4", "built-cmyk16.psd", [](auto &f) { PutBe(f, SectionsEnd(f), 4, 2); }, Error::Corrupt},
        {"raw rows cut", "built-cmyk16.psd", [](auto &f) { f.resize(f.size() - 1); }, Error::Corrupt},
        {"row table cut", "built-cmyk16-rle.psd", [](auto &f) { f.resize(SectionsEnd(f) + 2 + 21 * 4 * 2 - 3); },
         Error::Corrupt},
        {"a row longer than the file", "built-cmyk16-rle.psd",
         [](auto &f) { PutBe(f, SectionsEnd(f) + 2, 0xFFFF, 2); }, Error::Corrupt},
        {"an empty coded row", "built-cmyk16-rle.psd", [](auto &f) { PutBe(f, SectionsEnd(f) + 2, 0, 2); },
         Error::Corrupt},
        {"a run past the row", "built-bitmap-rle.psd", [](auto &f) { f[SectionsEnd(f) + 2 + 21 * 2] = 0x81; },
         Error::Corrupt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = FixtureBytes(c.base);
        ASSERT_EQ(Decode(PsdCodec(), file).error, Error::None);
        c.edit(file);
        EXPECT_EQ(Decode(PsdCodec(), file).error, c.error);
    }
}

// A picture too large for a 32-bit process with every length in order (the file
// holds its rows in the fewest PackBits bytes) fails for memory, not as a bad file.
TEST(PsdCodec, APictureLargerThanOneBlockFailsForMemory) {
    const uint32_t side = 30000, channels = 3;
    std::vector<uint8_t> file(26 + 12 + 2);
    std::memcpy(file.data(), "8BPS", 4);
    PutBe(file, 4, 1, 2);
    PutBe(file, 12, channels, 2);
    PutBe(file, 14, side, 4);
    PutBe(file, 18, side, 4);
    PutBe(file, 22, 8, 2);
    PutBe(file, 24, 3, 2);
    PutBe(file, 38, 1, 2);
    std::vector<uint8_t> row;
    std::vector<uint8_t> zeros(side, 0);
    PackBits(zeros.data(), zeros.size(), row);
    for (uint32_t i = 0; i < side * channels; ++i) {
        file.push_back(static_cast<uint8_t>(row.size() >> 8));
        file.push_back(static_cast<uint8_t>(row.size()));
    }
    for (uint32_t i = 0; i < side * channels; ++i) file.insert(file.end(), row.begin(), row.end());
    EXPECT_EQ(ReadHeader(PsdCodec(), file).error, Error::NoMemory);
}

}  // namespace
}  // namespace vyk::testing
