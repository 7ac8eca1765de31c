// The host's limits in the library: kept, read back and reset as the exports say,
// handed to every plug-in before it reads, and checked against every header before
// the library or the plug-in takes a block for the pixels (no pixel read, no block).
#include "registry/limits.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image_plugin.h"
#include "read/dib_handles.h"
#include "read/read_entry_points.h"
#include "registry/queries.h"
#include "support/process.h"

namespace davora::testing {
namespace {

constexpr char kImagePath[] = "C:\\PICS\\image.bmp";

DavoraLimits Limits(uint32_t width, uint32_t height, uint32_t pixels, uint32_t memoryMB, uint32_t pages) {
    return DavoraLimits{sizeof(DavoraLimits), width, height, pixels, memoryMB, pages};
}

std::string BytesOf(const DavoraLimits &limits) {
    return std::string(reinterpret_cast<const char *>(&limits), sizeof limits);
}

// What vykSetLimits and vykSetThreads of the image plug-in were handed, last.
DavoraLimits g_handed = {};
int32_t g_threads = -1;
void WINAPI RecordLimits(const DavoraLimits *limits) { g_handed = limits ? *limits : DavoraLimits{}; }
void WINAPI RecordThreads(int32_t count) { g_threads = count; }

// A 3000 x 2000 24-bit image (18 MB of rows) whose plug-in takes the limits.
struct LimitedProcess : Process {
    LimitedProcess() {
        TestImage image;
        image.width = 3000;
        image.height = 2000;
        image.bitsPerPixel = 24;
        TestImage::current() = image;
        FakeModule plugin = ImagePlugin();
        plugin.exports["vykSetLimits"] = reinterpret_cast<void *>(&RecordLimits);
        plugin.exports["vykSetThreads"] = reinterpret_cast<void *>(&RecordThreads);
        os.addModule("C:\\APP\\vykbmp32.dll", plugin);
        os.addFile(kImagePath, {'B', 'M'});
        attach();
        g_handed = {};
        g_threads = -1;
    }
    bool pixelsAsked() const {
        for (const std::string &call : TestImage::current().calls) {
            if (call.rfind("pixels", 0) == 0) return true;
        }
        return false;
    }
};

TEST(AllSetLimits, KeepsACopyReadsItBackAndNullSetsNone) {
    Process p;
    DavoraLimits none = {};
    none.structSize = sizeof none;
    ASSERT_EQ(AllGetLimits(p.state, &none), 1);
    EXPECT_EQ(BytesOf(none), BytesOf(Limits(0, 0, 0, 0, 0))) << "none by default";

    DavoraLimits set = Limits(1, 2, 3, 4, 5);
    EXPECT_EQ(AllSetLimits(p.state, &set), 1);
    set.maxWidth = 99;  // a copy was kept
    DavoraLimits got = Limits(7, 7, 7, 7, 7);
    EXPECT_EQ(AllGetLimits(p.state, &got), 1);
    EXPECT_EQ(BytesOf(got), BytesOf(Limits(1, 2, 3, 4, 5)));

    EXPECT_EQ(AllSetLimits(p.state, nullptr), 1);
    EXPECT_EQ(AllGetLimits(p.state, &got), 1);
    EXPECT_EQ(BytesOf(got), BytesOf(Limits(0, 0, 0, 0, 0)));
}

TEST(AllSetLimits, AWrongStructSizeIsRefusedAndChangesNothing) {
    for (uint32_t size : {0u, 20u, 23u, 25u, 28u}) {
        SCOPED_TRACE(size);
        Process p;
        DavoraLimits set = Limits(1, 2, 3, 4, 5);
        ASSERT_EQ(AllSetLimits(p.state, &set), 1);
        DavoraLimits wrong = Limits(9, 9, 9, 9, 9);
        wrong.structSize = size;
        EXPECT_EQ(AllSetLimits(p.state, &wrong), 0);
        DavoraLimits got = wrong;
        EXPECT_EQ(AllGetLimits(p.state, &got), 0);
        EXPECT_EQ(BytesOf(got), BytesOf(wrong)) << "nothing written";
        got = Limits(0, 0, 0, 0, 0);
        EXPECT_EQ(AllGetLimits(p.state, &got), 1);
        EXPECT_EQ(BytesOf(got), BytesOf(Limits(1, 2, 3, 4, 5)));
    }
    Process p;
    EXPECT_EQ(AllGetLimits(p.state, nullptr), 0);
}

TEST(AllSetLimits, ResetsNothingElse) {
    LimitedProcess p;
    p.state.LastErrorCode = 21;
    p.state.JpegQuality = 40;
    std::strcpy(p.state.CurrentExtension, "bmp");
    AllSetThreads(p.state, 3);
    DavoraLimits set = Limits(1, 2, 3, 4, 5);
    AllSetLimits(p.state, &set);
    AllSetLimits(p.state, nullptr);
    EXPECT_EQ(p.state.LastErrorCode, 21);
    EXPECT_EQ(p.state.JpegQuality, 40);
    EXPECT_STREQ(p.state.CurrentExtension, "bmp");
    EXPECT_EQ(AllSetThreads(p.state, 0), 3);
}

TEST(AllSetThreads, ReturnsThePreviousValueAsItWasSet) {
    Process p;
    EXPECT_EQ(AllSetThreads(p.state, 1), 0) << "one per processor by default";
    EXPECT_EQ(AllSetThreads(p.state, 4), 1);
    EXPECT_EQ(AllSetThreads(p.state, -2), 4);
    EXPECT_EQ(AllSetThreads(p.state, 0), -2);
}

TEST(Limits, ReachEveryPluginBeforeItReads) {
    LimitedProcess p;
    DavoraLimits set = Limits(5000, 0, 0, 64, 3);
    AllSetLimits(p.state, &set);
    AllSetThreads(p.state, 2);
    BITMAPINFOHEADER info = {};
    EXPECT_NE(AllReadHeader(p.state, kImagePath, &info), 0);
    EXPECT_EQ(BytesOf(g_handed), BytesOf(set));
    EXPECT_EQ(g_threads, 2);
    AllSetLimits(p.state, nullptr);
    EXPECT_NE(AllReadHeader(p.state, kImagePath, &info), 0);
    EXPECT_EQ(BytesOf(g_handed), BytesOf(Limits(0, 0, 0, 0, 0))) << "a plug-in already loaded is told again";
}

struct RefusalCase {
    const char *name;
    DavoraLimits limits;
    bool refused;
};

// 3000 x 2000 at 24 bits: 9000 bytes a row, 18,000,000 bytes (17.2 MiB).
const RefusalCase kRefusals[] = {
    {"none", Limits(0, 0, 0, 0, 0), false},
    {"width at the limit", Limits(3000, 0, 0, 0, 0), false},
    {"width over", Limits(2999, 0, 0, 0, 0), true},
    {"height over", Limits(0, 1999, 0, 0, 0), true},
    {"pixels at the limit", Limits(0, 0, 6000000, 0, 0), false},
    {"pixels over", Limits(0, 0, 5999999, 0, 0), true},
    {"memory within", Limits(0, 0, 0, 18, 0), false},
    {"memory over", Limits(0, 0, 0, 17, 0), true},
};

TEST(Limits, AHeaderBeyondOneFailsEveryReadWith33AndNoBlockOrPixelRead) {
    for (const RefusalCase &row : kRefusals) {
        SCOPED_TRACE(row.name);
        {
            LimitedProcess p;
            AllSetLimits(p.state, &row.limits);
            BITMAPINFOHEADER info = {};
            EXPECT_EQ(AllReadHeader(p.state, kImagePath, &info) == 0, row.refused);
            EXPECT_EQ(AllGetErrorCode(p.state), row.refused ? kErrorLimit : 0);
        }
        {
            LimitedProcess p;
            AllSetLimits(p.state, &row.limits);
            HGLOBAL rows = p.os.globalAlloc(0, 18000000);
            DibBuffer buffer = {18000000, 1, 0, rows};
            EXPECT_EQ(AllReadDIBImg(p.state, kImagePath, &buffer, 0, nullptr) == 0, row.refused);
            EXPECT_EQ(p.pixelsAsked(), !row.refused);
            p.os.globalFree(rows);
            if (row.refused) { EXPECT_EQ(AllGetErrorCode(p.state), kErrorLimit); }
        }
        for (int export_ = 0; export_ < 3 && row.refused; ++export_) {
            SCOPED_TRACE(export_);
            LimitedProcess p;
            AllSetLimits(p.state, &row.limits);
            int allocations = 0;
            p.os.onGlobalAlloc = [&](size_t) { ++allocations; };
            HGLOBAL block = export_ == 0   ? AllReadDIBHandle(p.state, kImagePath, nullptr)
                            : export_ == 1 ? AllReadDIBThumbnailHandle(p.state, kImagePath, 64, 64, nullptr)
                                           : AllReadThumbnailHandleEx(p.state, kImagePath, 64, 64, 0, nullptr);
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(allocations, 0) << "no block was asked for";
            EXPECT_FALSE(p.pixelsAsked());
            EXPECT_EQ(AllGetErrorCode(p.state), kErrorLimit);
            ReleasePlugins(p.state);
            EXPECT_EQ(p.os.leaks(), "");
        }
    }
}

TEST(Limits, TheLibrarysBlockIsHeldToTheMemoryLimitToo) {
    // 2.9 MiB of rows is within a 3 MiB limit; the packed DIB adds its 40-byte header.
    LimitedProcess p;
    TestImage::current().width = 1024;
    TestImage::current().height = 1024;
    TestImage::current().bitsPerPixel = 24;
    DavoraLimits limits = Limits(0, 0, 0, 3, 0);
    AllSetLimits(p.state, &limits);
    TestImage::current().rows.assign(3 * 1024 * 1024, 1);
    HGLOBAL block = AllReadDIBHandle(p.state, kImagePath, nullptr);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(AllGetErrorCode(p.state), kErrorLimit);
    EXPECT_FALSE(p.pixelsAsked());
    ReleasePlugins(p.state);
    EXPECT_EQ(p.os.leaks(), "");
}

TEST(Limits, APageCountOverMaxPagesFailsWith33) {
    for (int32_t allowed : {3, 2}) {
        SCOPED_TRACE(allowed);
        Process p;
        p.installPlugin("vyktif32.dll");
        p.os.addFile("C:\\pics\\pages.tif", {'I', 'I'});
        p.attach();
        DavoraLimits limits = Limits(0, 0, 0, 0, static_cast<uint32_t>(allowed));
        AllSetLimits(p.state, &limits);
        PluginScript::get().accepting = {"vyktif32.dll"};
        EXPECT_EQ(AllGetImageCount(p.state, "C:\\pics\\pages.tif"), allowed == 3 ? 3 : 0);  // the script's 3 pages
        EXPECT_EQ(AllGetErrorCode(p.state), allowed == 3 ? 0 : kErrorLimit);
        BITMAPINFOHEADER info = {};
        EXPECT_EQ(AllReadHeaderM(p.state, "C:\\pics\\pages.tif", &info, 2) != 0, allowed == 3);
    }
}

}  // namespace
}  // namespace davora::testing
