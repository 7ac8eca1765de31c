// Not a test: the scenes of the screenshots in docs/, which tools/screenshots.sh takes
// by running this disabled test with DAVORA_SCREENSHOTS naming the folder for the
// pictures and DAVORA_SCREENSHOT_LANGUAGE (en-US or ja-JP) the resource language.
// Each scene shows the real window of DAVORA32.dll and copies it from the screen
// into <language>-<scene>.bmp, or <scene>.bmp for the dialogs that only the Japanese
// block has (every language shows them so); the script turns them into PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "davora.h"
#include "resources/resource_ids.h"
#include "ui_test_support.h"

namespace davora::testing {
namespace {

// Lets the window finish painting: dispatches what is pending for a moment.
void Settle() {
    for (int i = 0; i < 20; ++i) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// The window as the screen shows it, caption and frame included, as a 24-bit BMP.
void Capture(HWND window, const std::string &path) {
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void *bits = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    const DWORD rowBytes = ((width * 3 + 3) / 4) * 4, pixelBytes = rowBytes * height;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + pixelBytes;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(&file), sizeof file);
    out.write(reinterpret_cast<const char *>(&header), sizeof header);
    out.write(static_cast<const char *>(bits), pixelBytes);
    EXPECT_TRUE(out.good()) << path;
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

TEST(Screenshots, DISABLED_TakeEveryWindow) {
    const char *folder = std::getenv("DAVORA_SCREENSHOTS");
    const char *language = std::getenv("DAVORA_SCREENSHOT_LANGUAGE");
    ASSERT_TRUE(folder && language) << "set DAVORA_SCREENSHOTS and DAVORA_SCREENSHOT_LANGUAGE";
    const std::string tag = language;
    ASSERT_TRUE(tag == "en-US" || tag == "ja-JP") << tag;
    SetThreadLocale(MAKELCID(tag == "ja-JP" ? MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN)
                                            : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             SORT_DEFAULT));
    const std::string prefix = std::string(folder) + "\\" + tag + "-";

    Layout layout;
    const std::string plugin = layout.dir() + "vykjpg32.dll";
    ASSERT_TRUE(CopyFileA((TestBinaryDir() + "vykphoto32.dll").c_str(), plugin.c_str(), FALSE));
    layout.addFile("photo.jpg", std::string(45000, '\0'));
    layout.load();
    HMODULE library = LibraryOf(layout);
    HostWindow host;
    MoveWindow(host.handle(), 0, 0, 640, 480, TRUE);

    auto setBar = layout.fn<decltype(&AllSetWaitingBar)>("AllSetWaitingBar");
    setBar(0, 100, 0);
    setBar(0, 100, 52);
    Settle();
    Capture(FindThreadDialog([](HWND window) { return GetDlgItem(window, IDC_PROGRESS_AREA) != nullptr; }),
            prefix + "waiting-bar.bmp");
    setBar(0, 100, 100);

    BITMAPINFOHEADER info{};
    ASSERT_NE(layout.fn<decltype(&AllReadHeader)>("AllReadHeader")((layout.dir() + "photo.jpg").c_str(), &info), 0);

    struct Scene {
        const char *name;
        int templateId;
        const char *procName;
        bool perLanguage;  // false: the Japanese template, whatever the language
        std::function<void(HWND)> arrange;
    } scenes[] = {
        {"jpeg-option", IDD_JPEG_OPTION, "xDlgProcJPG", false,
         [](HWND dialog) { SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 75), 0); }},
        {"tiff-option", IDD_TIFF_OPTION, "xDlgProcTIF", false,
         [](HWND dialog) { SendMessageW(GetDlgItem(dialog, IDC_TIFF_LZW), BM_CLICK, 0, 0); }},
        {"metafile-option", IDD_METAFILE_OPTION, "xDlgProcWMF", true, [](HWND) {}},
        {"file-information", IDD_FILE_INFO, "xDlgInfoProc", false, [](HWND) {}},
    };
    for (const Scene &scene : scenes) {
        if (!scene.perLanguage && tag != "ja-JP") continue;
        const std::string path = (scene.perLanguage ? prefix : std::string(folder) + "\\") + scene.name + ".bmp";
        RunModal(library, scene.templateId, layout.fn<DLGPROC>(scene.procName), host.handle(), [&](HWND dialog) {
            scene.arrange(dialog);
            Settle();
            Capture(dialog, path);
            SendMessageW(dialog, WM_CLOSE, 0, 0);
        });
    }
    layout.unload();
    DeleteFileA(plugin.c_str());
}

}  // namespace
}  // namespace davora::testing
