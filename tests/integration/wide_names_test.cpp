// Names outside the ANSI code page and beyond MAX_PATH through the real DLL and the
// project's plug-ins under Wine: every W export on files named in Japanese, Chinese and
// Greek, with spaces, in folders deeper than MAX_PATH and with the \\?\ prefix; what
// AllGetFileName and AllGetFileNameW give after each kind of call; and an ANSI target
// so long that its temporary file is longer than MAX_PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "davora.h"
#include "layout.h"

namespace davora::integration {
namespace {

std::wstring Widened(const std::string &ansi) {
    std::wstring wide(ansi.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), static_cast<int>(wide.size())) - 1);
    return wide;
}

bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A packed 8-bit grey DIB of 6 x 4 (or 32-bit with a gradient of alpha) in a global block.
struct GlobalDib {
    HGLOBAL block;
    explicit GlobalDib(uint16_t bits) {
        size_t colours = bits == 8 ? 256 : 0;
        block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 4 * colours + 4 * 6 * 4);
        auto *info = static_cast<BITMAPINFOHEADER *>(GlobalLock(block));
        *info = BITMAPINFOHEADER{40, 6, 4, 1, bits, BI_RGB, 0, 0, 0, 0, 0};
        auto *table = reinterpret_cast<RGBQUAD *>(info + 1);
        for (size_t i = 0; i < colours; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        auto *pixels = reinterpret_cast<BYTE *>(table + colours);
        for (size_t i = 0; i < 4 * 6 * 4; ++i) pixels[i] = static_cast<BYTE>(i * 5);
        GlobalUnlock(block);
    }
    ~GlobalDib() { GlobalFree(block); }
    DibBuffer buffer() const { return DibBuffer{0, 1, 0, block}; }
};

// The 4 rows of 6 pixels of the 8-bit image (its rows are 8 bytes apart; the padding
// is the writer's).
bool SamePixels(const BYTE *a, const BYTE *b) {
    for (int row = 0; row < 4; ++row) {
        if (std::memcmp(a + 8 * row, b + 8 * row, 6) != 0) return false;
    }
    return true;
}

#define DAVORA_W(name) decltype(&::name) name = layout.fn<decltype(&::name)>(#name)
struct WideExports {
    Layout &layout;
    DAVORA_W(AllReadHeaderW);
    DAVORA_W(AllReadPaletteW);
    DAVORA_W(AllReadDIBImgW);
    DAVORA_W(AllReadImgW);
    DAVORA_W(AllDecodeImgW);
    DAVORA_W(AllDecodeImg);
    DAVORA_W(AllGetImageCountW);
    DAVORA_W(AllReadHeaderMW);
    DAVORA_W(AllReadPaletteMW);
    DAVORA_W(AllReadDIBImgMW);
    DAVORA_W(AllReadAlphaW);
    DAVORA_W(AllReadImageWithAlphaW);
    DAVORA_W(AllSaveDIBImgW);
    DAVORA_W(AllSaveImgW);
    DAVORA_W(AllSaveDIBImgMW);
    DAVORA_W(AllSaveImageWithAlphaW);
    DAVORA_W(AllEncodeImgW);
    DAVORA_W(AllSetSaveOptionW);
    DAVORA_W(AllSetSaveOption);
    DAVORA_W(AllSetReadOptionW);
    DAVORA_W(AllGetFileTypeW);
    DAVORA_W(AllGetFileType);
    DAVORA_W(AllReadDIBHandleW);
    DAVORA_W(AllReadDIBThumbnailHandleW);
    DAVORA_W(AllGetFileName);
    DAVORA_W(AllGetFileNameW);
    DAVORA_W(AllReadDIBImg);
    DAVORA_W(AllSaveDIBImg);
    DAVORA_W(AllGetErrorCode);
};
#undef DAVORA_W

class WideNames : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *plugin : {"vykbmp32.dll", "vyktif32.dll", "vyktga32.dll", "vykjpg32.dll"})
            layout.addCopy(plugin, plugin);
        layout.load();
        w.emplace(WideExports{layout});
        dir = Widened(layout.dir());
    }
    void TearDown() override {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            DeleteFileW(it->c_str());
            RemoveDirectoryW(it->c_str());
        }
    }
    // A folder made through the long form, removed after the test.
    std::wstring folder(const std::wstring &path) {
        CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
        made.push_back(L"\\\\?\\" + path);
        return path + L"\\";
    }
    std::wstring file(const std::wstring &path) {
        made.push_back(path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path);
        return path;
    }
    Layout layout;
    std::optional<WideExports> w;  // once the library is loaded
    std::wstring dir;
    std::vector<std::wstring> made;
};

TEST_F(WideNames, EveryWExportOnNamesOutsideTheCodePageAndBeyondMaxPath) {
    const std::wstring deep = folder(folder(folder(dir + L"\u9577\u3044 " + std::wstring(120, L'a')) +
                                            std::wstring(120, L'b')) +
                                     L"\u03B2\u03B1\u03B8\u03CD " + std::wstring(100, L'c'));
    ASSERT_GT(deep.size(), 350u);
    const struct {
        const char *what;
        std::wstring stem;
    } cases[] = {
        {"Japanese", dir + L"\u65E5\u672C\u306E\u5199\u771F"},
        {"Chinese with a space", dir + L"\u7167\u7247 \u4E00"},
        {"Greek", dir + L"\u0395\u03B9\u03BA\u03CC\u03BD\u03B1 \u03C6\u03C9\u03C4\u03CC"},
        {"in a folder beyond MAX_PATH", deep + L"\u540D\u524D"},
        {"with the long prefix", L"\\\\?\\" + deep + L"\u0394"},
    };
    GlobalDib grey(8), rgba(32);
    // The same image under an ASCII name: what the ANSI exports answer for it, the W
    // ones answer for the others.
    const std::string ascii = layout.dir() + "ascii.bmp";
    DibBuffer asciiBuffer = grey.buffer();
    ASSERT_EQ(w->AllSaveDIBImg(ascii.c_str(), &asciiBuffer, 1064, nullptr), 1);
    file(Widened(ascii));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring bmp = file(c.stem + L".bmp"), tga = file(c.stem + L".tga"), tif = file(c.stem + L".tif");
        DibBuffer buffer = grey.buffer();
        ASSERT_EQ(w->AllSaveDIBImgW(bmp.c_str(), &buffer, 1064, nullptr), 1) << "error " << w->AllGetErrorCode();
        ASSERT_TRUE(Exists(bmp));
        BITMAPINFOHEADER info = {};
        EXPECT_EQ(w->AllReadHeaderW(bmp.c_str(), &info), 1);
        EXPECT_EQ(info.biWidth, 6);
        EXPECT_EQ(info.biBitCount, 8);
        HPALETTE palette = w->AllReadPaletteW(bmp.c_str());
        EXPECT_NE(palette, nullptr);
        DeleteObject(palette);
        std::vector<BYTE> rowsRead(1064 + 24 * 4), imageRead(24 * 4);
        DibBuffer into = {static_cast<int32_t>(rowsRead.size()), 0, 0, rowsRead.data()};
        DibBuffer image = {static_cast<int32_t>(imageRead.size()), 0, 0, imageRead.data()};
        EXPECT_EQ(w->AllReadDIBImgW(bmp.c_str(), &into, 1064, nullptr), 1);
        EXPECT_EQ(w->AllReadImgW(bmp.c_str(), &image, nullptr), 1);
        const BYTE *saved = static_cast<BYTE *>(GlobalLock(grey.block)) + 1064;
        EXPECT_TRUE(SamePixels(rowsRead.data() + 1064, saved)) << "the rows come back";
        EXPECT_TRUE(SamePixels(imageRead.data(), saved));
        GlobalUnlock(grey.block);
        HGLOBAL whole = w->AllReadDIBHandleW(bmp.c_str(), nullptr);
        EXPECT_NE(whole, nullptr);
        GlobalFree(whole);
        HGLOBAL thumbnail = w->AllReadDIBThumbnailHandleW(bmp.c_str(), 3, 3, nullptr);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(static_cast<BITMAPINFOHEADER *>(GlobalLock(thumbnail))->biWidth, 3);
        GlobalUnlock(thumbnail);
        GlobalFree(thumbnail);
        EXPECT_EQ(w->AllGetFileTypeW(bmp.c_str()), w->AllGetFileType(ascii.c_str()));

        // Header and rows of the caller's own (a 24-bit TGA), alpha (a 32-bit TGA).
        auto *dib = static_cast<BITMAPINFOHEADER *>(GlobalLock(grey.block));
        DibBuffer rows = {0, 0, 0, reinterpret_cast<BYTE *>(dib) + 1064};
        EXPECT_EQ(w->AllSaveImgW(tga.c_str(), &rows, dib, nullptr, nullptr), 1) << "error " << w->AllGetErrorCode();
        GlobalUnlock(grey.block);
        DibBuffer alpha = rgba.buffer();
        EXPECT_EQ(w->AllSaveImageWithAlphaW(tga.c_str(), &alpha, 40, 0, 0, nullptr), 1)
            << "error " << w->AllGetErrorCode();
        std::vector<BYTE> mask(8 * 4), withAlpha(6 * 4 * 4);
        DibBuffer maskBuffer = {static_cast<int32_t>(mask.size()), 0, 0, mask.data()};
        DibBuffer withAlphaBuffer = {static_cast<int32_t>(withAlpha.size()), 0, 0, withAlpha.data()};
        EXPECT_NE(w->AllReadAlphaW(tga.c_str(), &maskBuffer, 0, nullptr), 0);
        EXPECT_NE(w->AllReadImageWithAlphaW(tga.c_str(), &withAlphaBuffer, 0, 0, 0, nullptr), 0);

        // Pages: two appended, the second read back.
        EXPECT_EQ(w->AllSaveDIBImgMW(tif.c_str(), &buffer, 1064, nullptr), 1) << "error " << w->AllGetErrorCode();
        EXPECT_EQ(w->AllSaveDIBImgMW(tif.c_str(), &buffer, 1064, nullptr), 1);
        EXPECT_EQ(w->AllGetImageCountW(tif.c_str()), 2);
        EXPECT_EQ(w->AllReadHeaderMW(tif.c_str(), &info, 1), 1);
        EXPECT_EQ(info.biHeight, 4);
        palette = w->AllReadPaletteMW(tif.c_str(), 1);
        EXPECT_NE(palette, nullptr);
        DeleteObject(palette);
        std::vector<BYTE> page(1064 + 24 * 4);
        DibBuffer pageBuffer = {static_cast<int32_t>(page.size()), 0, 0, page.data()};
        EXPECT_EQ(w->AllReadDIBImgMW(tif.c_str(), &pageBuffer, 1064, 1, nullptr), 1);
        EXPECT_EQ(page, rowsRead) << "the second page holds the same rows";

        // What the plug-ins answer for an ASCII name they answer for these.
        EXPECT_EQ(w->AllSetSaveOptionW((c.stem + L".jpg").c_str(), 80), w->AllSetSaveOption("x.jpg", 80));
        w->AllSetReadOptionW((c.stem + L".jpg").c_str(), 1);
        EXPECT_STREQ(w->AllGetFileNameW(), L"") << "a read option leaves no name behind";
        EXPECT_EQ(w->AllDecodeImgW(bmp.c_str(), nullptr, 0, 0, 0, 0), w->AllDecodeImg(ascii.c_str(), nullptr, 0, 0, 0, 0));
        const std::wstring coded = file(c.stem + L".coded");
        int32_t encoded = w->AllEncodeImgW(coded.c_str(), grey.block, 0x0100, 0, 0);
        EXPECT_EQ(encoded != 0, Exists(coded)) << "encoded " << encoded;
    }
}

// The name the waiting callback sees, in both forms.
std::string g_ansiSeen;
std::wstring g_wideSeen;
WideExports *g_exports = nullptr;
int32_t WINAPI RecordTheNames(uint32_t, uint32_t, uint32_t) {
    if (g_ansiSeen.empty()) {
        g_ansiSeen = g_exports->AllGetFileName();
        g_wideSeen = g_exports->AllGetFileNameW();
    }
    return 0;
}

TEST_F(WideNames, TheFileNameInBothFormsAfterEachKindOfCall) {
    ASSERT_EQ(GetACP(), 1252u) << "runs in Wine's Western code page";
    g_exports = &*w;
    GlobalDib grey(8);
    DibBuffer buffer = grey.buffer();
    const std::wstring japanese = file(dir + L"\u65E5\u672C.bmp");
    ASSERT_EQ(w->AllSaveDIBImgW(japanese.c_str(), &buffer, 1064, nullptr), 1);
    const std::string cafe = layout.dir() + "caf\xE9.bmp";
    ASSERT_EQ(w->AllSaveDIBImg(cafe.c_str(), &buffer, 1064, nullptr), 1);
    file(Widened(cafe));

    std::vector<BYTE> pixels(1064 + 24 * 4);
    DibBuffer into = {static_cast<int32_t>(pixels.size()), 0, 0, pixels.data()};
    g_ansiSeen.clear();
    ASSERT_EQ(w->AllReadDIBImgW(japanese.c_str(), &into, 1064, RecordTheNames), 1);
    EXPECT_EQ(g_wideSeen, japanese);
    EXPECT_EQ(g_ansiSeen, layout.dir() + "??.bmp") << "what the code page lacks is '?'";

    g_ansiSeen.clear();
    ASSERT_EQ(w->AllReadDIBImg(cafe.c_str(), &into, 1064, RecordTheNames), 1);
    EXPECT_EQ(g_ansiSeen, cafe);
    EXPECT_EQ(g_wideSeen, dir + L"caf\u00E9.bmp");
    EXPECT_STREQ(w->AllGetFileName(), "");
    EXPECT_STREQ(w->AllGetFileNameW(), L"");
}

TEST_F(WideNames, AnAnsiTargetOf259CharactersSavesThroughALongTemporaryName) {
    const std::string target = layout.dir() + std::string(259 - layout.dir().size() - 4, 'x') + ".bmp";
    ASSERT_EQ(target.size(), 259u);
    file(Widened(target));
    GlobalDib grey(8);
    DibBuffer buffer = grey.buffer();
    EXPECT_EQ(w->AllSaveDIBImg(target.c_str(), &buffer, 1064, nullptr), 1) << "error " << w->AllGetErrorCode();
    EXPECT_TRUE(Exists(Widened(target)));
    EXPECT_EQ(w->AllSaveDIBImg((target + "p").c_str(), &buffer, 1064, nullptr), 0) << "260 is beyond the ANSI limit";
}

}  // namespace
}  // namespace davora::integration
