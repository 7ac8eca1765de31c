// The project's plug-ins with the library's own waiting bar as their callback, under
// Wine: a host that presses Esc as soon as the bar is up stops the read or the save,
// and gets its window back with no bar left, whatever the plug-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "davora.h"
#include "resources/resource_ids.h"
#include "ui_test_support.h"

namespace davora::testing {
namespace {

bool IsWaitingBar(HWND window) { return GetDlgItem(window, IDC_PROGRESS_AREA) != nullptr; }

decltype(&AllSetWaitingBar) g_setBar = nullptr;
bool g_escPosted = false;

// AllSetWaitingBar, and Esc posted to the bar the moment it has opened.
int32_t WINAPI EscOnceTheBarIsUp(uint32_t rangeStart, uint32_t rangeEnd, uint32_t current) {
    int32_t answer = g_setBar(rangeStart, rangeEnd, current);
    HWND bar = g_escPosted ? nullptr : FindThreadDialog(IsWaitingBar);
    if (bar != nullptr) {
        PostMessageW(bar, WM_KEYDOWN, VK_ESCAPE, 0);
        g_escPosted = true;
    }
    return answer;
}

// A packed DIB of 160 x 600 pixels in a global block: 24 bits, or 8 with a grey
// palette for the formats that hold no more.
struct Picture {
    HGLOBAL block;
    int32_t pixelOffset;
    explicit Picture(uint16_t bits) {
        const int32_t width = 160, height = 600;
        uint32_t colours = bits <= 8 ? 1u << bits : 0;
        pixelOffset = static_cast<int32_t>(40 + 4 * colours);
        size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
        block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, pixelOffset + stride * height);
        auto *bytes = static_cast<uint8_t *>(GlobalLock(block));
        BITMAPINFOHEADER info = {40, width, height, 1, bits, BI_RGB, 0, 0, 0, colours, 0};
        std::memcpy(bytes, &info, sizeof info);
        for (uint32_t i = 0; i < colours; ++i) {
            auto level = static_cast<uint8_t>(i);
            RGBQUAD entry = {level, level, level, 0};
            std::memcpy(bytes + 40 + 4 * i, &entry, 4);
        }
        for (size_t i = 0; i < stride * height; ++i) bytes[pixelOffset + i] = static_cast<uint8_t>(i * 7 / 5);
        GlobalUnlock(block);
    }
    ~Picture() { GlobalFree(block); }
    DibBuffer buffer() const { return DibBuffer{static_cast<int32_t>(GlobalSize(block)), 1, 0, block}; }
};

TEST(PluginProgress, EscDuringAReadOrASaveClosesTheBarAndGivesTheOwnerBack) {
    const char *formats[] = {"bmp", "pcx", "tga", "png", "jpg", "tif", "gif"};
    Layout layout;
    for (const char *format : formats) layout.addCopy(std::string("vyk") + format + "32.dll", std::string("vyk") + format + "32.dll");
    layout.load();
    g_setBar = layout.fn<decltype(&AllSetWaitingBar)>("AllSetWaitingBar");
    auto save = layout.fn<decltype(&AllSaveDIBImg)>("AllSaveDIBImg");
    auto read = layout.fn<decltype(&AllReadDIBHandle)>("AllReadDIBHandle");
    HostWindow host;
    for (const char *format : formats) {
        SCOPED_TRACE(format);
        Picture picture(std::strcmp(format, "gif") == 0 ? 8 : 24);
        DibBuffer buffer = picture.buffer();
        std::string file = layout.dir() + "picture." + format;
        ASSERT_EQ(save(file.c_str(), &buffer, picture.pixelOffset, nullptr), 1);
        for (bool saving : {false, true}) {
            SCOPED_TRACE(saving ? "save" : "read");
            g_escPosted = false;
            std::string again = layout.dir() + "again." + format;
            HGLOBAL dib = nullptr;
            bool done = saving ? save(again.c_str(), &buffer, picture.pixelOffset, EscOnceTheBarIsUp) != 0
                               : (dib = read(file.c_str(), EscOnceTheBarIsUp)) != nullptr;
            if (dib != nullptr) GlobalFree(dib);
            EXPECT_TRUE(g_escPosted) << "the bar came up";
            EXPECT_FALSE(done) << "Esc stops the work";
            EXPECT_EQ(FindThreadDialog(IsWaitingBar), nullptr) << "no bar is left up";
            EXPECT_TRUE(IsWindowEnabled(host.handle())) << "the owner is enabled again";
            EXPECT_EQ(GetFileAttributesA(again.c_str()), INVALID_FILE_ATTRIBUTES) << "a stopped save leaves no file";
        }
    }
}

}  // namespace
}  // namespace davora::testing
