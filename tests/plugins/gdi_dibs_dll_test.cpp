// 32-bit DIBs as GDI makes them (GetDIBits of a drawn bitmap: BI_RGB, every fourth
// byte 0) through the real DAVORA32.dll and plug-ins under Wine: they are opaque
// images, saved so to the formats with alpha and read back from BMP as 24 bits; a
// DIB whose fourth bytes say something keeps them as its alpha.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "davora.h"
#include "layout.h"
#include "support/own_desktop.h"

namespace {

using davora::integration::Layout;

constexpr int32_t kWidth = 40, kHeight = 24;

// A bitmap GDI drew (two rectangles and a line), fetched with GetDIBits as 32-bit
// BI_RGB rows, bottom-up.
std::vector<uint8_t> GdiRows() {
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT left = {0, 0, kWidth / 2, kHeight}, right = {kWidth / 2, 0, kWidth, kHeight};
    HBRUSH red = CreateSolidBrush(RGB(200, 30, 10)), blue = CreateSolidBrush(RGB(10, 60, 220));
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, kWidth, kHeight);
    SelectObject(dc, old);
    std::vector<uint8_t> rows(static_cast<size_t>(kWidth) * 4 * kHeight);
    GetDIBits(dc, bitmap, 0, kHeight, rows.data(), &info, DIB_RGB_COLORS);
    DeleteObject(red);
    DeleteObject(blue);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return rows;
}

// A packed 32-bit DIB of `rows` in a moveable global block.
struct PackedDib {
    HGLOBAL block;
    explicit PackedDib(const std::vector<uint8_t> &rows) {
        block = GlobalAlloc(GMEM_MOVEABLE, 40 + rows.size());
        auto *bytes = static_cast<uint8_t *>(GlobalLock(block));
        BITMAPINFOHEADER info = {40, kWidth, kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::memcpy(bytes, &info, sizeof info);
        std::memcpy(bytes + 40, rows.data(), rows.size());
        GlobalUnlock(block);
    }
    ~PackedDib() { GlobalFree(block); }
};

class GdiDibs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { davora::testing::UseOwnDesktop(); }
    void SetUp() override {
        for (const char *format : {"bmp", "png", "tga", "tif"})
            layout.addCopy(std::string("vyk") + format + "32.dll", std::string("vyk") + format + "32.dll");
        layout.load();
    }
    void TearDown() override { layout.unload(); }

    bool save(const std::string &name, const std::vector<uint8_t> &rows) {
        PackedDib dib(rows);
        DibBuffer buffer = {static_cast<int32_t>(40 + rows.size()), 1, 0, dib.block};
        return layout.fn<decltype(&AllSaveDIBImg)>("AllSaveDIBImg")((layout.dir() + name).c_str(), &buffer, 40,
                                                                     nullptr) != 0;
    }
    uint16_t depthOf(const std::string &name) {
        BITMAPINFOHEADER info = {};
        EXPECT_NE(layout.fn<decltype(&AllReadHeader)>("AllReadHeader")((layout.dir() + name).c_str(), &info), 0);
        return info.biBitCount;
    }
    // The file's pixels as blue-green-red-alpha rows (bottom-up).
    std::vector<uint8_t> readBack(const std::string &name) {
        std::string path = layout.dir() + name;
        std::vector<uint8_t> rows(static_cast<size_t>(kWidth) * 4 * kHeight);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, rows.size());
        DibBuffer buffer = {static_cast<int32_t>(rows.size()), 1, 0, block};
        EXPECT_NE(layout.fn<decltype(&AllReadImageWithAlpha)>("AllReadImageWithAlpha")(path.c_str(), &buffer, 0, 0, 0,
                                                                                        nullptr),
                  0);
        std::memcpy(rows.data(), GlobalLock(block), rows.size());
        GlobalUnlock(block);
        GlobalFree(block);
        return rows;
    }

    Layout layout;
};

std::vector<uint8_t> WithAlpha(std::vector<uint8_t> rows, bool varied) {
    for (size_t i = 3; i < rows.size(); i += 4) rows[i] = varied ? static_cast<uint8_t>(i * 3) : 255;
    return rows;
}

TEST_F(GdiDibs, AGdiDibIsOpaqueAndAnAlphaDibKeepsItsAlpha) {
    const std::vector<uint8_t> gdi = GdiRows();
    for (size_t i = 3; i < gdi.size(); i += 4) ASSERT_EQ(gdi[i], 0) << "GDI leaves the fourth bytes 0";
    for (const char *name : {"grab.png", "grab.tga", "grab.tif"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(save(name, gdi));
        EXPECT_EQ(readBack(name), WithAlpha(gdi, false)) << "the colours, opaque";
    }
    const std::vector<uint8_t> alpha = WithAlpha(gdi, true);
    for (const char *name : {"alpha.png", "alpha.tga", "alpha.tif"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(save(name, alpha));
        EXPECT_EQ(readBack(name), alpha);
    }
    // BMP keeps the bytes as given; its reader tells GDI's zeros from alpha.
    ASSERT_TRUE(save("alpha.bmp", alpha));
    EXPECT_EQ(depthOf("alpha.bmp"), 32);
    ASSERT_TRUE(save("grab.bmp", gdi));
    EXPECT_EQ(depthOf("grab.bmp"), 24) << "a BI_RGB file whose fourth bytes are all 0 holds a 24-bit image";
    HGLOBAL dib = layout.fn<decltype(&AllReadDIBHandle)>("AllReadDIBHandle")((layout.dir() + "grab.bmp").c_str(), nullptr);
    ASSERT_NE(dib, nullptr);
    const auto *pixels = static_cast<const uint8_t *>(GlobalLock(dib)) + 40;
    for (size_t p = 0; p < static_cast<size_t>(kWidth) * kHeight; ++p) {
        ASSERT_EQ(std::memcmp(pixels + 3 * p, gdi.data() + 4 * p, 3), 0) << "pixel " << p;  // 120-byte rows: no padding
    }
    GlobalUnlock(dib);
    GlobalFree(dib);
}

}  // namespace
