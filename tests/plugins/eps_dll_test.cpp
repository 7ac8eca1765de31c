// vykeps32.dll and vykdcs32.dll under Wine behind the real DAVORA32.dll: every fixture
// of make_eps_fixtures.py reads through AllReadDIBImg to the codec's own pixels with its
// subformat (AllGetFileType); a DCS file under an .eps name is refused by vykeps32.dll
// and found by probing; a file without a preview fails with 32, which the library
// passes on; and a save to either format is refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "codec_harness.h"
#include "davora.h"
#include "layout.h"
#include "library_read.h"
#include "support/own_desktop.h"

namespace vyk::testing {
namespace {

using davora::integration::Layout;

// vykeps32.dll plays metafile previews with GDI: on a desktop of this process's own.
const bool kOwnDesktop = (davora::testing::UseOwnDesktop(), true);

std::string EpsDir() { return FixtureDir() + "/eps"; }

// DAVORA32.dll with the two plug-ins beside it.
class EpsLayout {
  public:
    EpsLayout() {
        layout.addCopy("vykeps32.dll", "vykeps32.dll");
        layout.addCopy("vykdcs32.dll", "vykdcs32.dll");
        layout.load();
    }
    ~EpsLayout() { layout.unload(); }
    EpsLayout(const EpsLayout &) = delete;
    EpsLayout &operator=(const EpsLayout &) = delete;

    // A file in the layout's folder (removed with the layout) holding `bytes`.
    std::string file(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::string path = layout.dir() + name;
        WriteBytes(path, bytes);
        return path;
    }

    Layout layout;
};

TEST(EpsThroughTheLibrary, EveryFixtureReadsAsTheCodecReadsIt) {
    EpsLayout layout;
    auto fileType = layout.layout.fn<decltype(&AllGetFileType)>("AllGetFileType");
    std::ifstream manifest(EpsDir() + "/manifest.txt");
    int read = 0;
    std::string name;
    for (int tolerance = 0, subformat = 0; manifest >> name >> tolerance >> subformat; ++read) {
        SCOPED_TRACE(name);
        std::string path = Windows(EpsDir() + "/" + name);
        BITMAPINFOHEADER info{};
        std::vector<uint8_t> rows = ReadThroughLibrary(layout.layout, path, info);
        ASSERT_FALSE(rows.empty()) << "error " << layout.layout.fn<decltype(&AllGetErrorCode)>("AllGetErrorCode")();
        Decoded direct = Decode(*CodecFor(name), ReadBytes(EpsDir() + "/" + name));
        EXPECT_EQ(info.biBitCount, direct.image.depth);
        EXPECT_EQ(rows, direct.rows);
        EXPECT_EQ(fileType(path.c_str()), subformat);
    }
    EXPECT_GT(read, 10);
}

TEST(EpsThroughTheLibrary, ADcsFileNamedEpsIsFoundByProbing) {
    EpsLayout layout;
    std::vector<uint8_t> dcs = ReadBytes(EpsDir() + "/mk-dcs2.dcs");
    BITMAPINFOHEADER info{};
    std::vector<uint8_t> rows = ReadThroughLibrary(layout.layout, layout.file("placed.eps", dcs), info);
    EXPECT_EQ(rows, Decode(*CodecFor("x.dcs"), dcs).rows);
}

TEST(EpsThroughTheLibrary, AFileWithoutAPreviewFailsWithItsOwnCode) {
    EpsLayout layout;
    const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 4 2\n%%EndComments\nshowpage\n%%EOF\n";
    std::string path = layout.file("bare.eps", std::vector<uint8_t>(text.begin(), text.end()));
    BITMAPINFOHEADER info{};
    EXPECT_TRUE(ReadThroughLibrary(layout.layout, path, info).empty());
    EXPECT_EQ(layout.layout.fn<decltype(&AllGetErrorCode)>("AllGetErrorCode")(), 32);
}

TEST(EpsThroughTheLibrary, NeitherFormatSaves) {
    EpsLayout layout;
    BITMAPINFOHEADER header{40, 4, 2, 1, 24, 0, 32, 0, 0, 0, 0};
    std::vector<uint8_t> dib(sizeof header + 32, 0);
    std::memcpy(dib.data(), &header, sizeof header);
    for (const char *name : {"saved.eps", "saved.dcs"}) {
        SCOPED_TRACE(name);
        std::string path = layout.layout.dir() + name;
        DibBuffer buffer{static_cast<int32_t>(dib.size()), 0, 0, dib.data()};
        EXPECT_EQ(layout.layout.fn<decltype(&AllSaveDIBImg)>("AllSaveDIBImg")(path.c_str(), &buffer, sizeof header,
                                                                             nullptr),
                  0);
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

}  // namespace
}  // namespace vyk::testing
