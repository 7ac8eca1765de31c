// The EPS and DCS codecs: the previews of make_eps_fixtures.py's files against the
// pictures they were made from, and files built here to break the binary header, the
// comment search and the hexadecimal preview, each failing with its own error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "codec_harness.h"
#include "dcs/dcs_codec.h"
#include "eps/eps_codec.h"
#include "vyk_plugin.h"

namespace vyk::testing {
namespace {

using Bytes = std::vector<uint8_t>;

std::string EpsDir() { return FixtureDir() + "/eps"; }

struct EpsFixture {
    std::string name;
    int tolerance = 0;
    int32_t subformat = 0;
};

std::vector<EpsFixture> EpsFixtures() {
    std::ifstream in(EpsDir() + "/manifest.txt");
    std::vector<EpsFixture> fixtures;
    for (EpsFixture f; in >> f.name >> f.tolerance >> f.subformat;) fixtures.push_back(f);
    EXPECT_FALSE(fixtures.empty()) << "no fixtures in " << EpsDir() << " (run make_eps_fixtures.py)";
    return fixtures;
}

TEST(EpsFixtures, ReadAsThePicturesTheirPreviewsWereMadeFrom) {
    for (const EpsFixture &fixture : EpsFixtures()) {
        SCOPED_TRACE(fixture.name);
        std::unique_ptr<Codec> codec = CodecFor(fixture.name);
        std::string path = EpsDir() + "/" + fixture.name;
        EXPECT_EQ(ReadHeader(*codec, ReadBytes(path)).subformat, fixture.subformat);
        ExpectReadAsItsRgba(*codec, path, fixture.tolerance);
    }
}

TEST(EpsFixtures, HexadecimalPreviewsComeAtTheirDepthTwoBitsAsFour) {
    const std::pair<const char *, uint16_t> rows[] = {
        {"mk-epsi-1.eps", 1}, {"mk-epsi-2.eps", 4}, {"mk-epsi-4.eps", 4}, {"mk-epsi-8.eps", 8}, {"im-epsi.eps", 1}};
    for (const auto &[name, depth] : rows) {
        SCOPED_TRACE(name);
        Header header = ReadHeader(*CodecFor(name), ReadBytes(EpsDir() + "/" + name));
        ASSERT_EQ(header.error, Error::None);
        EXPECT_EQ(header.image.depth, depth);
    }
}

// Text to bytes.
Bytes B(const std::string &text) { return Bytes(text.begin(), text.end()); }

const std::string kHead = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 4 2\n%%EndComments\n";
const std::string kBody = "0 0 moveto 4 2 lineto stroke\nshowpage\n%%EOF\n";

// An EPSI file of a 4x2 1-bit preview, with `preview` as everything from %%BeginPreview
// to %%EndPreview.
Bytes Epsi(const std::string &preview) { return B(kHead + preview + kBody); }
const std::string kPreview = "%%BeginPreview: 4 2 1 1\n% A050\n%%EndPreview\n";

// A DOS EPS binary file: the header with the sections' offsets and lengths as given
// (an offset of ~0 puts the section where it lands after the header), then the bytes.
struct Section {
    uint32_t offset;
    uint32_t length;
};
constexpr uint32_t kHere = ~0u;
Bytes Binary(const Bytes &postscript, Section ps, const Bytes &preview, Section wmf, Section tiff) {
    Bytes file(30, 0);
    const uint8_t magic[] = {0xC5, 0xD0, 0xD3, 0xC6};
    std::copy(std::begin(magic), std::end(magic), file.begin());
    if (ps.offset == kHere) ps.offset = 30;
    auto previewAt = static_cast<uint32_t>(30 + postscript.size());
    if (wmf.offset == kHere) wmf.offset = previewAt;
    if (tiff.offset == kHere) tiff.offset = previewAt;
    const uint32_t fields[] = {ps.offset, ps.length, wmf.offset, wmf.length, tiff.offset, tiff.length};
    for (size_t i = 0; i < 6; ++i) PutLe32(file.data() + 4 + 4 * i, fields[i]);
    PutLe16(file.data() + 28, 0xFFFF);
    file.insert(file.end(), postscript.begin(), postscript.end());
    file.insert(file.end(), preview.begin(), preview.end());
    return file;
}
Bytes WithTiff(Section tiff, const Bytes &preview = Bytes(16, 0)) {
    Bytes ps = B(kHead + kBody);
    return Binary(ps, {kHere, static_cast<uint32_t>(ps.size())}, preview, {0, 0}, tiff);
}
Bytes WithMetafile(const Bytes &metafile, const std::string &head = kHead) {
    Bytes ps = B(head + kBody);
    return Binary(ps, {kHere, static_cast<uint32_t>(ps.size())}, metafile,
                  {kHere, static_cast<uint32_t>(metafile.size())}, {0, 0});
}

Bytes Cut(Bytes file, size_t length) {
    file.resize(length);
    return file;
}

struct HostileCase {
    const char *name;
    Bytes file;
    Error expected;
};

TEST(EpsHostile, FilesFailWithTheirError) {
    const std::string padding(kCommentSearchBytes, 'x');
    Bytes ps = B(kHead + kBody);
    auto psLength = static_cast<uint32_t>(ps.size());
    const HostileCase cases[] = {
        {"the preview itself", Epsi(kPreview), Error::None},
        {"a huge line count", Epsi("%%BeginPreview: 4 2 1 2147483647\n% A050\n%%EndPreview\n"), Error::None},
        {"an odd digit after the data, in the rest of its line",
         Epsi("%%BeginPreview: 4 2 1 1\n% A050F\n%%EndPreview\n"), Error::None},
        {"a byte split across two lines", Epsi("%%BeginPreview: 4 2 1 2\n% A\n%050\n%%EndPreview\n"), Error::None},
        {"data lines without digits after the data",
         Epsi("%%BeginPreview: 4 2 1 1\n% A050\n%  \n%\n\n%%EndPreview\n"), Error::None},
        {"the PostScript past the end, its preview whole", Binary(B(kHead + kPreview + kBody),
         {kHere, static_cast<uint32_t>(kHead.size() + kPreview.size() + kBody.size() + 100)}, {}, {0, 0}, {0, 0}),
         Error::None},
        {"no preview", B(kHead + kBody), Error::NoPreview},
        {"a binary file without any", Binary(ps, {kHere, psLength}, {}, {0, 0}, {0, 0}), Error::NoPreview},
        {"the preview past the comment search", B(kHead + "%" + padding + "\n" + kPreview + kBody), Error::NoPreview},
        {"one endless comment line", B("%!PS-Adobe-3.0 EPSF-3.0\n%" + padding + padding), Error::NoPreview},
        {"cut inside the comments", B("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 4 2\n"), Error::Corrupt},
        {"not PostScript", B("%!PS\n" + kPreview), Error::NotRecognised},
        {"the binary header cut short", Cut(WithTiff({kHere, 16}), 20), Error::Corrupt},
        {"the TIFF past the end", WithTiff({kHere, 17}), Error::Corrupt},
        {"the TIFF's end wrapping 32 bits", WithTiff({0xFFFFFFF0u, 0x20}), Error::Corrupt},
        {"the TIFF inside the header", WithTiff({10, 16}), Error::Corrupt},
        {"the TIFF not a TIFF", WithTiff({kHere, 16}), Error::Corrupt},
        {"the metafile not a metafile", WithMetafile(Bytes(40, 0)), Error::Corrupt},
        {"the PostScript past the end, no preview", Binary(ps, {kHere, psLength + 1}, {}, {0, 0}, {0, 0}),
         Error::Corrupt},
        {"the PostScript past the end, the TIFF too", Binary(ps, {kHere, psLength + 1}, Bytes(16, 0), {0, 0},
         {kHere, 17}), Error::Corrupt},
        {"the PostScript wholly past the end", Binary(ps, {0x7FFFFFFFu, psLength}, {}, {0, 0}, {0, 0}),
         Error::Corrupt},
        {"the PostScript cut inside its preview", Binary(Cut(Epsi(kPreview), kHead.size() + 30),
         {kHere, static_cast<uint32_t>(Epsi(kPreview).size())}, {}, {0, 0}, {0, 0}), Error::Corrupt},
        {"data after the data, on a line of its own", Epsi("%%BeginPreview: 4 2 1 2\n% A050\n% 0\n%%EndPreview\n"),
         Error::Corrupt},
        {"too few digits", Epsi("%%BeginPreview: 4 2 1 1\n% A0\n%%EndPreview\n"), Error::Corrupt},
        {"a data line too many", Epsi("%%BeginPreview: 4 2 1 2\n% A050\n% 00\n%%EndPreview\n"), Error::Corrupt},
        {"no %%EndPreview", B(kHead + "%%BeginPreview: 4 2 1 1\n% A050\n"), Error::Corrupt},
        {"a data line without its %", Epsi("%%BeginPreview: 4 2 1 2\n% A0\n50\n%%EndPreview\n"), Error::Corrupt},
        {"three numbers", Epsi("%%BeginPreview: 4 2 1\n% A050\n%%EndPreview\n"), Error::Corrupt},
        {"no width", Epsi("%%BeginPreview: 0 2 1 1\n%\n%%EndPreview\n"), Error::Corrupt},
        {"a width past 32 bits", Epsi("%%BeginPreview: 4294967300 2 1 1\n% A050\n%%EndPreview\n"), Error::Corrupt},
        {"the largest size, whose digits are not there",
         Epsi("%%BeginPreview: 2147483647 2147483647 8 1\n% A050\n%%EndPreview\n"), Error::Corrupt},
        {"a depth of 3", Epsi("%%BeginPreview: 4 2 3 1\n% A050\n%%EndPreview\n"), Error::Unsupported},
        {"a depth of 16", Epsi("%%BeginPreview: 4 2 16 1\n% A050A050A050A050\n%%EndPreview\n"), Error::Unsupported},
    };
    EpsCodec codec;
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(codec, c.file).error, c.expected);
    }
}

// The metafile preview of mk-wmf.eps (a 37x21 DIB in a frame of that size) rendered
// into the bounding box its PostScript gives, a point a pixel, its larger side at most
// 1024, and into the metafile codec's own box (600x480) without one; the metafile's
// aspect kept inside the box.
TEST(EpsMetafilePreview, RendersIntoTheBoundingBox) {
    Bytes fixture = ReadBytes(EpsDir() + "/mk-wmf.eps");
    ASSERT_GE(fixture.size(), 30u);
    uint32_t offset = Le32(fixture.data() + 12), length = Le32(fixture.data() + 16);
    ASSERT_LE(uint64_t{offset} + length, fixture.size());
    Bytes metafile(fixture.begin() + offset, fixture.begin() + offset + length);
    struct Row {
        const char *boundingBox;
        int32_t width, height;
    };
    const Row rows[] = {{"0 0 37 21", 37, 21}, {"10 -20 84 22", 74, 42}, {"0 0 3700 2100", 1024, 581},
                        {"(atend)", 600, 341}, {"5 5 5 9", 600, 341}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.boundingBox);
        std::string head =
            std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: ") + row.boundingBox + "\n%%EndComments\n";
        Header header = ReadHeader(*CodecFor("x.eps"), WithMetafile(metafile, head));
        ASSERT_EQ(header.error, Error::None);
        EXPECT_EQ(header.subformat, VYK_EPS_WMF_PREVIEW);
        EXPECT_EQ(header.image.width, row.width);
        EXPECT_EQ(header.image.height, row.height);
    }
}

// The preview 1010 / 0101 with 0 white (EPSI's own sense), and the same bits as
// ImageMagick writes them, 1 white.
TEST(EpsHexPreview, ZeroIsWhiteButInImageMagicksFiles) {
    const std::string imageMagick = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (ImageMagick)\n%%EndComments\n";
    for (bool fromImageMagick : {false, true}) {
        SCOPED_TRACE(fromImageMagick ? "ImageMagick" : "EPSI");
        Bytes file = B((fromImageMagick ? imageMagick : kHead) + kPreview + kBody);
        Decoded decoded = Decode(EpsCodec(), file);
        ASSERT_EQ(decoded.error, Error::None);
        Rgba rgba = ToRgba(decoded.image, decoded.rows);
        uint8_t white = 255, black = 0;
        if (fromImageMagick) std::swap(white, black);
        const uint8_t expected[] = {black, white, black, white, white, black, white, black};
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(rgba.pixels[i * 4], expected[i]) << "pixel " << i;
    }
}

// Every cut of an EPSI file from its first byte to the end of its preview fails as a
// cut file; a cut after %%EndPreview reads whole.
TEST(EpsHexPreview, FileCutAnywhereBeforeItsEndFails) {
    Bytes file = ReadBytes(EpsDir() + "/mk-epsi-short-lines.eps");
    std::string text(file.begin(), file.end());
    size_t previewEnd = text.find("%%EndPreview") + std::strlen("%%EndPreview");
    Decoded whole = Decode(EpsCodec(), file);
    ASSERT_EQ(whole.error, Error::None);
    for (size_t length = 0; length < file.size(); ++length) {
        Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        Decoded decoded = Decode(EpsCodec(), cut);
        Error expected = length < 11 ? Error::NotRecognised : length < previewEnd ? Error::Corrupt : Error::None;
        ASSERT_EQ(decoded.error, expected) << "cut to " << length;
        if (expected == Error::None) {
            ASSERT_EQ(decoded.rows, whole.rows) << "cut to " << length;
        }
    }
}

// A DCS file's composite preview is read by the DCS codec alone, and an EPS file by the
// EPS codec alone: a host's probe finds one plug-in for each.
TEST(EpsFamilies, EachCodecTakesOnlyItsOwnFamily) {
    const std::string plates = "%%CyanPlate: (a.C)\n%%MagentaPlate: (a.M)\n%%YellowPlate: (a.Y)\n%%BlackPlate: (a.K)\n";
    const std::string plateFile = "%%PlateFile: (Cyan) EPS Local a.C\n";
    struct Row {
        const char *name;
        Bytes file;
        bool dcs;
    };
    const Row rows[] = {
        {"EPSI", Epsi(kPreview), false},
        {"DCS 1", B("%!PS-Adobe-3.0 EPSF-3.0\n" + plates + "%%EndComments\n" + kPreview + kBody), true},
        {"DCS 2", B("%!PS-Adobe-3.0 EPSF-3.0\n" + plateFile + "%%EndComments\n" + kPreview + kBody), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Decode(EpsCodec(), row.file).error, row.dcs ? Error::NotRecognised : Error::None);
        EXPECT_EQ(Decode(DcsCodec(), row.file).error, row.dcs ? Error::None : Error::NotRecognised);
    }
    // Comments cut short (a binary file whose PostScript runs past its end) may have lost
    // the plates that made the file a DCS one: to the DCS codec it is a damaged file.
    Bytes dcs = ReadBytes(EpsDir() + "/mk-dcs2-epsi.dcs");
    ASSERT_GT(dcs.size(), 40u);
    EXPECT_EQ(Decode(DcsCodec(), Cut(dcs, 40)).error, Error::Corrupt);
}

}  // namespace
}  // namespace vyk::testing
