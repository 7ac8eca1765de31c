// Page and alpha reads: where each departs from the plain reads.
#include <gtest/gtest.h>

#include <cstring>

#include "read/read_entry_points.h"
#include "support/process.h"
#include "support/wide_text.h"

namespace davora::testing {
namespace {

using Strings = std::vector<std::string>;

struct PageWorld : Process {
    PageWorld() {
        for (const char *name : {"vykjpg32.dll", "vykbmp32.dll", "vyktif32.dll"}) installPlugin(name);
        for (const char *file : {"C:\\p\\a.tif", "C:\\p\\a.jpg", "C:\\p\\a.bmp"}) os.addFile(file, std::vector<uint8_t>(16));
        attach();
        listenToReports();
        state.LastErrorCode = 99;
    }
};

TEST(AllGetImageCount, CountsAndKeepsTheName) {
    {
        PageWorld w;
        EXPECT_EQ(AllGetImageCount(w.state, "C:\\p\\a.tif"), 3);
        EXPECT_EQ(w.state.LastErrorCode, 0);
        EXPECT_EQ(Utf8(w.state.CurrentFileName), "C:\\p\\a.tif");
        EXPECT_EQ(AllGetImageCount(w.state, "C:\\p\\a.xyz"), 0);
        EXPECT_EQ(Utf8(w.state.CurrentFileName), "C:\\p\\a.xyz");
        EXPECT_EQ(AllGetImageCount(w.state, "C:\\p\\gone.tif"), 0);
        EXPECT_EQ(Utf8(w.state.CurrentFileName), "C:\\p\\gone.tif");
        EXPECT_EQ(w.reports, Strings{"1006 C:\\p\\gone.tif"});
        EXPECT_EQ(w.os.leaks().find("open file"), std::string::npos);
    }
    {
        PageWorld w;
        w.os.addModule("C:\\APP\\vyktif32.dll", FakePlugin("vyktif32.dll", {"vykReadHeader"}));
        EXPECT_EQ(AllGetImageCount(w.state, "C:\\p\\a.tif"), 1) << "a plug-in without vykGetImgCount holds one page";
    }
}

TEST(AllReadHeaderM, PassesThePageAndRefuses32Bits) {
    PageWorld w;
    BITMAPINFOHEADER info = {};
    EXPECT_EQ(AllReadHeaderM(w.state, "C:\\p\\a.tif", &info, 2), 1);
    EXPECT_EQ(w.callsOf("vykReadHeaderM"), Strings{"vyktif32.dll vykReadHeaderM page=2"});
    PluginScript::get().bitsPerPixel = 32;
    EXPECT_EQ(AllReadHeaderM(w.state, "C:\\p\\a.tif", &info, 0), 0);
    EXPECT_EQ(info.biBitCount, 32) << "the header is written all the same";
    EXPECT_EQ(AllReadHeader(w.state, "C:\\p\\a.tif", &info), 1);
    EXPECT_EQ(w.state.LastErrorCode, 0);

    PluginScript::get().accepting = {"vykjpg32.dll"};
    w.calls().clear();
    EXPECT_EQ(AllReadHeaderM(w.state, "C:\\p\\a.tif", &info, 1), 0) << "32 bits still";
    EXPECT_EQ(w.callsOf("vykReadHeaderM"),
              (Strings{"vyktif32.dll vykReadHeaderM page=1", "vykjpg32.dll vykReadHeaderM page=1"}));
}

TEST(AllReadPaletteM, NeedsThePagedHeaderReader) {
    PageWorld w;
    w.os.addModule("C:\\APP\\vyktif32.dll", FakePlugin("vyktif32.dll", {"vykReadHeader", "vykReadDIBImg"}));
    PluginScript::get().makePalette = true;
    PluginScript::get().accepting = {"vykjpg32.dll"};
    HPALETTE palette = AllReadPaletteM(w.state, "C:\\p\\a.tif", 4);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(w.reports, Strings{"1005 vyktif32.dll"});
    EXPECT_EQ(w.callsOf("vykReadHeaderM"), Strings{"vykjpg32.dll vykReadHeaderM page=4"});
    w.os.deletePalette(palette);
    EXPECT_EQ(w.os.livePalettes(), 0);
}

TEST(AllReadDIBImgM, PixelFailureProbesAndPassesThePageAgain) {
    PageWorld w;
    static int pixelCalls = 0;
    pixelCalls = 0;
    FakeModule tiff = FakePlugin("vyktif32.dll");
    tiff.exports["vykReadDIBImg"] = reinterpret_cast<void *>(+[](HANDLE, DibBuffer *, int32_t) WINAPI -> int32_t {
        return ++pixelCalls > 1;  // the first pixel read fails
    });
    w.os.addModule("C:\\APP\\vyktif32.dll", tiff);
    DibBuffer buffer = {};
    EXPECT_EQ(AllReadDIBImgM(w.state, "C:\\p\\a.tif", &buffer, 1064, 2, nullptr), 1);
    EXPECT_EQ(w.callsOf("vykReadHeaderM"),
              (Strings{"vyktif32.dll vykReadHeaderM page=2", "vyktif32.dll vykReadHeaderM page=2"}));
    EXPECT_EQ(pixelCalls, 2);
    EXPECT_EQ(w.callsOf("vykSetWaitingCallback").size(), 2u);
    EXPECT_EQ(Utf8(w.state.CurrentFileName), "");
    EXPECT_EQ(w.state.LastErrorCode, 99);
}

TEST(AllReadDIBImgM, FlashPixGetsNoPageInTheFirstAttempt) {
    Process p;
    p.installPlugin("vykfpx32.dll");
    p.os.addFile("C:\\a.fpx", std::vector<uint8_t>(8));
    p.attach();
    DibBuffer buffer = {};
    EXPECT_EQ(AllReadDIBImgM(p.state, "C:\\a.fpx", &buffer, 0, 3, nullptr), 1);
    for (const std::string &call : p.calls()) EXPECT_EQ(call.find("vykReadHeader"), std::string::npos) << call;
}

TEST(AllReadAlpha, OnlyFormatsWithAlphaButAnyProbedRow) {
    PageWorld w;
    DibBuffer buffer = {};
    EXPECT_EQ(AllReadAlpha(w.state, "C:\\p\\a.jpg", &buffer, 0, nullptr), 0);
    EXPECT_EQ(w.os.loadCallsTotal(), 0) << "the JPEG row has no alpha: nothing is loaded";
    EXPECT_EQ(Utf8(w.state.CurrentFileName), "");
    EXPECT_EQ(w.os.leaks().find("open file"), std::string::npos);

    PluginScript::get().accepting = {"vykbmp32.dll"};
    EXPECT_EQ(AllReadAlpha(w.state, "C:\\p\\a.tif", &buffer, 40000, nullptr), 1);
    EXPECT_EQ(w.callsOf("vykReadAlpha"), Strings{"vykbmp32.dll vykReadAlpha offset=-25536"})
        << "the probed row need not carry alpha";
    EXPECT_EQ(w.callsOf("vykSetWaitingCallback").size(), 2u);
}

TEST(AllReadImageWithAlpha, IgnoresTheAlphaBitAndRetriesOnlyAfterAHeaderFailure) {
    {
        PageWorld w;
        DibBuffer buffer = {};
        EXPECT_EQ(AllReadImageWithAlpha(w.state, "C:\\p\\a.jpg", &buffer, 8, 1, 2, nullptr), 1);
        EXPECT_EQ(w.callsOf("vykReadImageWithAlpha"), Strings{"vykjpg32.dll vykReadImageWithAlpha offset=8 1 2"});
    }
    {
        PageWorld w;
        PluginScript::get().accepting = {"vykbmp32.dll"};
        DibBuffer buffer = {};
        EXPECT_EQ(AllReadImageWithAlpha(w.state, "C:\\p\\a.tif", &buffer, 0, 0, 0, nullptr), 1);
        EXPECT_EQ(w.callsOf("vykReadImageWithAlpha"), Strings{"vykbmp32.dll vykReadImageWithAlpha offset=0 0 0"})
            << "a full second attempt with the probed plug-in";
        EXPECT_EQ(w.callsOf("vykSetWaitingCallback"),
                  (Strings{"vyktif32.dll vykSetWaitingCallback null", "vykbmp32.dll vykSetWaitingCallback null"}));
    }
    {
        PageWorld w;
        w.os.addModule("C:\\APP\\vyktif32.dll", FakePlugin("vyktif32.dll", {"vykReadHeader", "vykSetWaitingCallback"}));
        DibBuffer buffer = {};
        EXPECT_EQ(AllReadImageWithAlpha(w.state, "C:\\p\\a.tif", &buffer, 0, 0, 0, nullptr), 0);
        EXPECT_EQ(w.callsOf("vykReadHeader"), Strings{}) << "no probing when the plug-in lacks the entry point";
        PluginScript::get().pixelResult = 0;
        EXPECT_EQ(AllReadImageWithAlpha(w.state, "C:\\p\\a.jpg", &buffer, 0, 0, 0, nullptr), 0);
        EXPECT_EQ(w.callsOf("vykReadHeader").size(), 1u) << "no probing after the body failed";
        EXPECT_EQ(AllReadImageWithAlpha(w.state, "C:\\p\\gone.jpg", &buffer, 0, 0, 0, nullptr), 0);
        EXPECT_TRUE(w.reports.empty());
        EXPECT_EQ(Utf8(w.state.CurrentFileName), "");
    }
}

}  // namespace
}  // namespace davora::testing
