// ANSI names in a double-byte code page through the real DLL: run under Wine with the
// Japanese code page (932; ctest sets LC_ALL=ja_JP.UTF-8 for this program), where the
// second byte of U+8868 is 0x5C, the backslash.  The name must be split by character:
// the save's temporary file lies in the target's folder under its own name.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "davora.h"
#include "layout.h"

namespace davora::integration {
namespace {

#define HYOU "\x95\x5C"  // U+8868 in Shift-JIS

std::vector<std::string> g_namesSeen;
decltype(&AllGetFileName) g_fileName = nullptr;

int32_t WINAPI RecordTheName(uint32_t, uint32_t, uint32_t) {
    g_namesSeen.push_back(g_fileName());
    return 0;
}

TEST(CodePage932, ANameWhoseSecondByteIsABackslashIsSplitByCharacter) {
    ASSERT_EQ(GetACP(), 932u) << "run with LC_ALL=ja_JP.UTF-8";
    Layout layout;
    layout.addCopy("vykbmp32.dll", "vykbmp32.dll");
    layout.load();
    g_fileName = layout.fn<decltype(&AllGetFileName)>("AllGetFileName");
    auto save = layout.fn<decltype(&AllSaveDIBImg)>("AllSaveDIBImg");
    auto readHeader = layout.fn<decltype(&AllReadHeader)>("AllReadHeader");

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 16 * 8 * 3);
    BITMAPINFOHEADER info = {40, 16, 8, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(GlobalLock(block), &info, sizeof info);
    GlobalUnlock(block);
    DibBuffer buffer = {static_cast<int32_t>(GlobalSize(block)), 1, 0, block};
    std::string target = layout.dir() + HYOU ".bmp";
    EXPECT_EQ(save(target.c_str(), &buffer, 40, RecordTheName), 1)
        << "error " << layout.fn<decltype(&AllGetErrorCode)>("AllGetErrorCode")();
    ASSERT_FALSE(g_namesSeen.empty());
    EXPECT_EQ(g_namesSeen.front(), layout.dir() + "vyk#1#2!.bmp") << "the temporary file beside the target";
    BITMAPINFOHEADER back = {};
    EXPECT_NE(readHeader(target.c_str(), &back), 0);
    EXPECT_EQ(back.biWidth, 16);
    DeleteFileA(target.c_str());
    GlobalFree(block);
}

}  // namespace
}  // namespace davora::integration
