// The reading exports cell by cell: what each records, reports, opens, calls and
// returns on each road, through FakeOs and fake plug-ins.
#include "read/read_entry_points.h"
#include "registry/queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/process.h"
#include "support/wide_text.h"

namespace davora::testing {
namespace {

constexpr const char kBmpFile[] = "C:\\pics\\photo.bmp";

// A process with BMP, JPEG and PNG plug-ins beside the library, a 16-byte photo.bmp,
// and the reports the library makes.
struct ReadWorld : Process {
    ReadWorld() {
        for (const char *name : {"vykjpg32.dll", "vykbmp32.dll", "vykpng32.dll"}) installPlugin(name);
        os.addFile(kBmpFile, std::vector<uint8_t>(16, 7));
        attach();
        listenToReports();
        state.LastErrorCode = 99;
    }
};

using Strings = std::vector<std::string>;

TEST(AllReadHeader, ReadsConvertsDeletesThePaletteAndResetsTheErrorCode) {
    ReadWorld w;
    PluginScript::get().makePalette = true;
    PluginScript::get().headerResult = 5;
    BITMAPINFOHEADER info = {};
    EXPECT_EQ(AllReadHeader(w.state, kBmpFile, &info), 5);
    EXPECT_EQ(info.biWidth, 2);
    EXPECT_EQ(info.biHeight, 3);
    EXPECT_EQ(info.biSizeImage, 12u);
    EXPECT_EQ(info.biClrUsed, 256u);
    EXPECT_EQ(info.biXPelsPerMeter, 2835);
    EXPECT_EQ(w.os.livePalettes(), 0);
    EXPECT_EQ(w.state.LastErrorCode, 0);
    EXPECT_EQ(Utf8(w.state.CurrentFileName), "");
    EXPECT_EQ(w.callsOf("vykReadHeader"), Strings{"vykbmp32.dll vykReadHeader want=0 at=0"});
    EXPECT_EQ(w.state.FileInfo.width, 2);
    EXPECT_EQ(w.state.FileInfo.bitsPerPixel, 8);
    EXPECT_EQ(w.state.FileInfo.fileSize, 16);
    EXPECT_TRUE(w.reports.empty());
}

TEST(AllReadHeader, RefusesOddDepthsAfterFillingTheHeader) {
    for (uint16_t depth : {1, 4, 8, 16, 24, 32, 48, 2, 15}) {
        SCOPED_TRACE(depth);
        ReadWorld w;
        PluginScript::get().bitsPerPixel = depth;
        PluginScript::get().makePalette = true;
        BITMAPINFOHEADER info = {};
        bool accepted = depth != 2 && depth != 15;
        EXPECT_EQ(AllReadHeader(w.state, kBmpFile, &info), accepted ? 1 : 0);
        EXPECT_EQ(info.biBitCount, depth);
        EXPECT_EQ(w.os.livePalettes(), 0);
        EXPECT_EQ(w.state.FileInfo.width, accepted ? 2 : 0);
    }
}

TEST(AllReadHeader, WrongExtensionIsReadThroughTheProbedPlugin) {
    ReadWorld w;
    PluginScript::get().accepting = {"vykjpg32.dll"};
    BITMAPINFOHEADER info = {};
    EXPECT_EQ(AllReadHeader(w.state, kBmpFile, &info), 1);
    EXPECT_EQ(w.callsOf("vykReadHeader"), (Strings{
                                               "vykbmp32.dll vykReadHeader want=0 at=0",  // first attempt
                                               "vykbmp32.dll vykReadHeader want=1 at=0",  // confirmation
                                               "vykjpg32.dll vykReadHeader want=1 at=4",  // probe
                                               "vykjpg32.dll vykReadHeader want=0 at=4",  // second attempt
                                           }));
    EXPECT_TRUE(w.reports.empty());
}

// One row per cell of the header/palette comparison where the two differ.
struct EarlyExitCase {
    const char *name;
    std::function<void(ReadWorld &)> arrange;
    const char *file;
    const char *headerName;  // CurrentFileName after AllReadHeader
    Strings headerReports;
    Strings paletteReports;
    int32_t error;  // LastErrorCode after either read: the library's reason, or 0 for the plug-in's
};

TEST(HeaderAndPaletteReads, FailureCellsSideBySide) {
    const EarlyExitCase cases[] = {
        {"unknown extension", [](ReadWorld &w) { w.os.addFile("C:\\pics\\picture.xyz"); }, "C:\\pics\\picture.xyz",
         "C:\\pics\\picture.xyz", {}, {}, kErrorNoFormat},
        {"missing file", [](ReadWorld &) {}, "C:\\pics\\gone.bmp", "C:\\pics\\gone.bmp",
         {"1006 C:\\pics\\gone.bmp"}, {"1006 C:\\pics\\gone.bmp"}, kErrorCannotOpen},
        {"extension in no row but an empty place", [](ReadWorld &w) { w.os.addFile("C:\\pics\\noext"); },
         "C:\\pics\\noext", "C:\\pics\\noext", {}, {}, kErrorNoFormat},
        {"plug-in cannot be loaded", [](ReadWorld &w) {
             w.os.setFailable(OsCall::FileExists, false);
             w.os.setFailable(OsCall::OpenForRead, false);
             w.os.armFault(1, true);
             PluginScript::get().accepting = {"vykfoo32.dll"};
         },
         kBmpFile, "", {}, {"1004 vykbmp32.dll"}, kErrorNoFormat},
        {"plug-in refuses, nobody recognises the file", [](ReadWorld &) {
             PluginScript::get().accepting = {"vykfoo32.dll"};
         },
         kBmpFile, "", {}, {}, 0},
    };
    for (const EarlyExitCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            ReadWorld w;
            c.arrange(w);
            BITMAPINFOHEADER info = {};
            EXPECT_EQ(AllReadHeader(w.state, c.file, &info), 0);
            w.os.disarmFault();
            EXPECT_EQ(Utf8(w.state.CurrentFileName), c.headerName);
            EXPECT_EQ(w.reports, c.headerReports);
            EXPECT_EQ(w.state.LastErrorCode, c.error);
            EXPECT_EQ(w.os.leaks().find("open file"), std::string::npos);
        }
        {
            ReadWorld w;
            c.arrange(w);
            EXPECT_EQ(AllReadPalette(w.state, c.file), nullptr);
            w.os.disarmFault();
            EXPECT_EQ(Utf8(w.state.CurrentFileName), "");
            EXPECT_EQ(w.reports, c.paletteReports);
            EXPECT_EQ(w.state.LastErrorCode, c.error);
            EXPECT_EQ(w.os.leaks().find("open file"), std::string::npos);
        }
    }
}

// Recognises files while probing (want 1) but fails every attempt's read (want 0).
int32_t WINAPI ProbeOnlyHeader(HANDLE, ImageHeader *header, int32_t wantPalette) {
    *header = ImageHeader{};
    return wantPalette;
}

TEST(HeaderAndPaletteReads, MissingHeaderReaderAndFinalFailureReports) {
    auto arrange = [](ReadWorld &w) {
        w.os.addModule("C:\\APP\\vykbmp32.dll", FakePlugin("vykbmp32.dll", {"vykReadDIBImg"}));
        PluginScript::get().accepting = {"vykpng32.dll"};
    };
    {
        ReadWorld w;
        FakeModule png = FakePlugin("vykpng32.dll");
        png.exports["vykReadHeader"] = reinterpret_cast<void *>(&ProbeOnlyHeader);
        w.os.addModule("C:\\APP\\vykpng32.dll", png);
        PluginScript::get().accepting = {"vykfoo32.dll"};
        BITMAPINFOHEADER info = {};
        EXPECT_EQ(AllReadHeader(w.state, kBmpFile, &info), 0);
        EXPECT_EQ(w.reports, Strings{"1005 vykpng32.dll"}) << "only the final failure is reported";
        EXPECT_EQ(Utf8(w.state.CurrentFileName), "");
    }
    {
        ReadWorld w;
        PluginScript::get().accepting = {"vykfoo32.dll"};
        BITMAPINFOHEADER info = {};
        EXPECT_EQ(AllReadHeader(w.state, kBmpFile, &info), 0);
        EXPECT_TRUE(w.reports.empty()) << "probing found nothing: no report";
    }
    {
        ReadWorld w;
        arrange(w);
        HPALETTE palette = AllReadPalette(w.state, kBmpFile);
        EXPECT_EQ(w.reports, Strings{"1005 vykbmp32.dll"});
        EXPECT_EQ(palette, nullptr) << "PNG's header read gives no palette here";
    }
}

TEST(AllReadPalette, ReturnsThePluginsPaletteToTheCaller) {
    ReadWorld w;
    PluginScript::get().makePalette = true;
    HPALETTE palette = AllReadPalette(w.state, kBmpFile);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(w.os.livePalettes(), 1);
    EXPECT_EQ(w.callsOf("vykReadHeader"), Strings{"vykbmp32.dll vykReadHeader want=1 at=0"});
    EXPECT_EQ(w.state.LastErrorCode, 99);
    w.os.deletePalette(palette);
}

TEST(AllReadDIBImg, InstallsTheCallbackReadsTheHeaderThenThePixels) {
    ReadWorld w;
    PluginScript::get().makePalette = true;
    DibBuffer buffer = {100, 1, 0, nullptr};
    auto callback = [](uint32_t, uint32_t, uint32_t) WINAPI -> int32_t { return 0; };
    EXPECT_EQ(AllReadDIBImg(w.state, kBmpFile, &buffer, 1064, callback), 1);
    EXPECT_EQ(w.calls(), (Strings{"vykbmp32.dll vykSetDavoraIniPath C:\\APP\\DAVORA.INI",
                                  "vykbmp32.dll vykSetWaitingCallback set", "vykbmp32.dll vykReadHeader want=0 at=0",
                                  "vykbmp32.dll vykReadDIBImg offset=1064"}));
    EXPECT_EQ(w.os.livePalettes(), 0);
    EXPECT_EQ(Utf8(w.state.CurrentFileName), "");
    EXPECT_EQ(w.state.LastErrorCode, 99);
    EXPECT_TRUE(w.reports.empty());
}

TEST(AllReadDIBImg, PixelOffsetTravelsAsASigned16BitValue) {
    const int32_t offsets[][2] = {{1064, 1064}, {40000, -25536}, {65536, 0}, {0, 0}, {-1, -1}};
    for (const auto &offset : offsets) {
        ReadWorld w;
        DibBuffer buffer = {};
        EXPECT_EQ(AllReadImg(w.state, kBmpFile, &buffer, nullptr), 1);
        w.calls().clear();
        EXPECT_EQ(AllReadDIBImg(w.state, kBmpFile, &buffer, offset[0], nullptr), 1);
        EXPECT_EQ(w.callsOf("vykReadDIBImg"), Strings{"vykbmp32.dll vykReadDIBImg offset=" + std::to_string(offset[1])});
        EXPECT_EQ(w.callsOf("vykSetWaitingCallback"), Strings{"vykbmp32.dll vykSetWaitingCallback null"});
    }
}

TEST(AllReadDIBImg, HeaderFailureProbesButPixelFailureEndsAtOnce) {
    {
        ReadWorld w;
        PluginScript::get().accepting = {"vykjpg32.dll"};
        DibBuffer buffer = {};
        EXPECT_EQ(AllReadDIBImg(w.state, kBmpFile, &buffer, 0, nullptr), 1);
        EXPECT_EQ(w.callsOf("vykSetWaitingCallback"),
                  (Strings{"vykbmp32.dll vykSetWaitingCallback null", "vykjpg32.dll vykSetWaitingCallback null"}));
        EXPECT_EQ(w.callsOf("vykReadDIBImg"), Strings{"vykjpg32.dll vykReadDIBImg offset=0"});
    }
    {
        ReadWorld w;
        PluginScript::get().pixelResult = 0;
        PluginScript::get().makePalette = true;
        DibBuffer buffer = {};
        EXPECT_EQ(AllReadDIBImg(w.state, kBmpFile, &buffer, 0, nullptr), 0);
        EXPECT_EQ(w.callsOf("vykReadHeader").size(), 1u) << "no probing after a failed pixel read";
        EXPECT_EQ(w.callsOf("vykReadDIBImg").size(), 1u);
        EXPECT_EQ(w.os.livePalettes(), 0) << "the header's palette is freed on failure too";
        EXPECT_EQ(Utf8(w.state.CurrentFileName), "");
    }
}

TEST(AllReadDIBImg, ReportsAndNameOnEveryFailure) {
    {
        ReadWorld w;
        DibBuffer buffer = {};
        EXPECT_EQ(AllReadDIBImg(w.state, "C:\\pics\\gone.bmp", &buffer, 0, nullptr), 0);
        EXPECT_EQ(w.reports, Strings{"1006 C:\\pics\\gone.bmp"});
        EXPECT_EQ(Utf8(w.state.CurrentFileName), "");
        EXPECT_EQ(AllReadDIBImg(w.state, "C:\\pics\\picture.xyz", &buffer, 0, nullptr), 0);
        EXPECT_EQ(Utf8(w.state.CurrentFileName), "");
    }
    {
        ReadWorld w;
        w.os.addModule("C:\\APP\\vykbmp32.dll", FakePlugin("vykbmp32.dll", {"vykReadHeader", "vykReadDIBImg"}));
        PluginScript::get().accepting = {"vykpng32.dll"};
        DibBuffer buffer = {};
        EXPECT_EQ(AllReadDIBImg(w.state, kBmpFile, &buffer, 0, nullptr), 1);
        EXPECT_EQ(w.reports, Strings{"1005 vykbmp32.dll"}) << "no vykSetWaitingCallback";
        EXPECT_EQ(w.callsOf("vykReadDIBImg"), Strings{"vykpng32.dll vykReadDIBImg offset=0"});
    }
}

TEST(AllReadDIBImg, FlashPixGetsNoHeaderReadInTheFirstAttempt) {
    Process p;
    p.installPlugin("vykfpx32.dll");
    p.os.addFile("C:\\a.fpx", std::vector<uint8_t>(8));
    p.attach();
    DibBuffer buffer = {};
    EXPECT_EQ(AllReadDIBImg(p.state, "C:\\a.fpx", &buffer, 40, nullptr), 1);
    EXPECT_EQ(p.calls(), (Strings{"vykfpx32.dll vykSetDavoraIniPath C:\\APP\\DAVORA.INI",
                                  "vykfpx32.dll vykSetWaitingCallback null", "vykfpx32.dll vykReadDIBImg offset=40"}));
    p.calls().clear();
    PluginScript::get().accepting = {"vykfpx32.dll"};
    PluginScript::get().pixelResult = 0;
    EXPECT_EQ(AllReadDIBImg(p.state, "C:\\a.fpx", &buffer, 40, nullptr), 0);
}

TEST(AllReadDIBImg, CurrentFileNameNamesTheFileWhileThePluginReads) {
    ReadWorld w;
    static ModuleState *state;
    static std::string seen;
    state = &w.state;
    FakeModule module = FakePlugin("vykbmp32.dll");
    module.exports["vykReadDIBImg"] = reinterpret_cast<void *>(+[](HANDLE, DibBuffer *, int32_t) WINAPI -> int32_t {
        seen = AllGetFileName(*state);
        return 1;
    });
    w.os.addModule("C:\\APP\\vykbmp32.dll", module);
    DibBuffer buffer = {};
    EXPECT_EQ(AllReadDIBImg(w.state, kBmpFile, &buffer, 0, nullptr), 1);
    EXPECT_EQ(seen, kBmpFile);
    EXPECT_STREQ(AllGetFileName(w.state), "");
}

TEST(AllDecodeImg, ProbesFirstPassesEverythingAndLeavesTheNameAlone) {
    ReadWorld w;
    std::copy_n(u"kept", sizeof u"kept" / 2, w.state.CurrentFileName);
    PluginScript::get().accepting = {"vykpng32.dll"};
    int target = 0;
    EXPECT_EQ(AllDecodeImg(w.state, kBmpFile, &target, 40000, 1, 2, 3), 77);
    EXPECT_EQ(w.callsOf("vykDecodeImg"), Strings{"vykpng32.dll vykDecodeImg short=-25536 1 2 3 open=1"});
    EXPECT_EQ(w.callsOf("vykSetWaitingCallback"), Strings{});
    EXPECT_EQ(Utf8(w.state.CurrentFileName), "kept");
    EXPECT_EQ(w.state.LastErrorCode, 99);
    EXPECT_EQ(w.os.leaks().find("open file"), std::string::npos) << "the handle is closed after the decoder";
    EXPECT_EQ(AllDecodeImg(w.state, "C:\\pics\\picture.xyz", &target, 0, 0, 0, 0), 0);
    EXPECT_TRUE(w.reports.empty());
}

// Refused before anything is recorded; each read says why, whatever an earlier call
// left (a save's 8): 5 for no name or one too long to be a file's, 1 for no header.
TEST(ReadExports, NamesThatDoNotFitAreRefusedBeforeAnythingIsRecorded) {
    const std::string longName = "C:\\" + std::string(300, 'a') + ".bmp";
    const char *tooLong = longName.c_str();
    BITMAPINFOHEADER info = {};
    DibBuffer buffer = {};
    const struct {
        const char *name;
        std::function<int64_t(ModuleState &)> call;
        int32_t error;
    } rows[] = {
        {"header, long name", [&](ModuleState &s) { return AllReadHeader(s, tooLong, &info); }, kErrorCannotOpen},
        {"palette, long name", [&](ModuleState &s) { return AllReadPalette(s, tooLong) != nullptr; }, kErrorCannotOpen},
        {"pixels, long name", [&](ModuleState &s) { return AllReadDIBImg(s, tooLong, &buffer, 0, nullptr); },
         kErrorCannotOpen},
        {"page count, long name", [&](ModuleState &s) { return AllGetImageCount(s, tooLong); }, kErrorCannotOpen},
        {"header, no name", [&](ModuleState &s) { return AllReadHeader(s, nullptr, &info); }, kErrorCannotOpen},
        {"page count, no name", [&](ModuleState &s) { return AllGetImageCount(s, nullptr); }, kErrorCannotOpen},
        {"pixels, no name", [&](ModuleState &s) { return AllReadDIBImg(s, nullptr, &buffer, 0, nullptr); },
         kErrorCannotOpen},
        {"header, no header", [&](ModuleState &s) { return AllReadHeader(s, kBmpFile, nullptr); },
         kErrorSourceUnreachable},
        {"page header, no header", [&](ModuleState &s) { return AllReadHeaderM(s, kBmpFile, nullptr, 0); },
         kErrorSourceUnreachable},
        // Neither is a read of the road: what was left stays.
        {"decode, long name", [&](ModuleState &s) { return AllDecodeImg(s, tooLong, nullptr, 0, 0, 0, 0); }, 8},
        {"file type, long name", [&](ModuleState &s) { return AllGetFileType(s, tooLong); }, 8},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ReadWorld w;
        std::copy_n(u"before", sizeof u"before" / 2, w.state.CurrentFileName);
        std::strcpy(w.state.CurrentExtension, "ext");
        w.state.LastErrorCode = kErrorDepthRefused;
        EXPECT_EQ(row.call(w.state), 0);
        EXPECT_EQ(Utf8(w.state.CurrentFileName), "before");
        EXPECT_STREQ(w.state.CurrentExtension, "ext");
        EXPECT_EQ(w.state.LastErrorCode, row.error);
        EXPECT_TRUE(w.calls().empty());
    }
}

}  // namespace
}  // namespace davora::testing
