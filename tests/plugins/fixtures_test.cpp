// The codecs against files other tools wrote (and files built byte by byte for the
// variants no tool writes): the pixels must be those the writing tool decodes, the
// depth the one the plug-in conventions give, and any truncation must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>

#include "codec_harness.h"

namespace vyk::testing {
namespace {

TEST(Fixtures, DecodeToThePixelsTheirWriterDecodes) {
    for (const Fixture &fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        ExpectReadAsItsRgba(*CodecFor(fixture.name), FixtureDir() + "/" + fixture.name, fixture.tolerance);
    }
}

TEST(Fixtures, ComeAtTheSmallestDepthThatHoldsThem) {
    struct Row {
        const char *name;
        uint16_t depth;
        bool alpha;
    };
    const Row rows[] = {
        {"im-1.bmp", 1, false},         {"im-4.bmp", 4, false},
        {"im-8-rle.bmp", 8, false},     {"mk-2bit.bmp", 4, false},
        {"im-16-565.bmp", 16, false},   {"im-16-555.bmp", 24, false},
        {"im-32-argb.bmp", 32, true},   {"pil-32.bmp", 32, true},
        {"mk-32-gdi.bmp", 24, false},   {"mk-bitfields-32-no-alpha.bmp", 24, false},
        {"mk-bitfields-101010.bmp", 24, false}, {"mk-alphabitfields-4444.bmp", 32, true},
        {"mk-v5-32-rgba-masks.bmp", 32, true},  {"mk-v5-16-1555.bmp", 32, true},
        {"mk-v4-16-4444.bmp", 32, true},        {"mk-v3-32-2101010.bmp", 32, true},
        {"mk-bitfields-32-111110.bmp", 24, false}, {"mk-bitfields-24.bmp", 24, false},
        {"pil-1.pcx", 1, false},        {"mk-2bit.pcx", 4, false},
        {"mk-3planes.pcx", 4, false},   {"im-32.pcx", 32, true},
        {"im-8-grey.tga", 8, false},    {"mk-16.tga", 24, false},
        {"mk-32-no-alpha-bits.tga", 24, false}, {"im-32.tga", 32, true},
        {"pil-16-grey-alpha-rle.tga", 32, true}, {"mk-16-grey-alpha-rle-top.tga", 32, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Decoded decoded = Decode(*CodecFor(row.name), ReadBytes(FixtureDir() + "/" + row.name));
        ASSERT_EQ(decoded.error, Error::None);
        EXPECT_EQ(decoded.image.depth, row.depth);
        EXPECT_EQ(decoded.image.alpha, row.alpha);
    }
}

TEST(Fixtures, CarryTheResolutionTheirHeaderGives) {
    EXPECT_EQ(Decode(*CodecFor("x.bmp"), ReadBytes(FixtureDir() + "/mk-topdown-8.bmp")).image.xDpi, 72u);
    EXPECT_EQ(Decode(*CodecFor("x.pcx"), ReadBytes(FixtureDir() + "/mk-2bit.pcx")).image.yDpi, 150u);
    EXPECT_EQ(Decode(*CodecFor("x.tga"), ReadBytes(FixtureDir() + "/pil-24.tga")).image.xDpi, 0u);
}

// What a reader needs of a file: all of it but a TGA file's optional footer (26
// bytes) and the end-of-bitmap marker that closes the last row of an RLE BMP file.
size_t BytesTheImageNeeds(const std::string &name, const std::vector<uint8_t> &file) {
    static const char kFooter[] = "TRUEVISION-XFILE.";
    std::string extension = name.substr(name.rfind('.') + 1);
    if (extension == "tga" && file.size() >= 26 && std::memcmp(file.data() + file.size() - 18, kFooter, 18) == 0) {
        return file.size() - 26;
    }
    bool rle = file.size() > 34 && (file[30] == 1 || file[30] == 2) && file[14] != 12;
    return extension == "bmp" && rle ? file.size() - 2 : file.size();
}

TEST(Fixtures, FailCleanlyWhenCutShort) {
    for (const Fixture &fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        std::unique_ptr<Codec> codec = CodecFor(fixture.name);
        std::vector<uint8_t> file = ReadBytes(FixtureDir() + "/" + fixture.name);
        size_t needed = BytesTheImageNeeds(fixture.name, file);
        for (size_t length = 0; length < needed; ++length) {
            std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
            Error error = Decode(*codec, cut).error;
            if (error == Error::None) ADD_FAILURE() << "read succeeded when cut to " << length << " bytes";
        }
    }
}

}  // namespace
}  // namespace vyk::testing
