// The real waiting bar of DAVORA32.dll under Wine: what AllSetWaitingBar returns over
// a range, when it draws and pumps messages, Abort and Esc, the owner disabled while
// the bar is up, and the pixels of the bar read back from the window.
#include <gtest/gtest.h>

#include "bar_picture.h"
#include "davora.h"
#include "resources/resource_ids.h"
#include "ui/waiting_bar_plan.h"
#include "ui_test_support.h"

namespace davora::testing {
namespace {

bool IsWaitingBar(HWND window) { return GetDlgItem(window, IDC_PROGRESS_AREA) != nullptr; }

class WaitingBar : public ::testing::Test {
  protected:
    void SetUp() override {
        layout_.load();
        setBar_ = layout_.fn<decltype(&AllSetWaitingBar)>("AllSetWaitingBar");
        ASSERT_NE(setBar_, nullptr);
    }
    void TearDown() override { EXPECT_EQ(CountThreadDialogs(IsWaitingBar), 0) << "a bar was left up"; }

    int32_t call(uint32_t rangeStart, uint32_t rangeEnd, uint32_t current) {
        return setBar_(rangeStart, rangeEnd, current);
    }
    static HWND Bar() { return FindThreadDialog(IsWaitingBar); }

    Layout layout_;
    decltype(&AllSetWaitingBar) setBar_ = nullptr;
};

// True while a message posted to `window` is still waiting in the queue.
bool Pending(HWND window) {
    MSG message;
    return PeekMessageW(&message, window, WM_APP, WM_APP, PM_NOREMOVE) != 0;
}

BarEdges EdgesOf(HWND area) {
    RECT client{};
    GetClientRect(area, &client);
    return BarEdgesOf(client.left, client.top, client.right, client.bottom);
}

void ExpectPixels(HWND area, const std::vector<ExpectedPixel> &expected) {
    HDC dc = GetDC(area);
    for (const ExpectedPixel &pixel : expected) {
        COLORREF colour = GetPixel(dc, pixel.x, pixel.y);
        uint32_t rgb = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
        EXPECT_EQ(rgb, pixel.rgb) << pixel.what << " at (" << pixel.x << ", " << pixel.y << "): " << std::hex
                                  << rgb << " instead of " << pixel.rgb;
    }
    ReleaseDC(area, dc);
}

TEST_F(WaitingBar, OpensDrawsPumpsAndClosesOverTheRange) {
    HostWindow host;
    ASSERT_EQ(GetActiveWindow(), host.handle());
    EXPECT_EQ(call(0, 100, 0), 0);
    HWND bar = Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetWindow(bar, GW_OWNER), host.handle());
    EXPECT_FALSE(IsWindowEnabled(host.handle())) << "the owner is disabled while the bar is up";
    EXPECT_EQ(ItemText(bar, IDC_CANCEL), "Abort");
    HWND area = GetDlgItem(bar, IDC_PROGRESS_AREA);
    BarEdges edges = EdgesOf(area);
    ExpectPixels(area, EmptyBedPixels(edges));

    PostMessageW(host.handle(), WM_APP, 0, 0);
    EXPECT_EQ(call(0, 100, 50), 0);
    EXPECT_EQ(call(0, 100, 51), 0);
    EXPECT_TRUE(Pending(host.handle())) << "values that are not multiples of 4 neither draw nor pump";
    ExpectPixels(area, EmptyBedPixels(edges));

    EXPECT_EQ(call(0, 100, 52), 0);
    EXPECT_FALSE(Pending(host.handle())) << "an advance dispatches the thread's messages";
    const BarProgress range = StartProgress(0, 100);
    ExpectPixels(area, BarPixels(edges, BarRightEnd(range, edges, 52)));

    EXPECT_EQ(call(0, 100, 100), 0);
    EXPECT_EQ(Bar(), nullptr);
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_TRUE(IsWindowEnabled(host.handle()));
    EXPECT_EQ(GetActiveWindow(), host.handle());
}

TEST_F(WaitingBar, ClosingOnAValueOutsideTheRangeAsksToStop) {
    HostWindow host;
    EXPECT_EQ(call(0, 100, 0), 0);
    ASSERT_NE(Bar(), nullptr);
    EXPECT_EQ(call(0, 100, 101), 1);
    EXPECT_EQ(Bar(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(host.handle()));
}

TEST_F(WaitingBar, AbortButtonAndEscStopTheWork) {
    const std::pair<const char *, std::function<void(HWND)>> stops[] = {
        {"Abort button", [](HWND bar) { PostMessageW(GetDlgItem(bar, IDC_CANCEL), BM_CLICK, 0, 0); }},
        {"Esc key", [](HWND bar) { PostMessageW(bar, WM_KEYDOWN, VK_ESCAPE, 0); }},
    };
    for (const auto &[name, stop] : stops) {
        SCOPED_TRACE(name);
        HostWindow host;
        EXPECT_EQ(call(0, 100, 0), 0);
        HWND bar = Bar();
        ASSERT_NE(bar, nullptr);
        stop(bar);
        EXPECT_EQ(call(0, 100, 53), 0) << "no pump: the request is not seen yet";
        EXPECT_EQ(call(0, 100, 56), 1);
        EXPECT_EQ(call(0, 100, 57), 0) << "values that do not advance still go on";
        EXPECT_EQ(call(0, 100, 60), 1) << "every later advance reports the abort";
        EXPECT_EQ(call(0, 100, 100), 0) << "closing at the range end";
        EXPECT_EQ(Bar(), nullptr);
        EXPECT_EQ(call(0, 100, 0), 0);
        EXPECT_EQ(call(0, 100, 4), 0) << "a new bar starts without the old abort";
        EXPECT_EQ(call(0, 100, 100), 0);
    }
}

TEST_F(WaitingBar, WithoutABarAdvancesGoOnAndClosesDoNothing) {
    EXPECT_EQ(call(0, 100, 52), 0);
    EXPECT_EQ(call(0, 100, 100), 0);
    EXPECT_EQ(call(0, 100, 101), 1);
    EXPECT_EQ(CountThreadDialogs(IsWaitingBar), 0);
}

TEST_F(WaitingBar, OpeningAgainReplacesTheBarAndKeepsTheHostAsOwner) {
    HostWindow host;
    EXPECT_EQ(call(0, 100, 0), 0);
    HWND first = Bar();
    EXPECT_EQ(call(0, 100, 0), 0);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(CountThreadDialogs(IsWaitingBar), 1);
    HWND second = Bar();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetWindow(second, GW_OWNER), host.handle());
    EXPECT_FALSE(IsWindowEnabled(host.handle()));
    EXPECT_EQ(call(0, 100, 100), 0);
    EXPECT_TRUE(IsWindowEnabled(host.handle()));
}

TEST_F(WaitingBar, WithoutAnActiveWindowTheBarHasNoOwner) {
    ASSERT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(call(0, 100, 0), 0);
    HWND bar = Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetWindow(bar, GW_OWNER), nullptr);
    EXPECT_EQ(call(0, 100, 100), 0);
    EXPECT_FALSE(IsWindow(bar));
}

TEST_F(WaitingBar, CaptionAndAltF4NeitherMoveNorCloseIt) {
    HostWindow host;
    EXPECT_EQ(call(0, 100, 0), 0);
    HWND bar = Bar();
    ASSERT_NE(bar, nullptr);
    RECT before{}, after{};
    GetWindowRect(bar, &before);
    SendMessageW(bar, WM_SYSCOMMAND, SC_CLOSE, 0);
    SendMessageW(bar, WM_SYSCOMMAND, SC_MOVE, 0);
    SendMessageW(bar, WM_SYSKEYDOWN, VK_F4, 1 << 29);
    GetWindowRect(bar, &after);
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_EQ(call(0, 100, 100), 0);
}

TEST_F(WaitingBar, QuitRequestSurvivesThePump) {
    HostWindow host;
    EXPECT_EQ(call(0, 100, 0), 0);
    PostQuitMessage(3);
    EXPECT_EQ(call(0, 100, 52), 0);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the host still gets its WM_QUIT";
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_EQ(call(0, 100, 100), 0);
}

TEST(WaitingBarGeometry, MulDivAgreesWithWindows) {
    const int32_t rows[][3] = {
        {52, 172, 101}, {100, 172, 101}, {1, 1, 2},   {-1, 1, 2},         {1, -1, 2},       {-1, -1, 2},
        {3, 1, -2},     {5, 7, 0},       {0, 5, 3},   {52, 172, -1},      {0x7FFFFFFF, 2, 1},
        {0x40000000, 4, 2}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, {7, 5, 2}, {-7, 5, 2}, {7, -5, -2},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(davora::MulDiv(row[0], row[1], row[2]), ::MulDiv(row[0], row[1], row[2]))
            << row[0] << " * " << row[1] << " / " << row[2];
    }
}

}  // namespace
}  // namespace davora::testing
