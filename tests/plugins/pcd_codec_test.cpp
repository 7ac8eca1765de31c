// The Photo CD codec against ImageMagick's Image Pacs and its decoding of each
// resolution, and against the files make_pcd_fixtures.py builds with known 4Base and
// 16Base residuals; the read option's values and how long it holds; Image Pacs cut at
// every resolution's offset and residuals damaged in each way a reader must survive.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "codec_harness.h"
#include "pcd/pcd_codec.h"

namespace vyk::testing {
namespace {

std::string PcdDir() { return FixtureFolder(RowFor("x.pcd")); }
std::vector<uint8_t> PcdFile(const std::string &name) { return ReadBytes(PcdDir() + "/" + name); }

Decoded DecodeAt(const std::vector<uint8_t> &file, int32_t option) {
    PcdCodec codec;
    codec.setReadOption(option);
    return Decode(codec, file);
}

struct Recorded {
    std::string name;
    int tolerance = 0;
    std::vector<int32_t> resolutions;
};

std::vector<Recorded> Manifest() {
    std::ifstream in(PcdDir() + "/manifest.txt");
    std::vector<Recorded> files;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Recorded file;
        fields >> file.name >> file.tolerance;
        for (int32_t resolution = 0; fields >> resolution;) file.resolutions.push_back(resolution);
        files.push_back(file);
    }
    return files;
}

// Each resolution through the read option, exactly as ImageMagick decodes it (the
// plug-in converts PhotoYCC its way), or as the built files' residuals make it.
TEST(PcdFixtures, DecodeEveryResolutionToItsReference) {
    const std::vector<Recorded> files = Manifest();
    ASSERT_GE(files.size(), 7u);
    for (const Recorded &file : files) {
        std::vector<uint8_t> bytes = PcdFile(file.name);
        for (int32_t resolution : file.resolutions) {
            SCOPED_TRACE(file.name + " at " + std::to_string(resolution));
            Decoded decoded = DecodeAt(bytes, resolution);
            ASSERT_EQ(decoded.error, Error::None);
            EXPECT_EQ(decoded.image.depth, 24);
            Rgba expected = LoadRgba(PcdDir() + "/" + file.name + "." + std::to_string(resolution) + ".rgba");
            Rgba got = ToRgba(decoded.image, decoded.rows);
            ASSERT_EQ(got.width, expected.width);
            ASSERT_EQ(got.height, expected.height);
            EXPECT_LE(MaxChannelDifference(got, expected), file.tolerance);
        }
    }
}

// The header gives the size of the resolution the option chose, or of the largest the
// file holds below it; values outside 1 to 5 choose Base.
TEST(PcdReadOption, ChoosesTheResolutionOrTheLargestHeldBelowIt) {
    struct Row {
        const char *file;
        int32_t option;
        int32_t width, height;
    };
    const Row rows[] = {
        {"im-landscape.pcd", 1, 192, 128},   {"im-landscape.pcd", 2, 384, 256},  {"im-landscape.pcd", 3, 768, 512},
        {"im-landscape.pcd", 4, 768, 512},   {"im-landscape.pcd", 5, 768, 512},  {"im-landscape.pcd", 0, 768, 512},
        {"im-landscape.pcd", 6, 768, 512},   {"im-landscape.pcd", -1, 768, 512}, {"im-portrait.pcd", 2, 256, 384},
        {"mk-rotation-3.pcd", 1, 128, 192},  {"mk-rotation-2.pcd", 1, 192, 128}, {"mk-4base.pcd", 4, 1536, 1024},
        {"mk-4base.pcd", 5, 1536, 1024},     {"mk-16base.pcd", 5, 3072, 2048},   {"mk-16base.pcd", 99, 768, 512},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.file) + " with option " + std::to_string(row.option));
        PcdCodec codec;
        EXPECT_EQ(codec.setReadOption(row.option), 1);
        Header header = ReadHeader(codec, PcdFile(row.file));
        ASSERT_EQ(header.error, Error::None);
        EXPECT_EQ(header.image.width, row.width);
        EXPECT_EQ(header.image.height, row.height);
    }
}

TEST(PcdReadOption, HoldsForEveryReadUntilSetAgain) {
    PcdCodec codec;
    std::vector<uint8_t> file = PcdFile("mk-16base.pcd");
    codec.setReadOption(1);
    EXPECT_EQ(ReadHeader(codec, file).image.width, 192);
    EXPECT_EQ(Decode(codec, file).image.width, 192);
    EXPECT_EQ(ReadHeader(codec, PcdFile("im-landscape.pcd")).image.width, 192);
    codec.setReadOption(4);
    EXPECT_EQ(Decode(codec, file).image.width, 1536);
    codec.setReadOption(0);
    EXPECT_EQ(ReadHeader(codec, file).image.width, 768);
}

// A picture cut at, just before and just after the sector each part of it starts at
// (the stored resolutions, the 4Base and 16Base tables and residuals): a resolution
// that needs what was cut fails as Corrupt, one that does not reads as the whole
// file does.
TEST(PcdHostile, CutAtEveryResolutionsOffset) {
    const std::vector<uint8_t> file = PcdFile("mk-16base.pcd");
    const size_t sector = 0x800;
    std::vector<size_t> cuts = {0x807, 0xE02, 0xE03};
    for (size_t at : {4u, 23u, 96u, 384u, 388u, 389u, 390u}) {
        for (long delta : {-1L, 0L, 1L, 100L}) cuts.push_back(at * sector + static_cast<size_t>(delta));
    }
    // The 16Base tables and residuals: the last few sectors.
    for (size_t back = 1; back <= 4; ++back) {
        cuts.push_back(file.size() - back * sector);
        cuts.push_back(file.size() - back * sector + 700);
    }
    cuts.push_back(file.size() - 1);
    for (int32_t option = 1; option <= 5; ++option) {
        Decoded whole = DecodeAt(file, option);
        ASSERT_EQ(whole.error, Error::None);
        for (size_t length : cuts) {
            SCOPED_TRACE("option " + std::to_string(option) + ", cut to " + std::to_string(length));
            std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
            Decoded decoded = DecodeAt(cut, option);
            if (decoded.error == Error::None) {
                EXPECT_EQ(decoded.rows, whole.rows);
            } else {
                EXPECT_EQ(decoded.error, Error::Corrupt);
            }
        }
    }
}

// mk-4base.pcd's single code table lies at sector 388 (a count byte, then length - 1,
// the 16-bit code and the residual of each entry) and its rows from sector 389 on,
// the first opened by the sync FF FF FE and the header 00 00 (plane 0, row 0).
TEST(PcdHostile, DamagedResidualsFailAsCorrupt) {
    const std::vector<uint8_t> good = PcdFile("mk-4base.pcd");
    const size_t table = 388 * 0x800, rows = 389 * 0x800;
    struct Row {
        const char *name;
        size_t at;
        std::vector<uint8_t> bytes;
        size_t repeat;  // the bytes written this many times from `at` (0: to the end)
    };
    const Row cases[] = {
        {"a code longer than 16 bits", table + 1, {16}, 1},
        {"codes the table lacks (one entry left)", table, {0}, 1},
        {"a row past the picture", rows + 3, {0x08, 0x02}, 1},
        {"a row of plane 1", rows + 3, {0x40, 0x00}, 1},
        {"no sync where the rows begin", rows, {0x00}, 4096},
        {"no end: ones to the end of the file", rows + 5, {0xFF}, 0},
        {"no end: zeros to the end of the file", rows + 5, {0x00}, 0},
        {"a sync inside a row's codes, naming no row", rows + 100, {0xFF, 0xFF, 0xFE, 0x7F, 0xFF}, 1},
    };
    for (const Row &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = good;
        size_t times = c.repeat != 0 ? c.repeat : (file.size() - c.at) / c.bytes.size();
        for (size_t i = 0; i < times; ++i) {
            std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(c.at + i * c.bytes.size()));
        }
        EXPECT_EQ(DecodeAt(file, 4).error, Error::Corrupt);
        // Base and below do not need the residuals.
        EXPECT_EQ(DecodeAt(file, 3).error, Error::None);
    }
}

TEST(PcdHostile, OtherFilesAreRefused) {
    std::vector<uint8_t> overview = PcdFile("im-landscape.pcd");
    std::copy_n("PCD_OPA", 7, overview.begin());
    EXPECT_EQ(DecodeAt(overview, 3).error, Error::Unsupported);
    std::vector<uint8_t> unsigned_ = PcdFile("im-landscape.pcd");
    unsigned_[0x800] = 'X';
    EXPECT_EQ(DecodeAt(unsigned_, 3).error, Error::NotRecognised);
    EXPECT_EQ(DecodeAt(std::vector<uint8_t>(0x806, 0xFF), 3).error, Error::NotRecognised);
}

}  // namespace
}  // namespace vyk::testing
