// The TIFF and GIF codecs natively (under the sanitizers) and in the Windows build:
// every page of the files other tools wrote against ImageMagick's decoding, saves at
// every depth and compression read back (and left in written-tifgif/ for the tools to
// check), pages appended one by one, the fax rules of the subformat and the options,
// and cut or damaged files failing cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "codec_harness.h"
#include "gif/gif_codec.h"
#include "tif/tif_codec.h"
#include "vyk_plugin.h"

namespace vyk::testing {
namespace {

std::string Folder() { return FixtureDir() + "-tifgif"; }

struct PagedFixture {
    std::string name;
    int tolerance = 0;
    int pages = 1;
};

std::vector<PagedFixture> PagedFixtures(const std::string &extension) {
    std::ifstream in(Folder() + "/manifest.txt");
    std::vector<PagedFixture> fixtures;
    for (PagedFixture f; in >> f.name >> f.tolerance >> f.pages;) {
        if (f.name.substr(f.name.rfind('.') + 1) == extension) fixtures.push_back(f);
    }
    EXPECT_FALSE(fixtures.empty()) << "no fixtures in " << Folder() << " (run make_tif_gif_fixtures.py)";
    return fixtures;
}

// A DIB of every depth the plug-ins save, with a palette that is not the grey ramp.
Image TestImage(uint16_t depth, int32_t width = 29, int32_t height = 11) {
    Image image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.xDpi = 150;
    image.yDpi = 300;
    image.alpha = depth == 32;
    if (depth <= 8) {
        for (uint32_t i = 0; i < (1u << depth); ++i) {
            image.palette.push_back(RGBQUAD{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i),
                                            static_cast<uint8_t>(i * 11), 255});
        }
    }
    if (depth == 1) image.palette = {RGBQUAD{0, 0, 0, 255}, RGBQUAD{255, 255, 255, 255}};
    return image;
}

std::vector<uint8_t> TestRows(const Image &image, int seed = 0) {
    auto stride = static_cast<size_t>(DibStride(image.width, image.depth));
    std::vector<uint8_t> rows(stride * static_cast<size_t>(image.height), 0);
    size_t used = (static_cast<size_t>(image.width) * image.depth + 7) / 8;
    for (int32_t y = 0; y < image.height; ++y) {
        for (size_t i = 0; i < used; ++i) rows[y * stride + i] = static_cast<uint8_t>(i * 13 + y * 7 + seed * 31);
        // The pad bits of the last byte of a row are not pixels.
        if ((image.width * image.depth) % 8 != 0) {
            unsigned keep = (image.width * image.depth) % 8;
            rows[y * stride + used - 1] &= static_cast<uint8_t>(0xFF00 >> keep);
        }
        if (image.depth == 32) {
            for (int32_t x = 0; x < image.width; ++x) rows[y * stride + 4 * x + 3] = static_cast<uint8_t>(40 + x * 7);
        }
    }
    return rows;
}

// Every page of the fixtures of `extension` against ImageMagick's decoding, as 32-bit
// rows (where both see a transparent pixel, only its alpha counts), and the page after
// the last refused.
void CompareEveryPage(const Codec &codec, const std::string &extension) {
    for (const PagedFixture &fixture : PagedFixtures(extension)) {
        std::vector<uint8_t> file = ReadBytes(Folder() + "/" + fixture.name);
        MemorySource source(file);
        int32_t count = 0;
        ASSERT_EQ(CountPages(codec, source, count), Error::None) << fixture.name;
        EXPECT_EQ(count, fixture.pages) << fixture.name;
        for (int page = 0; page < fixture.pages; ++page) {
            SCOPED_TRACE(fixture.name + " page " + std::to_string(page));
            Decoded decoded = Decode(codec, file, RowLayout::Bgra, page);
            ASSERT_EQ(decoded.error, Error::None);
            Image bgra;
            bgra.width = decoded.image.width;
            bgra.height = decoded.image.height;
            bgra.depth = 32;
            bgra.alpha = true;
            Rgba expected = LoadRgba(Folder() + "/" + fixture.name + "." + std::to_string(page) + ".rgba");
            Rgba got = ToRgba(bgra, decoded.rows);
            for (size_t i = 0; expected.pixels.size() == got.pixels.size() && i < got.pixels.size(); i += 4) {
                if (expected.pixels[i + 3] == 0 && got.pixels[i + 3] == 0) {
                    std::copy(expected.pixels.begin() + i, expected.pixels.begin() + i + 3, got.pixels.begin() + i);
                }
            }
            EXPECT_LE(MaxChannelDifference(got, expected), fixture.tolerance);
        }
        EXPECT_EQ(Decode(codec, file, RowLayout::Dib, fixture.pages).error, Error::BadArgument) << fixture.name;
    }
}

TEST(TifCodec, EveryPageOfOtherToolsFilesMatchesImageMagick) { CompareEveryPage(TifCodec(), "tif"); }

TEST(TifCodec, DepthsAndVariantsOfWhatItReads) {
    const struct {
        const char *name;
        uint16_t depth;
        int32_t subformat;
    } cases[] = {
        {"im-grey1.tif", 1, 0},        {"im-grey2.tif", 4, 0},          {"im-grey4.tif", 4, 0},
        {"im-grey16.tif", 8, 0},       {"im-palette4.tif", 4, 0},       {"im-palette8.tif", 8, 0},
        {"im-rgb16.tif", 24, 0},       {"im-rgba.tif", 32, 0},          {"im-grey-alpha.tif", 32, 0},
        {"im-cmyk.tif", 24, 0},        {"tiffcp-g4.tif", 1, VYK_TIFF_G4}, {"tiffcp-g3.tif", 1, VYK_TIFF_G3},
        {"tiffcp-g3-2d.tif", 1, VYK_TIFF_CCITT_2D}, {"im-rgb-lzw.tif", 24, 0},
    };
    TifCodec codec;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = ReadBytes(Folder() + "/" + c.name);
        MemorySource source(file);
        Reader in(source);
        std::unique_ptr<Decoder> decoder;
        ASSERT_EQ(OpenImage(codec, in, 0, decoder), Error::None);
        EXPECT_EQ(decoder->image.depth, c.depth);
        EXPECT_EQ(decoder->subformat, c.subformat);
    }
}

struct CompressionCase {
    int32_t code;
    const char *name;
};
constexpr CompressionCase kCompressions[] = {{VYK_TIFF_NONE, "none"},      {VYK_TIFF_PACKBITS, "packbits"},
                                             {VYK_TIFF_LZW, "lzw"},        {VYK_TIFF_CCITT_2D, "2d"},
                                             {VYK_TIFF_HUFFMAN, "huffman"}, {VYK_TIFF_G3, "g3"},
                                             {VYK_TIFF_G4, "g4"}};

TEST(TifCodec, EveryDepthAndCompressionRoundTrips) {
    for (const CompressionCase &compression : kCompressions) {
        bool fax = compression.code == VYK_TIFF_CCITT_2D || compression.code == VYK_TIFF_HUFFMAN ||
                   compression.code == VYK_TIFF_G3 || compression.code == VYK_TIFF_G4;
        for (uint16_t depth : {1, 4, 8, 24, 32}) {
            SCOPED_TRACE(std::string(compression.name) + " at " + std::to_string(depth));
            TifCodec codec;
            ASSERT_EQ(codec.setSaveOption(compression.code), 1);
            Image image = TestImage(depth);
            std::vector<uint8_t> rows = TestRows(image);
            Error error = Error::None;
            std::vector<uint8_t> file = Encode(codec, image, rows, &error);
            if (fax && depth != 1) {
                EXPECT_EQ(error, Error::BadDepth);
                continue;
            }
            ASSERT_EQ(error, Error::None);
            Decoded decoded = Decode(codec, file);
            ASSERT_EQ(decoded.error, Error::None);
            EXPECT_EQ(decoded.image.depth, depth);
            EXPECT_EQ(decoded.image.xDpi, 150u);
            EXPECT_EQ(decoded.image.yDpi, 300u);
            EXPECT_EQ(MaxChannelDifference(ToRgba(decoded.image, decoded.rows), ToRgba(image, rows)), 0);
            EXPECT_EQ(decoded.rows, rows);
            WriteBytes(Folder() + "/written-tifgif/" + compression.name + "-" + std::to_string(depth) + ".tif", file);
            SaveRgba(Folder() + "/written-tifgif/" + compression.name + "-" + std::to_string(depth) + ".tif.rgba",
                     ToRgba(image, rows));
        }
    }
}

// The compression a save uses: the fax subformat, then the option, then the settings.
TEST(TifCodec, SubformatOptionAndSettingsChooseTheCompression) {
    struct FixedSettings final : Settings {
        int32_t value;
        explicit FixedSettings(int32_t v) : value(v) {}
        int32_t integer(const char *section, const char *key, int32_t fallback) const override {
            return std::string(section) == "TIFF" && std::string(key) == "CompressType" ? value : fallback;
        }
    };
    auto savedVariant = [](TifCodec &codec) {
        Image image = TestImage(1);
        std::vector<uint8_t> file = Encode(codec, image, TestRows(image));
        MemorySource source(file);
        Reader in(source);
        std::unique_ptr<Decoder> decoder;
        EXPECT_EQ(OpenImage(codec, in, 0, decoder), Error::None);
        return decoder ? decoder->subformat : -1;
    };
    TifCodec codec;
    EXPECT_EQ(savedVariant(codec), 0);
    codec.useSettings(FixedSettings(VYK_TIFF_G3));
    EXPECT_EQ(savedVariant(codec), VYK_TIFF_G3);
    codec.useSettings(FixedSettings(12345));  // not a code: none
    EXPECT_EQ(savedVariant(codec), 0);
    EXPECT_EQ(codec.setSaveOption(12345), 0);
    EXPECT_EQ(codec.setSaveOption(VYK_TIFF_HUFFMAN), 1);
    codec.useSettings(FixedSettings(VYK_TIFF_G3));
    EXPECT_EQ(savedVariant(codec), VYK_TIFF_HUFFMAN);
    const std::pair<int32_t, int32_t> subformats[] = {
        {0x0005, VYK_TIFF_G4}, {0x0007, VYK_TIFF_HUFFMAN}, {0x0011, VYK_TIFF_CCITT_2D}, {0x0008, VYK_TIFF_G3},
        {0x0009, VYK_TIFF_G4}, {0x000A, VYK_TIFF_G4}, {0x0100, 0}, {0, 0}};
    for (const auto &[code, variant] : subformats) {
        SCOPED_TRACE(code);
        EXPECT_EQ(codec.setSubformat(code), 1);
        EXPECT_EQ(codec.subformat(), variant);
        EXPECT_EQ(savedVariant(codec), variant != 0 ? variant : VYK_TIFF_HUFFMAN);
    }
    codec.setSubformat(0x0005);
    Image colour = TestImage(24);
    Error error = Error::None;
    Encode(codec, colour, TestRows(colour), &error);
    EXPECT_EQ(error, Error::BadDepth);
}

// Rows that fail after `good` of them, as a host's block that ends too early.
class FailingRows final : public RowSource {
  public:
    FailingRows(RowSource &rows, int32_t good) : rows_(rows), good_(good) {}
    Error get(int32_t row, uint8_t *out) override { return row < good_ ? rows_.get(row, out) : Error::BadBuffer; }

  private:
    RowSource &rows_;
    int32_t good_;
};

Error Append(const Codec &codec, std::vector<uint8_t> &file, const Image &image, const std::vector<uint8_t> &rows,
             int32_t goodRows = INT32_MAX) {
    MemoryFile pages(file);
    BlockSource source(image, false, rows.data(), rows.size(), 0);
    FailingRows failing(source, goodRows);
    Progress progress(nullptr);
    return AppendPage(codec, pages, image, failing, progress);
}

TEST(TifCodec, PagesAppendedOneByOneAndAFailedAppendChangesNothing) {
    TifCodec codec;
    std::vector<uint8_t> file;
    std::vector<std::pair<Image, std::vector<uint8_t>>> pages;
    const std::pair<uint16_t, int32_t> kinds[] = {{1, VYK_TIFF_G4}, {8, VYK_TIFF_LZW}, {24, VYK_TIFF_NONE},
                                                  {32, VYK_TIFF_PACKBITS}, {4, VYK_TIFF_LZW}};
    for (const auto &[depth, compression] : kinds) {
        codec.setSaveOption(compression);
        Image image = TestImage(depth, 20 + depth, 9 + depth % 5);
        pages.emplace_back(image, TestRows(image, depth));
        ASSERT_EQ(Append(codec, file, image, pages.back().second), Error::None);

        std::vector<uint8_t> before = file;
        EXPECT_EQ(Append(codec, file, image, pages.back().second, 3), Error::BadBuffer);
        EXPECT_EQ(file, before);
    }
    MemorySource source(file);
    int32_t count = 0;
    ASSERT_EQ(CountPages(codec, source, count), Error::None);
    ASSERT_EQ(count, 5);
    for (int32_t page = 0; page < count; ++page) {
        SCOPED_TRACE(page);
        Decoded decoded = Decode(codec, file, RowLayout::Dib, page);
        ASSERT_EQ(decoded.error, Error::None);
        EXPECT_EQ(decoded.rows, pages[static_cast<size_t>(page)].second);
    }
    WriteBytes(Folder() + "/written-tifgif/appended-pages.tif", file);

    std::vector<uint8_t> notTiff(100, 'x');
    Image image = TestImage(8);
    EXPECT_EQ(Append(codec, notTiff, image, TestRows(image)), Error::NotRecognised);
    EXPECT_EQ(notTiff, std::vector<uint8_t>(100, 'x'));
}

TEST(TifCodec, CutAndDamagedFilesFailCleanly) {
    TifCodec codec;
    for (const PagedFixture &fixture : PagedFixtures("tif")) {
        SCOPED_TRACE(fixture.name);
        std::vector<uint8_t> file = ReadBytes(Folder() + "/" + fixture.name);
        Decoded whole = Decode(codec, file);
        // A cut file fails, unless what page 0 needs is all still there.
        for (size_t length : {size_t{0}, size_t{4}, size_t{8}, file.size() / 4, file.size() / 2, file.size() - 1}) {
            std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
            Decoded decoded = Decode(codec, cut);
            if (decoded.error == Error::None) {
                EXPECT_GT(length, 8u);
                EXPECT_EQ(decoded.rows, whole.rows) << length;
            }
        }
        for (size_t at = 0; at < file.size(); at += 1 + file.size() / 97) {
            std::vector<uint8_t> damaged = file;
            damaged[at] ^= 0xA5;
            for (int page = 0; page < fixture.pages; ++page) Decode(codec, damaged, RowLayout::Dib, page);
        }
    }
}

TEST(GifCodec, EveryFrameOfOtherToolsFilesMatchesImageMagick) {
    GifCodec codec;
    CompareEveryPage(codec, "gif");
    std::vector<uint8_t> interlaced = ReadBytes(Folder() + "/im-interlaced.gif");
    MemorySource source(interlaced);
    Reader in(source);
    std::unique_ptr<Decoder> decoder;
    ASSERT_EQ(OpenImage(codec, in, 0, decoder), Error::None);
    EXPECT_EQ(decoder->subformat, VYK_GIF_INTERLACED);
    EXPECT_EQ(decoder->image.depth, 4);
}

TEST(GifCodec, SavesAndAnimationsBuiltPageByPageReadBack) {
    GifCodec codec;
    std::vector<uint8_t> animation;
    std::vector<std::vector<uint8_t>> pages;
    for (uint16_t depth : {1, 4, 8}) {
        Image image = TestImage(depth, 17 + depth, 5 + depth);
        std::vector<uint8_t> rows = TestRows(image, depth);
        std::vector<uint8_t> still = Encode(codec, image, rows);
        Decoded decoded = Decode(codec, still);
        ASSERT_EQ(decoded.error, Error::None) << depth;
        EXPECT_EQ(decoded.image.depth, depth);
        EXPECT_EQ(decoded.rows, rows);
        WriteBytes(Folder() + "/written-tifgif/still-" + std::to_string(depth) + ".gif", still);
        SaveRgba(Folder() + "/written-tifgif/still-" + std::to_string(depth) + ".gif.rgba", ToRgba(image, rows));

        ASSERT_EQ(Append(codec, animation, image, rows), Error::None) << depth;
        std::vector<uint8_t> before = animation;
        EXPECT_EQ(Append(codec, animation, image, rows, 2), Error::BadBuffer);
        EXPECT_EQ(animation, before);
        pages.push_back(rows);
    }
    MemorySource source(animation);
    int32_t count = 0;
    ASSERT_EQ(CountPages(codec, source, count), Error::None);
    ASSERT_EQ(count, 3);
    for (int32_t page = 0; page < 3; ++page) {
        Decoded decoded = Decode(codec, animation, RowLayout::Dib, page);
        ASSERT_EQ(decoded.error, Error::None) << page;
        EXPECT_EQ(decoded.rows, pages[static_cast<size_t>(page)]) << page;
    }
    EXPECT_EQ(Le16(animation.data() + 6), 25);  // the screen grew to the largest page
    WriteBytes(Folder() + "/written-tifgif/animation.gif", animation);
    Image colour = TestImage(24);
    Error error = Error::None;
    Encode(codec, colour, TestRows(colour), &error);
    EXPECT_EQ(error, Error::BadDepth);
}

TEST(GifCodec, CutAndDamagedFilesFailCleanly) {
    GifCodec codec;
    for (const PagedFixture &fixture : PagedFixtures("gif")) {
        SCOPED_TRACE(fixture.name);
        std::vector<uint8_t> file = ReadBytes(Folder() + "/" + fixture.name);
        for (size_t length : {size_t{0}, size_t{6}, size_t{13}, file.size() / 2}) {
            std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
            Decoded decoded = Decode(codec, cut, RowLayout::Dib, fixture.pages - 1);
            EXPECT_NE(decoded.error, Error::None) << length;
        }
        for (size_t at = 0; at < file.size(); at += 1 + file.size() / 97) {
            std::vector<uint8_t> damaged = file;
            damaged[at] ^= 0xA5;
            for (int page = 0; page < fixture.pages; ++page) Decode(codec, damaged, RowLayout::Dib, page);
            Image image = TestImage(8);
            Append(codec, damaged, image, TestRows(image));
        }
    }
}

}  // namespace
}  // namespace vyk::testing
