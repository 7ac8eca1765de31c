// Reading through the real DLL under Wine with recording plug-ins: which plug-in is
// asked, in which order, with which arguments, and where plug-ins are loaded from.
#include <gtest/gtest.h>

#include "davora.h"
#include "layout.h"

namespace davora::integration {
namespace {

using Strings = std::vector<std::string>;

Strings Only(const Strings &lines, const std::string &what) {
    Strings out;
    for (const std::string &line : lines) {
        if (line.find(what) != std::string::npos) out.push_back(line);
    }
    return out;
}

struct Reader {
    Layout &layout;
    decltype(&AllReadHeader) readHeader = layout.fn<decltype(&AllReadHeader)>("AllReadHeader");
    decltype(&AllReadPalette) readPalette = layout.fn<decltype(&AllReadPalette)>("AllReadPalette");
    decltype(&AllReadDIBImg) readDIBImg = layout.fn<decltype(&AllReadDIBImg)>("AllReadDIBImg");
    decltype(&AllReadImg) readImg = layout.fn<decltype(&AllReadImg)>("AllReadImg");
    decltype(&AllDecodeImg) decodeImg = layout.fn<decltype(&AllDecodeImg)>("AllDecodeImg");
    decltype(&AllGetFileName) fileName = layout.fn<decltype(&AllGetFileName)>("AllGetFileName");
};

TEST(Reading, ProbingWalksTheInstalledTableInOrderOnOneHandle) {
    Layout layout;
    for (const char *name : {"vykbmp32.dll", "vykjpg32.dll", "vykpcx32.dll"}) layout.addPlugin(name);
    layout.addCommonPlugin("vyktga32.dll");
    layout.addFile("photo.bmp", "accept=vykjpg32.dll;");
    layout.load();
    Reader read{layout};
    BITMAPINFOHEADER info = {};
    EXPECT_EQ(read.readHeader((layout.dir() + "photo.bmp").c_str(), &info), 1);
    EXPECT_EQ(info.biWidth, 4);
    EXPECT_EQ(info.biXPelsPerMeter, 11811);
    Strings headerReads = Only(layout.log(), "vykReadHeader");
    EXPECT_EQ(headerReads, (Strings{
                               "vykbmp32.dll vykReadHeader want=0 at=0",   // first attempt
                               "vykbmp32.dll vykReadHeader want=1 at=0",   // confirmation opens anew
                               "vykpcx32.dll vykReadHeader want=1 at=20",  // probing: PCX, JPG, ...
                                                                           // on that handle, not rewound
                               "vykjpg32.dll vykReadHeader want=1 at=20",
                               "vykjpg32.dll vykReadHeader want=0 at=20",  // second attempt
                           }));
    // Settings path for each fresh load: beside the library, DataHome.dll being absent.
    EXPECT_EQ(Only(layout.log(), "vykSetDavoraIniPath"),
              (Strings{"vykbmp32.dll vykSetDavoraIniPath " + layout.dir() + "DAVORA.INI",
                       "vykpcx32.dll vykSetDavoraIniPath " + layout.dir() + "DAVORA.INI",
                       "vykjpg32.dll vykSetDavoraIniPath " + layout.dir() + "DAVORA.INI"}));

    layout.clearLog();
    layout.addFile("picture.tga", "accept=vyktga32.dll;");
    EXPECT_EQ(read.readHeader((layout.dir() + "picture.tga").c_str(), &info), 1);
    EXPECT_EQ(Only(layout.log(), "attach"), Strings{"vyktga32.dll attach " + Layout::commonDir() + "vyktga32.dll"});

    layout.clearLog();
    layout.unload();
    EXPECT_EQ(layout.log().size(), 4u) << "detach frees each loaded plug-in once";
    EXPECT_EQ(Only(layout.log(), "detach").size(), 4u);
}

TEST(Reading, PixelReadsSideBySide) {
    Layout layout;
    for (const char *name : {"vykbmp32.dll", "vykjpg32.dll", "vykfpx32.dll"}) layout.addPlugin(name);
    layout.addFile("a.bmp", "accept=vykbmp32.dll;");
    layout.addFile("wrong.bmp", "accept=vykjpg32.dll;");
    layout.addFile("broken.bmp", "accept=vykbmp32.dll;accept=vykjpg32.dll;pixels-fail=vykbmp32.dll;");
    layout.addFile("a.fpx", "accept=vykfpx32.dll;");
    layout.load();
    Reader read{layout};
    DibBuffer buffer = {0, 1, 0, nullptr};
    std::string a = layout.dir() + "a.bmp";

    for (auto offset : {std::pair<int32_t, int32_t>{1064, 1064}, {40000, -25536}, {65536, 0}}) {
        layout.clearLog();
        EXPECT_EQ(read.readDIBImg(a.c_str(), &buffer, offset.first, nullptr), 1);
        EXPECT_EQ(Only(layout.log(), "vykReadDIBImg"),
                  Strings{"vykbmp32.dll vykReadDIBImg offset=" + std::to_string(offset.second) + " kind=1"});
    }
    layout.clearLog();
    EXPECT_EQ(read.readImg(a.c_str(), &buffer, nullptr), 1);
    Strings viaReadImg = layout.log();
    layout.clearLog();
    EXPECT_EQ(read.readDIBImg(a.c_str(), &buffer, 0, nullptr), 1);
    EXPECT_EQ(layout.log(), viaReadImg);
    EXPECT_EQ(viaReadImg, (Strings{"vykbmp32.dll vykSetWaitingCallback null", "vykbmp32.dll vykReadHeader want=0 at=0",
                                   "vykbmp32.dll vykReadDIBImg offset=0 kind=1"}));

    layout.clearLog();
    EXPECT_EQ(read.readDIBImg((layout.dir() + "wrong.bmp").c_str(), &buffer, 0, nullptr), 1);
    EXPECT_EQ(Only(layout.log(), "vykReadDIBImg"), Strings{"vykjpg32.dll vykReadDIBImg offset=0 kind=1"});

    layout.clearLog();
    EXPECT_EQ(read.readDIBImg((layout.dir() + "broken.bmp").c_str(), &buffer, 0, nullptr), 0);
    EXPECT_EQ(Only(layout.log(), "vykReadHeader").size(), 1u) << "a failed pixel read ends without probing";

    layout.clearLog();
    EXPECT_EQ(read.readDIBImg((layout.dir() + "a.fpx").c_str(), &buffer, 0, nullptr), 1);
    EXPECT_EQ(Only(layout.log(), "vykReadHeader"), Strings{}) << "no header read for vykfpx32.dll";
    EXPECT_STREQ(read.fileName(), "");
}

TEST(Reading, DecodeUsesTheProbedPluginAndLeavesTheFileNameAlone) {
    Layout layout;
    for (const char *name : {"vykbmp32.dll", "vykjpg32.dll"}) layout.addPlugin(name);
    layout.addFile("wrong.bmp", "accept=vykjpg32.dll;");
    layout.addFile("missing.xyz", "");
    layout.load();
    Reader read{layout};
    BITMAPINFOHEADER info;
    EXPECT_EQ(read.readHeader((layout.dir() + "missing.xyz").c_str(), &info), 0);
    std::string kept = read.fileName();
    EXPECT_EQ(kept, layout.dir() + "missing.xyz") << "a header read that fails before any plug-in keeps the name";
    layout.clearLog();
    EXPECT_EQ(read.decodeImg((layout.dir() + "wrong.bmp").c_str(), nullptr, 40000, 1, 2, 3), 77);
    EXPECT_EQ(Only(layout.log(), "vykDecodeImg"), Strings{"vykjpg32.dll vykDecodeImg short=-25536 1 2 3 handle=open"});
    EXPECT_EQ(read.fileName(), kept);
}

TEST(Reading, PalettesBelongToTheCaller) {
    Layout layout;
    layout.addPlugin("vykbmp32.dll");
    layout.addFile("a.bmp", "accept=vykbmp32.dll;");
    layout.load();
    Reader read{layout};
    HPALETTE palette = read.readPalette((layout.dir() + "a.bmp").c_str());
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY entry = {};
    EXPECT_EQ(GetPaletteEntries(palette, 0, 1, &entry), 1u);
    EXPECT_EQ(entry.peRed, 10);
    EXPECT_TRUE(DeleteObject(palette));
}

TEST(Loading, SettingsPathFromDataHomeOnlyBesideTheLibrary) {
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    {
        Layout elsewhere;  // a directory holding only DataHome.dll, made current
        elsewhere.addCopy("DataHome.dll", "DataHome.dll");
        SetCurrentDirectoryA(elsewhere.dir().c_str());
        Layout layout;
        layout.addPlugin("vykbmp32.dll");
        layout.addCopy("vyknoini32.dll", "vykjpg32.dll");
        layout.addFile("a.bmp", "accept=vykbmp32.dll;");
        layout.addFile("a.jpg", "accept=vykjpg32.dll;");
        layout.load();
        Reader read{layout};
        BITMAPINFOHEADER info;
        EXPECT_EQ(read.readHeader((layout.dir() + "a.bmp").c_str(), &info), 1);
        EXPECT_EQ(read.readHeader((layout.dir() + "a.jpg").c_str(), &info), 1) << "loads without vykSetDavoraIniPath";
        EXPECT_EQ(Only(layout.log(), "vykSetDavoraIniPath"),
                  Strings{"vykbmp32.dll vykSetDavoraIniPath " + layout.dir() + "DAVORA.INI"});
        SetCurrentDirectoryA(previous);
    }
    {
        Layout layout;
        layout.addPlugin("vykbmp32.dll");
        layout.addCopy("DataHome.dll", "DataHome.dll");
        layout.addFile("a.bmp", "accept=vykbmp32.dll;");
        layout.load();
        Reader read{layout};
        BITMAPINFOHEADER info;
        EXPECT_EQ(read.readHeader((layout.dir() + "a.bmp").c_str(), &info), 1);
        EXPECT_EQ(Only(layout.log(), "vykSetDavoraIniPath"),
                  Strings{"vykbmp32.dll vykSetDavoraIniPath C:\\DataHome\\DAVORA.INI"});
    }
}

}  // namespace
}  // namespace davora::integration
