// The metafile codec beyond what the codec table holds every codec to (both builds: the
// native one under the sanitizers with the portable player, the Win32 one under Wine
// with GDI playing): the fixtures render to the pictures make_wmf_fixtures.py computed,
// the rendering box follows the settings and keeps the picture's aspect, a hostile
// metafile fails in the walk before any player sees it (each one beside the well-formed
// file it was made from, which must open), and what the codec saves carries its
// resolution and is left in written/ for libwmf (check_wmf_written.py).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codec_harness.h"
#include "wmf/wmf_codec.h"
#ifdef _WIN32
#include "support/own_desktop.h"
#endif

namespace vyk::testing {
namespace {

class WmfTest : public ::testing::Test {
  protected:
#ifdef _WIN32
    static void SetUpTestSuite() { davora::testing::UseOwnDesktop(); }  // GDI plays the metafiles
#endif
};

std::string WmfFolder() { return FixtureDir() + "/wmf"; }

// A player that draws nothing and counts its plays: whatever the walk lets through
// reaches it, as it would reach GDI.
class CountingPlayer final : public MetafilePlayer {
  public:
    bool plays(uint16_t /*function*/) const override { return true; }
    Error play(const std::vector<uint8_t> &, const MetafileFrame &, int32_t, int32_t, std::vector<uint8_t> &,
               Progress &) const override {
        ++plays_;
        return Error::None;
    }
    int plays() const { return plays_; }

  private:
    mutable int plays_ = 0;
};

// Settings of the "WMF" section, the keys absent unless given.
class WmfSettings final : public Settings {
  public:
    explicit WmfSettings(std::map<std::string, int32_t> values) : values_(std::move(values)) {}
    int32_t integer(const char *section, const char *key, int32_t fallback) const override {
        auto found = values_.find(key);
        return std::string(section) == "WMF" && found != values_.end() ? found->second : fallback;
    }

  private:
    std::map<std::string, int32_t> values_;
};

using Bytes = std::vector<uint8_t>;

void Append(Bytes &to, const Bytes &bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }
Bytes Words(std::initializer_list<uint16_t> values) {
    Bytes bytes;
    for (uint16_t v : values) Append(bytes, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    return bytes;
}
Bytes Dword(uint32_t v) { return Words({static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16)}); }
Bytes Record(uint16_t function, const Bytes &params) {
    Bytes record = Dword(static_cast<uint32_t>(3 + params.size() / 2));
    Append(record, Words({function}));
    Append(record, params);
    return record;
}

struct Box {
    int16_t left, top, right, bottom;
    uint16_t unitsPerInch;
};
Bytes Placeable(const Box &box) {
    Bytes h = Dword(0x9AC6CDD7);
    Append(h, Words({0, static_cast<uint16_t>(box.left), static_cast<uint16_t>(box.top),
                     static_cast<uint16_t>(box.right), static_cast<uint16_t>(box.bottom), box.unitsPerInch, 0, 0}));
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<uint16_t>(h[i] | h[i + 1] << 8);
    Append(h, Words({checksum}));
    return h;
}

// A metafile of `records` and the end record, with `objects` handles; placeable with
// `box` when given.
Bytes Metafile(const std::vector<Bytes> &records, const Box *box = nullptr, uint16_t objects = 0) {
    Bytes body;
    uint32_t largest = 3;
    for (const Bytes &record : records) {
        Append(body, record);
        largest = std::max<uint32_t>(largest, static_cast<uint32_t>(record.size() / 2));
    }
    Append(body, Record(0, {}));
    Bytes file = box != nullptr ? Placeable(*box) : Bytes{};
    Append(file, Words({1, 9, 0x300}));
    Append(file, Dword(static_cast<uint32_t>((18 + body.size()) / 2)));
    Append(file, Words({objects}));
    Append(file, Dword(largest));
    Append(file, Words({0}));
    Append(file, body);
    return file;
}

Bytes Window(int16_t width, int16_t height) {
    return Record(0x020C, Words({static_cast<uint16_t>(height), static_cast<uint16_t>(width)}));
}

// A DIB: BITMAPINFOHEADER of `width` x `height` at `bits` (clrUsed `used`, biSize
// `size`), a table of `entries` colours and `pixelBytes` of pixels.
Bytes Dib(int32_t width, int32_t height, uint16_t bits, uint32_t used, size_t entries, size_t pixelBytes,
          uint32_t size = 40) {
    Bytes dib = Dword(size);
    Append(dib, Dword(static_cast<uint32_t>(width)));
    Append(dib, Dword(static_cast<uint32_t>(height)));
    Append(dib, Words({1, bits}));
    Append(dib, Dword(0));
    Append(dib, Dword(static_cast<uint32_t>(pixelBytes)));
    Append(dib, Dword(0));
    Append(dib, Dword(0));
    Append(dib, Dword(used));
    Append(dib, Dword(0));
    dib.resize(dib.size() + entries * 4 + pixelBytes, 0x40);
    return dib;
}
Bytes StretchDib(const Bytes &dib, int16_t width, int16_t height) {
    Bytes params = Dword(0x00CC0020);
    auto w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
    Append(params, Words({0, h, w, 0, 0, h, w, 0, 0}));
    Append(params, dib);
    return Record(0x0F43, params);
}

// Field `at` of `file` (a little-endian word or dword) replaced.
Bytes With16(Bytes file, size_t at, uint16_t value) {
    file[at] = static_cast<uint8_t>(value);
    file[at + 1] = static_cast<uint8_t>(value >> 8);
    return file;
}
Bytes With32(Bytes file, size_t at, uint32_t value) {
    file = With16(std::move(file), at, static_cast<uint16_t>(value));
    return With16(std::move(file), at + 2, static_cast<uint16_t>(value >> 16));
}

TEST_F(WmfTest, FixturesRenderAsTheirPicturesAtTheirSize) {
    size_t seen = 0;
    for (const auto &entry : std::filesystem::directory_iterator(WmfFolder())) {
        if (entry.path().extension() != ".wmf") continue;
        ++seen;
        SCOPED_TRACE(entry.path().filename().string());
        Rgba expected = LoadRgba(entry.path().string() + ".rgba");
        WmfCodec codec;
        codec.setRenderBox(expected.width, expected.height);
        Decoded decoded = Decode(codec, ReadBytes(entry.path().string()));
        ASSERT_EQ(decoded.error, Error::None);
        ASSERT_EQ(decoded.image.depth, 24);
        Rgba got = ToRgba(decoded.image, decoded.rows);
        ASSERT_EQ(got.width, expected.width);
        ASSERT_EQ(got.height, expected.height);
        EXPECT_EQ(MaxChannelDifference(got, expected), 0);
    }
    EXPECT_GE(seen, 8u) << "no fixtures in " << WmfFolder();
}

// The box the settings give, and the picture's size in it: a side outside 1..1024 or
// absent is the default's, and the picture is as large as fits with its aspect kept.
TEST_F(WmfTest, RendersAtTheSettingsBoxKeepingTheAspect) {
    struct Case {
        const char *name;
        std::map<std::string, int32_t> settings;
        Box box;
        int32_t width, height;
        uint32_t dpi;
    } cases[] = {
        {"defaults, wide picture", {}, {0, 0, 13, 7, 96}, 600, 323, 4431},
        {"defaults, tall picture", {}, {0, 0, 7, 13, 96}, 258, 480, 3538},
        {"defaults, square, away from the origin", {}, {-500, 200, 500, 1200, 1000}, 480, 480, 480},
        {"stored size", {{"Width", 300}, {"Height", 300}}, {0, 0, 13, 7, 96}, 300, 162, 2215},
        {"smallest box", {{"Width", 1}, {"Height", 1}}, {0, 0, 13, 7, 96}, 1, 1, 7},
        {"largest box", {{"Width", 1024}, {"Height", 1024}}, {0, 0, 2, 1, 1}, 1024, 512, 512},
        {"width 0 and height 1025 are the defaults'", {{"Width", 0}, {"Height", 1025}}, {0, 0, 6, 4, 6}, 600, 400,
         600},
        {"negative sizes are the defaults'", {{"Width", -5}, {"Height", -480}}, {0, 0, 6, 4, 6}, 600, 400, 600},
        {"huge box, thin picture", {}, {0, 0, 32767, 1, 1440}, 600, 1, 26},
        {"widest box the header holds", {}, {-32768, -32768, 32767, 32767, 1}, 480, 480, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingPlayer player;
        WmfCodec codec(player);
        codec.useReadSettings(WmfSettings(c.settings));
        Decoded decoded = Decode(codec, Metafile({}, &c.box));
        ASSERT_EQ(decoded.error, Error::None);
        EXPECT_EQ(decoded.image.width, c.width);
        EXPECT_EQ(decoded.image.height, c.height);
        EXPECT_EQ(decoded.image.xDpi, c.dpi);
        EXPECT_EQ(decoded.image.yDpi, c.dpi);
        EXPECT_EQ(player.plays(), 1);
    }
}

// Without a placeable header the first window extent gives the aspect; without either,
// the records are drawn in pixels of the box.
TEST_F(WmfTest, PlainMetafilesTakeTheFrameFromTheirWindow) {
    CountingPlayer player;
    WmfCodec codec(player);
    Header windowed = ReadHeader(codec, Metafile({Window(100, 200), Window(10, 10)}));
    ASSERT_EQ(windowed.error, Error::None);
    EXPECT_EQ(windowed.image.width, 240);
    EXPECT_EQ(windowed.image.height, 480);
    EXPECT_EQ(windowed.image.xDpi, 0u);
    // A mirrored window (y up, as drawings in such units set it) has the aspect of its size.
    Header mirrored = ReadHeader(codec, Metafile({Window(100, -200)}));
    ASSERT_EQ(mirrored.error, Error::None);
    EXPECT_EQ(mirrored.image.width, 240);
    EXPECT_EQ(mirrored.image.height, 480);
    Header bare = ReadHeader(codec, Metafile({}));
    ASSERT_EQ(bare.error, Error::None);
    EXPECT_EQ(bare.image.width, 600);
    EXPECT_EQ(bare.image.height, 480);
}

// Each hostile metafile beside the well-formed one it was made from: the good one opens,
// the bad one fails with `error`, and neither has reached the player when the bad one
// failed.
TEST_F(WmfTest, HostileMetafilesFailInTheWalkBeforeAnyPlayer) {
    const Box box{0, 0, 40, 30, 96}, narrow{5, 0, 5, 30, 96}, upsideDown{0, 30, 40, 0, 96}, noInch{0, 0, 40, 30, 0};
    const Bytes line = Record(0x0213, Words({5, 5}));
    const Bytes plain = Metafile({line});
    const Bytes placeable = Metafile({line}, &box);
    const size_t firstRecord = 18;  // of the plain file
    auto polygon = [](uint16_t count, size_t points) {
        Bytes params = Words({count});
        params.resize(params.size() + points * 4, 0);
        return Metafile({Record(0x0324, params)});
    };
    auto text = [](uint16_t count, size_t bytes) {
        Bytes params = Words({count});
        params.resize(params.size() + (bytes + 1) / 2 * 2, 'a');
        Append(params, Words({1, 1}));
        return Metafile({Record(0x0521, params)});
    };
    auto extText = [](uint16_t count, uint16_t options, size_t bytes) {
        Bytes params = Words({1, 1, count, options});
        if (options != 0) Append(params, Words({0, 0, 9, 9}));
        params.resize(params.size() + (bytes + 1) / 2 * 2, 'a');
        return Metafile({Record(0x0A32, params)});
    };
    auto polyPolygon = [](uint16_t polygons, uint16_t each, size_t points) {
        Bytes params = Words({polygons});
        for (uint16_t i = 0; i < polygons; ++i) Append(params, Words({each}));
        params.resize(params.size() + points * 4, 0);
        return Metafile({Record(0x0538, params)});
    };
    auto palette = [](uint16_t count, size_t entries) {
        Bytes params = Words({0x300, count});
        params.resize(params.size() + entries * 4, 0);
        return Metafile({Record(0x00F7, params)});
    };
    auto escape = [](uint16_t count, size_t bytes) {
        Bytes params = Words({15, count});
        params.resize(params.size() + (bytes + 1) / 2 * 2, 0);
        return Metafile({Record(0x0626, params)});
    };
    auto font = [](size_t faceBytes, bool ended) {
        Bytes params(18, 0);
        params.resize(18 + faceBytes, 'F');
        if (ended) params.back() = 0;
        if (params.size() % 2 != 0) params.push_back(ended ? 0 : 'F');
        return Metafile({Record(0x02FB, params)});
    };
    auto region = [](uint16_t scans, uint16_t edges, uint16_t closing) {
        Bytes params = Words({0, 6, 0, 0, 0, scans, 0, 0, 0, 0, 0});
        for (uint16_t i = 0; i < scans; ++i) {
            Append(params, Words({edges, 0, 1}));
            for (uint16_t e = 0; e < edges; ++e) Append(params, Words({e}));
            Append(params, Words({closing}));
        }
        return Metafile({Record(0x06FF, params)});
    };
    auto dib = [](const Bytes &bitmap) { return Metafile({StretchDib(bitmap, 4, 2)}); };
    auto select = [](uint16_t index, uint16_t objects) {
        return Metafile({Record(0x02FC, Words({0, 0, 0, 0})), Record(0x012D, Words({index}))}, nullptr, objects);
    };
    auto bitmap16 = [](uint16_t widthBytes, size_t bytes) {
        Bytes params = Dword(0x00CC0020);
        Append(params, Words({0, 0, 2, 8, 0, 0}));           // source, size, destination
        Append(params, Words({0, 8, 2, widthBytes, 0x0101, 0, 0}));  // BITMAP16: 8 x 2, 1 plane, 1 bit
        params.resize(params.size() + bytes, 0);
        return Metafile({Record(0x0922, params)});
    };
    struct Case {
        const char *name;
        Bytes good, bad;
        Error error;
    } cases[] = {
        {"record of size 0", plain, With32(plain, firstRecord, 0), Error::Corrupt},
        {"record of size 2", plain, With32(plain, firstRecord, 2), Error::Corrupt},
        {"record past the end of the file", plain, With32(plain, firstRecord, 1000), Error::Corrupt},
        {"record over the largest the header declares", plain, With32(plain, 12, 4), Error::Corrupt},
        {"header size past the file", plain, With32(plain, 6, static_cast<uint32_t>(plain.size())), Error::Corrupt},
        {"header size ending before the end record", plain, With32(plain, 6, 9 + 5), Error::Corrupt},
        {"header size within the header", plain, With32(plain, 6, 8), Error::Corrupt},
        {"no end record", Metafile({}), With16(Metafile({}), 18 + 4, 0x001E), Error::Corrupt},
        {"METAHEADER of 8 words", plain, With16(plain, 2, 8), Error::NotRecognised},
        {"METAHEADER of type 3", plain, With16(plain, 0, 3), Error::NotRecognised},
        {"METAHEADER of version 0x200", plain, With16(plain, 4, 0x200), Error::NotRecognised},
        {"placeable METAHEADER of 8 words", placeable, With16(placeable, 22 + 2, 8), Error::Corrupt},
        {"placeable checksum wrong", placeable, With16(placeable, 20, 0x1234), Error::Corrupt},
        {"placeable file cut in its header", placeable, Bytes(placeable.begin(), placeable.begin() + 30),
         Error::Corrupt},
        {"bounding box of zero width", Metafile({}, &box), Metafile({}, &narrow), Error::Corrupt},
        {"bounding box of negative height", Metafile({}, &box), Metafile({}, &upsideDown),
         Error::Corrupt},
        {"zero units per inch", Metafile({}, &box), Metafile({}, &noInch), Error::Corrupt},
        {"window extent of zero width", Metafile({Window(10, 10)}), Metafile({Window(0, 10)}), Error::Corrupt},
        {"window extent of zero height", Metafile({Window(10, -10)}), Metafile({Window(10, 0)}), Error::Corrupt},
        {"line to with one coordinate", plain, Metafile({Record(0x0213, Words({5}))}), Error::Corrupt},
        {"polygon of more points than its record", polygon(4, 4), polygon(5, 4), Error::Corrupt},
        {"polygon of 65535 points", polygon(2, 2), polygon(0xFFFF, 2), Error::Corrupt},
        {"poly-polygon of more points than its record", polyPolygon(3, 2, 6), polyPolygon(3, 3, 6),
         Error::Corrupt},
        {"poly-polygon of more counts than its record", polyPolygon(2, 1, 2), With16(polyPolygon(2, 1, 2), 24, 40),
         Error::Corrupt},
        {"text longer than its record", text(5, 5), text(9, 5), Error::Corrupt},
        {"extended text longer than its record", extText(6, 0, 6), extText(7, 0, 6), Error::Corrupt},
        {"extended text whose rectangle leaves no room", extText(8, 4, 8), extText(8, 4, 0), Error::Corrupt},
        {"escape longer than its record", escape(7, 7), escape(9, 7), Error::Corrupt},
        {"palette of more colours than its record", palette(3, 3), palette(4, 3), Error::Corrupt},
        {"font whose face name runs out of its record", font(7, true), font(7, false), Error::Corrupt},
        {"region scan running out of its record", region(2, 2, 2), region(2, 2, 3), Error::Corrupt},
        {"region of more scans than its record", region(1, 2, 2), With16(region(1, 2, 2), 18 + 6 + 10, 2),
         Error::Corrupt},
        {"DIB pixels past its record", dib(Dib(4, 2, 24, 0, 0, 24)), dib(Dib(4, 2, 24, 0, 0, 22)), Error::Corrupt},
        {"DIB taller than its record", dib(Dib(4, 2, 24, 0, 0, 24)), dib(Dib(4, 0x40000000, 24, 0, 0, 24)),
         Error::Corrupt},
        {"DIB of the most negative height", dib(Dib(4, -2, 24, 0, 0, 24)), dib(Dib(4, INT32_MIN, 24, 0, 0, 24)),
         Error::Corrupt},
        {"DIB whose header size lies", dib(Dib(4, 2, 24, 0, 0, 24)), dib(Dib(4, 2, 24, 0, 0, 24, 0x7FFFFFF0)),
         Error::Corrupt},
        {"DIB header smaller than a BITMAPINFOHEADER", dib(Dib(4, 2, 24, 0, 0, 24)), dib(Dib(4, 2, 24, 0, 0, 24, 12)),
         Error::Corrupt},
        {"DIB colour table past its record", dib(Dib(4, 2, 8, 3, 3, 8)), dib(Dib(4, 2, 8, 4, 3, 8)), Error::Corrupt},
        {"DIB of more colours than its depth has", dib(Dib(4, 2, 1, 2, 2, 8)), dib(Dib(4, 2, 1, 3, 3, 8)),
         Error::Corrupt},
        {"DIB of 7 bits", dib(Dib(4, 2, 8, 0, 256, 8)), dib(Dib(4, 2, 7, 0, 256, 8)), Error::Corrupt},
        {"bitmap past its record", bitmap16(2, 4), bitmap16(2, 2), Error::Corrupt},
        {"bitmap whose row length lies", bitmap16(2, 4), bitmap16(100, 4), Error::Corrupt},
        {"object selected beyond the handle table", select(0, 1), select(1, 1), Error::Corrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingPlayer good;
        EXPECT_EQ(Decode(WmfCodec(good), c.good).error, Error::None);
        EXPECT_EQ(good.plays(), 1);
        CountingPlayer bad;
        EXPECT_EQ(Decode(WmfCodec(bad), c.bad).error, c.error);
        EXPECT_EQ(bad.plays(), 0);
    }
}

std::vector<std::filesystem::path> LibwmfExamples() {
    std::vector<std::filesystem::path> examples;
    for (const auto &entry : std::filesystem::directory_iterator(FixtureDir() + "/wmf-libwmf")) {
        if (entry.path().extension() == ".wmf") examples.push_back(entry.path());
    }
    EXPECT_GE(examples.size(), 10u) << "no examples (run make_wmf_examples.py)";
    return examples;
}

#ifdef _WIN32
// Where `picture` has anything but white: left, top, right, bottom (past the last).
std::array<int32_t, 4> InkedExtent(const Rgba &picture) {
    std::array<int32_t, 4> extent{picture.width, picture.height, 0, 0};
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t *p = &picture.pixels[(size_t(y) * picture.width + x) * 4];
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
            extent = {std::min(extent[0], x), std::min(extent[1], y), std::max(extent[2], x + 1),
                      std::max(extent[3], y + 1)};
        }
    }
    return extent;
}

// The mean red, green and blue of cell (cx, cy) of a kCells x kCells grid laid over
// `extent` of `picture`.
constexpr int32_t kCells = 24;
std::array<int, 3> CellMean(const Rgba &picture, const std::array<int32_t, 4> &extent, int32_t cx, int32_t cy) {
    auto edge = [](int32_t from, int32_t to, int32_t i) { return from + int32_t(int64_t{to - from} * i / kCells); };
    int32_t left = edge(extent[0], extent[2], cx), right = std::max(left + 1, edge(extent[0], extent[2], cx + 1));
    int32_t top = edge(extent[1], extent[3], cy), bottom = std::max(top + 1, edge(extent[1], extent[3], cy + 1));
    std::array<int64_t, 3> sums{};
    int64_t count = 0;
    for (int32_t y = top; y < std::min(bottom, picture.height); ++y) {
        for (int32_t x = left; x < std::min(right, picture.width); ++x, ++count) {
            for (size_t c = 0; c < 3; ++c) sums[c] += picture.pixels[(size_t(y) * picture.width + x) * 4 + c];
        }
    }
    std::array<int, 3> mean{};
    for (size_t c = 0; c < 3; ++c) mean[c] = count == 0 ? 255 : static_cast<int>(sums[c] / count);
    return mean;
}

// A coarse likeness of two renderings of one drawing: each cut to where it is not
// white (libwmf fits what a metafile draws to its box, GDI the metafile's window) and
// cut into a grid of kCells x kCells cells, the share of cells whose mean colours
// differ by more than 64 in a channel.  Their own fonts, pen ends and fills move it
// little; a drawing mirrored, misplaced, of another shape or not drawn moves it much.
double DifferingCellShare(const Rgba &a, const Rgba &b) {
    std::array<int32_t, 4> ea = InkedExtent(a), eb = InkedExtent(b);
    int differing = 0;
    for (int32_t cy = 0; cy < kCells; ++cy) {
        for (int32_t cx = 0; cx < kCells; ++cx) {
            std::array<int, 3> ma = CellMean(a, ea, cx, cy), mb = CellMean(b, eb, cx, cy);
            for (size_t c = 0; c < 3; ++c) {
                if (std::abs(ma[c] - mb[c]) > 64) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return double(differing) / double(kCells * kCells);
}
#endif

// The sample metafiles of libwmf's source package (other programs' drawings, four with
// a mirrored window) pass the walk; a placeable one opens at the size libwmf renders it
// in the default box, to 1 % of the box (libwmf rounds its box a few pixels smaller; a
// plain one it sizes by what it draws, the codec by its window).  Under GDI each renders
// like libwmf's rendering, coarsely: measured, at most 10.2 % of the cells differ
// (p0000001.wmf, text in libwmf's own fonts), a mirrored drawing about half.
TEST_F(WmfTest, LibwmfsExamplesReadAsLibwmfRendersThem) {
    for (const std::filesystem::path &path : LibwmfExamples()) {
        SCOPED_TRACE(path.filename().string());
        Rgba libwmf = LoadRgba(path.string() + ".rgba");
        Bytes file = ReadBytes(path.string());
        CountingPlayer player;
        Header header = ReadHeader(WmfCodec(player), file);
        ASSERT_EQ(header.error, Error::None);
        if (file.size() >= 4 && Le32(file.data()) == 0x9AC6CDD7) {
            EXPECT_LE(std::abs(header.image.width - libwmf.width), WmfCodec::kDefaultWidth / 100);
            EXPECT_LE(std::abs(header.image.height - libwmf.height), WmfCodec::kDefaultHeight / 100);
        }
#ifdef _WIN32
        Decoded decoded = Decode(WmfCodec(), file);
        ASSERT_EQ(decoded.error, Error::None);
        Rgba got = ToRgba(decoded.image, decoded.rows);
        std::array<int32_t, 4> inked = InkedExtent(got);
        EXPECT_LT(inked[0], inked[2]) << "nothing drawn";
        EXPECT_LT(DifferingCellShare(got, libwmf), 0.15);
#endif
    }
}

// What the host's waiting callback was told while a metafile played, and the
// percentage from which it asks to stop.
std::vector<uint32_t> g_reports;
uint32_t g_stopFrom = 101;
int32_t WINAPI RecordReport(uint32_t, uint32_t, uint32_t current) {
    g_reports.push_back(current);
    return current >= g_stopFrom && current < 100 ? 1 : 0;
}

// The records play one by one with the host told of each: 200 equal records report
// every percentage on the way, into a picture of one pixel (whose rows could report no
// more than 0 and 99), and a stop asked at 10 % ends the play there (nothing reported
// after it but the closing 100).
TEST_F(WmfTest, PlaysRecordByRecordAndStopsWhenTheHostSaysSo) {
    Bytes file = Metafile(std::vector<Bytes>(200, Record(0x0107, Words({3}))));  // SetStretchBltMode
    WmfCodec codec;
    codec.setRenderBox(1, 1);
    Header header = ReadHeader(codec, file);
    ASSERT_EQ(header.error, Error::None);
    std::vector<uint8_t> block(static_cast<size_t>(DibStride(header.image.width, 24)) * header.image.height);
    for (uint32_t stopFrom : {101u, 10u}) {
        SCOPED_TRACE(stopFrom);
        g_reports.clear();
        g_stopFrom = stopFrom;
        Error error = Error::Internal;
        {
            MemorySource source(file);
            Progress progress(RecordReport);
            error = ReadIntoBlock(codec, source, 0, RowLayout::Dib, block.data(), block.size(), 0, progress);
        }
        std::vector<uint32_t> expected;
        for (uint32_t percent = 0; percent <= std::min(stopFrom, 99u); ++percent) expected.push_back(percent);
        expected.push_back(100);
        EXPECT_EQ(error, stopFrom == 10 ? Error::Aborted : Error::None);
        EXPECT_EQ(g_reports, expected);
    }
}

// The pen a record strokes with is narrowed to WidestPen on the device: twice the
// picture's width and height together, less for many segments, never below them
// together.
TEST_F(WmfTest, WidePensAreNarrowedByTheSegmentsTheyStroke) {
    auto params = [](std::initializer_list<uint16_t> words) { return Words(words); };
    const struct {
        const char *name;
        uint16_t function;
        Bytes params;
        uint64_t segments;
    } records[] = {
        {"line", 0x0213, params({5, 5}), 1},
        {"rectangle", 0x041B, params({9, 9, 1, 1}), 4},
        {"polyline of 3", 0x0325, params({3, 0, 0, 1, 1, 2, 2}), 3},
        {"polygons of 3 and 4", 0x0538, params({2, 3, 4, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 3, 3}), 7},
        {"arc", 0x0817, params({0, 0, 0, 0, 9, 9, 1, 1}), kCurveSegments},
        {"flood fill", 0x0419, params({0, 0, 5, 5}), 0},
        {"select", 0x012D, params({0}), 0},
    };
    for (const auto &r : records) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(StrokedSegments(r.function, r.params.data(), r.params.size() / 2), r.segments);
    }
    EXPECT_EQ(WidestPen(kCurveSegments, 600, 480), 2160);
    EXPECT_EQ(WidestPen(1, 1024, 1024), 4096);
    EXPECT_EQ(WidestPen(5000, 600, 480), int64_t{kPenWork / 5000});
    EXPECT_EQ(WidestPen(65535, 1024, 1024), 2048);
}

#ifdef _WIN32
// A pen far wider than the picture, on arcs through it (32767 units in a frame of 100,
// 157,000 pixels at the default box: 2.7 s an arc un-narrowed under Wine), still paints
// the whole picture its colour.
TEST_F(WmfTest, APenWiderThanThePictureStillCoversIt) {
    Bytes pen = Words({0, 32767, 0});
    Append(pen, Dword(0x000000FF));  // red
    std::vector<Bytes> records = {Record(0x020B, Words({0, 0})), Window(100, 100), Record(0x02FA, pen),
                                  Record(0x012D, Words({0}))};
    for (int i = 0; i < 20; ++i) {
        auto in = static_cast<uint16_t>(i), out = static_cast<uint16_t>(100 - i);
        records.push_back(Record(0x0817, Words({90, 10, 10, 90, out, out, in, in})));
    }
    const Box box{0, 0, 100, 100, 96};
    Decoded decoded = Decode(WmfCodec(), Metafile(records, &box, 1));
    ASSERT_EQ(decoded.error, Error::None);
    Rgba got = ToRgba(decoded.image, decoded.rows);
    size_t red = 0;
    for (size_t i = 0; i < got.pixels.size(); i += 4) {
        red += got.pixels[i] == 255 && got.pixels[i + 1] == 0 && got.pixels[i + 2] == 0;
    }
    EXPECT_EQ(red, got.pixels.size() / 4);
}
#endif

// The portable player draws only bitmaps: a metafile with any other drawing is one it
// refuses when the header is read, never a white picture.
TEST_F(WmfTest, ThePortablePlayerRefusesDrawingItCannotDo) {
    WmfCodec portable(PortablePlayer());
    EXPECT_EQ(ReadHeader(portable, Metafile({Record(0x0213, Words({5, 5}))})).error, Error::Unsupported);
    EXPECT_EQ(ReadHeader(portable, Metafile({Record(0x0103, Words({8}))})).error, Error::Unsupported);
    EXPECT_EQ(ReadHeader(portable, Metafile({StretchDib(Dib(4, 2, 24, 0, 0, 24), 4, 2)})).error, Error::None);
    Bytes rle = Dib(4, 2, 8, 0, 256, 8);
    rle[16] = 1;  // BI_RLE8
    EXPECT_EQ(Decode(portable, Metafile({StretchDib(rle, 4, 2)})).error, Error::Unsupported);
}

// A saved metafile carries the picture's resolution (96 dpi when it has none) and its
// size; every depth is left in written/ for libwmf, with the pixels it must show.
TEST_F(WmfTest, SavesThePictureWithItsResolutionForLibwmf) {
    std::filesystem::create_directories(WmfFolder() + "/written");
    for (uint16_t depth : {1, 4, 8, 24, 32}) {
        for (uint32_t dpi : {0u, 200u}) {
            SCOPED_TRACE(std::to_string(depth) + " bits at " + std::to_string(dpi) + " dpi");
            std::vector<uint8_t> rows;
            Image image = SmoothPicture(depth, false, rows);
            image.xDpi = dpi;
            image.yDpi = dpi;
            WmfCodec codec;
            Error error = Error::Internal;
            Bytes file = Encode(codec, image, rows, &error);
            ASSERT_EQ(error, Error::None);
            codec.setRenderBox(image.width, image.height);
            Decoded back = Decode(codec, file);
            ASSERT_EQ(back.error, Error::None);
            EXPECT_EQ(back.image.xDpi, dpi == 0 ? 96u : dpi);
            Image opaque = image;
            opaque.alpha = false;
            EXPECT_EQ(MaxChannelDifference(ToRgba(back.image, back.rows), ToRgba(opaque, rows)), 0);
            if (dpi != 0) continue;
            std::string name = WmfFolder() + "/written/saved-" + std::to_string(depth) + ".wmf";
            WriteBytes(name, file);
            SaveRgba(name + ".rgba", ToRgba(opaque, rows));
        }
    }
}

// The bounding box and the record's rectangles are 16-bit: a wider picture is one the
// format cannot hold.
TEST_F(WmfTest, RefusesPicturesWiderThanTheHeaderHolds) {
    for (int32_t width : {32767, 32768}) {
        Image image;
        image.width = width;
        image.height = 1;
        image.depth = 1;
        image.palette = GreyPalette(1);
        std::vector<uint8_t> rows(static_cast<size_t>(DibStride(width, 1)), 0);
        Error error = Error::Internal;
        Encode(WmfCodec(), image, rows, &error);
        EXPECT_EQ(error, width == 32767 ? Error::None : Error::BadDepth) << width;
    }
}

}  // namespace
}  // namespace vyk::testing
