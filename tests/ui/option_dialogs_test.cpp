// The real option and information dialogs of DAVORA32.dll under Wine, shown modally
// from the library's module with its exported procedures and driven by messages:
// what each shows on opening, what it remembers, and what lands in DAVORA.INI.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "davora.h"
#include "resources/resource_ids.h"
#include "ui_test_support.h"

namespace davora::testing {
namespace {

// The profile functions look for a bare "DAVORA.INI" in the Windows directory, so this full path
// names the same file for the calls that need one, such as DeleteFileA.
std::string WindowsSettingsFile() {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows) + "\\DAVORA.INI";
}

// Binary mode keeps the bytes as they are on disk, which the size comparison and the TIFF offsets
// below depend on. A file that cannot be opened gives an empty string.
std::string FileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each test gets a freshly loaded library and no settings file in the Windows directory. The
// library remembers dialog choices while it stays loaded, so tests open a dialog several times
// within one body to see what carries over.
class OptionDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        // A file left by an interrupted run would otherwise supply values to the checks, so it is
        // removed before the library is loaded.
        DeleteFileA(WindowsSettingsFile().c_str());
        layout_.load();
        library_ = LibraryOf(layout_);
        // A fatal failure in SetUp keeps the test body from running with a null module.
        ASSERT_NE(library_, nullptr);
    }
    void TearDown() override {
        DeleteFileA(WindowsSettingsFile().c_str());
        DeleteFileA(librarySettingsFile().c_str());
    }

    // Runs one dialog from opening to closing, with the script acting on its window, and returns
    // the result it ended with. Expectations inside the script are recorded as usual, so callers
    // need only compare the result.
    INT_PTR show(int templateId, const char *procName, const std::function<void(HWND)> &script) {
        // The procedure is looked up on each call, so a test that reloads the library does not go
        // on using an address from the earlier load.
        auto proc = layout_.fn<DLGPROC>(procName);
        EXPECT_NE(proc, nullptr) << procName;
        return RunModal(library_, templateId, proc, host_.handle(), script);
    }
    std::string librarySettingsFile() const { return layout_.dir() + "DAVORA.INI"; }
    // A missing key or file reads as -1, which none of the tests expects as a stored value. Pass
    // the bare name for the file in the Windows directory, or a full path for the one beside the
    // library.
    static int setting(const char *section, const char *key, const std::string &file) {
        // The function returns an unsigned value; the cast turns the default back into -1.
        return static_cast<int>(GetPrivateProfileIntA(section, key, -1, file.c_str()));
    }

    // Members are destroyed in reverse order, so the layout goes before the host window that owned
    // its dialogs.
    HostWindow host_;
    Layout layout_;
    // Belongs to the current load of layout_ and must be fetched again after every reload.
    HMODULE library_ = nullptr;
};

// Sends what a scroll bar sends its parent: the code in the low word, the thumb in the high word
// and the bar's handle in lParam. SendMessageW returns only after the dialog has handled it, so
// the checks can follow at once.
void Scroll(HWND dialog, WORD code, WORD thumb = 0) {
    HWND bar = GetDlgItem(dialog, IDC_JPEG_QUALITY_BAR);
    SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(code, thumb), reinterpret_cast<LPARAM>(bar));
}

// SB_CTL asks for the position of the scroll bar control itself, not of a standard bar on a
// window's edge.
int BarPosition(HWND dialog) { return GetScrollPos(GetDlgItem(dialog, IDC_JPEG_QUALITY_BAR), SB_CTL); }

// The command goes straight to the dialog without touching a button, so it also works for ids that
// have no control. It does not change the check mark of a radio button; those need BM_CLICK.
void Press(HWND dialog, int id) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

TEST_F(OptionDialogs, JpegStartsAtZeroRemembersACancelledMoveAndWritesOnOk) {
    // A stored 50 differs from the expected start of 0, so the first check shows that the file is
    // not consulted.
    WritePrivateProfileStringA("JPEG", "QFACTOR", "50", "DAVORA.INI");
    EXPECT_EQ(show(IDD_JPEG_OPTION, "xDlgProcJPG",
                   [](HWND dialog) {
                       EXPECT_EQ(BarPosition(dialog), 0) << "never read from the settings file";
                       EXPECT_EQ(ItemText(dialog, IDC_JPEG_QUALITY_TEXT), "0");
                       Scroll(dialog, SB_LINERIGHT);
                       // A page moves by one like a line, so the two steps lead from 0 to 2.
                       Scroll(dialog, SB_PAGERIGHT);
                       EXPECT_EQ(BarPosition(dialog), 2);
                       Scroll(dialog, SB_THUMBTRACK, 40);
                       EXPECT_EQ(ItemText(dialog, IDC_JPEG_QUALITY_TEXT), "40");
                       EXPECT_EQ(BarPosition(dialog), 2) << "the bar is left alone while the thumb is dragged";
                       Scroll(dialog, SB_THUMBPOSITION, 40);
                       EXPECT_EQ(BarPosition(dialog), 40);
                       Scroll(dialog, SB_RIGHT);
                       // One more step at the right end must leave 99 unchanged.
                       Scroll(dialog, SB_LINERIGHT);
                       EXPECT_EQ(BarPosition(dialog), 99);
                       EXPECT_EQ(ItemText(dialog, IDC_JPEG_QUALITY_TEXT), "99");
                       Press(dialog, IDC_CANCEL);
                   }),
              MAKEWPARAM(IDC_CANCEL, BN_CLICKED));
    // The planted 50 is still there although the dialog was left at 99.
    EXPECT_EQ(setting("JPEG", "QFACTOR", "DAVORA.INI"), 50) << "cancel writes nothing";

    EXPECT_EQ(show(IDD_JPEG_OPTION, "xDlgProcJPG",
                   [](HWND dialog) {
                       EXPECT_EQ(BarPosition(dialog), 99) << "the cancelled position is remembered";
                       EXPECT_EQ(ItemText(dialog, IDC_JPEG_QUALITY_TEXT), "99");
                       // Going to the left end first makes the 7 that follow an absolute position,
                       // not a step from the remembered 99.
                       Scroll(dialog, SB_LEFT);
                       Scroll(dialog, SB_THUMBPOSITION, 7);
                       Press(dialog, IDC_OK);
                   }),
              MAKEWPARAM(IDC_OK, BN_CLICKED));
    // The library writes "  7"; Wine's profile writer drops leading blanks, so the
    // blanks themselves are checked over FakeOs (dialog_settings_test.cpp).
    EXPECT_EQ(setting("JPEG", "QFACTOR", "DAVORA.INI"), 7);
    EXPECT_NE(FileText(WindowsSettingsFile()).find("QFACTOR="), std::string::npos) << "in the Windows directory";
}

TEST_F(OptionDialogs, TiffStartsOnNoCompressionAndWritesTheChosenCode) {
    // 16 is a valid code with a button of its own, so opening on "none" cannot be the fallback for
    // an unknown value.
    WritePrivateProfileStringA("TIFF", "CompressType", "16", "DAVORA.INI");
    EXPECT_EQ(show(IDD_TIFF_OPTION, "xDlgProcTIF",
                   [](HWND dialog) {
                       EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_TIFF_NONE), BST_CHECKED);
                       // BM_CLICK makes the radio button check itself and notify the dialog, as a
                       // mouse click would; the dialog learns of the choice from that
                       // notification.
                       SendMessageW(GetDlgItem(dialog, IDC_TIFF_LZW), BM_CLICK, 0, 0);
                       EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_TIFF_LZW), BST_CHECKED);
                       Press(dialog, IDC_OK);
                   }),
              MAKEWPARAM(IDC_OK, BN_CLICKED));
    // The file receives the plug-in code, 9, not the id of the button.
    EXPECT_EQ(setting("TIFF", "CompressType", "DAVORA.INI"), 9);

    EXPECT_EQ(show(IDD_TIFF_OPTION, "xDlgProcTIF",
                   [](HWND dialog) {
                       EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_TIFF_LZW), BST_CHECKED);
                       // The button checked at the first opening must be clear now, so that just
                       // one choice shows.
                       EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_TIFF_NONE), BST_UNCHECKED);
                       SendMessageW(GetDlgItem(dialog, IDC_TIFF_G4_FAX), BM_CLICK, 0, 0);
                       Press(dialog, IDC_CANCEL);
                   }),
              MAKEWPARAM(IDC_CANCEL, BN_CLICKED));
    EXPECT_EQ(setting("TIFF", "CompressType", "DAVORA.INI"), 9) << "cancel writes nothing";
    // A third opening tells the two stores apart: the file still says 9 while the library
    // remembers the cancelled choice.
    show(IDD_TIFF_OPTION, "xDlgProcTIF", [](HWND dialog) {
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_TIFF_G4_FAX), BST_CHECKED) << "the cancelled choice is remembered";
        Press(dialog, IDC_CANCEL);
    });
}

// What the JPEG and TIFF dialogs write (DAVORA.INI in the Windows directory) reaches
// the project's plug-ins, whose own settings file (beside the library) lacks the keys.
TEST(DialogChoices, ChangeTheNextSaveOfTheProjectsPlugins) {
    // This test does not use the fixture, so it clears the settings file itself, both here and at
    // the end.
    DeleteFileA(WindowsSettingsFile().c_str());
    Layout layout;
    layout.addCopy("vykjpg32.dll", "vykjpg32.dll");
    layout.addCopy("vyktif32.dll", "vyktif32.dll");
    layout.load();
    HostWindow host;
    // Taking the type from the declaration in davora.h keeps the signature and calling convention
    // in step with the library.
    auto save = layout.fn<decltype(&AllSaveDIBImg)>("AllSaveDIBImg");
    // A 24-bit 64 x 64 picture with detail for JPEG to spend bytes on.
    const int32_t side = 64, stride = side * 3;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + stride * side);
    auto *bytes = static_cast<uint8_t *>(GlobalLock(block));
    BITMAPINFOHEADER info = {40, side, side, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(bytes, &info, sizeof info);
    // The row number mixed into the running value makes neighbouring rows differ; a flat picture
    // would compress to much the same size at either quality.
    for (int32_t i = 0; i < stride * side; ++i) bytes[40 + i] = static_cast<uint8_t>((i * 37) ^ (i / stride * 11));
    GlobalUnlock(block);
    DibBuffer buffer = {40 + stride * side, 1, 0, block};
    // Saves the picture under the given name and returns the file's size. The 40 is the offset of
    // the pixels, right after the header, as a 24-bit picture has no palette.
    auto sizeAfterSave = [&](const char *name) {
        std::string path = layout.dir() + name;
        EXPECT_EQ(save(path.c_str(), &buffer, 40, nullptr), 1) << name;
        return FileText(path).size();
    };
    auto choose = [&](int templateId, const char *procName, const std::function<void(HWND)> &script) {
        RunModal(LibraryOf(layout), templateId, layout.fn<DLGPROC>(procName), host.handle(), script);
    };

    // Saved before any dialog has written a setting, so this is the size at the default quality.
    size_t before = sizeAfterSave("before.jpg");
    choose(IDD_JPEG_OPTION, "xDlgProcJPG", [](HWND dialog) {
        Scroll(dialog, SB_THUMBPOSITION, 5);
        Press(dialog, IDC_OK);
    });
    size_t after = sizeAfterSave("after.jpg");
    // Asking for less than half leaves no room for a small chance difference to pass as the effect
    // of the setting.
    EXPECT_LT(after * 2, before) << "quality 5 chosen in the dialog: " << after << " bytes against " << before;

    // The compression tag of the first page of a little-endian TIFF file.
    auto compressionOf = [&](const char *name) {
        // The whole file is read once, and the offsets below count from its first byte.
        std::string file = FileText(layout.dir() + name);
        auto at = [&](size_t offset, int bytes) {
            uint32_t value = 0;
            // Goes from the last byte to the first, as the low byte is stored first: 05 80 reads
            // as 0x8005, or 32773. file.at throws on an offset beyond the end, so a cut-off file
            // fails the test.
            for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(file.at(offset + i));
            return value;
        };
        uint32_t directory = at(4, 4);
        for (uint32_t entry = 0; entry < at(directory, 2); ++entry) {
            // A directory is a 2-byte count followed by entries of 12 bytes. Each entry starts
            // with its tag and holds its value at offset 8; a 16-bit value fills the first two
            // bytes there.
            if (at(directory + 2 + 12 * entry, 2) == 259) return at(directory + 2 + 12 * entry + 8, 2);
        }
        return 0u;
    };
    sizeAfterSave("before.tif");
    // 1 is TIFF's number for uncompressed data.
    EXPECT_EQ(compressionOf("before.tif"), 1u);
    choose(IDD_TIFF_OPTION, "xDlgProcTIF", [](HWND dialog) {
        SendMessageW(GetDlgItem(dialog, IDC_TIFF_PACKBITS), BM_CLICK, 0, 0);
        Press(dialog, IDC_OK);
    });
    sizeAfterSave("after.tif");
    // The file carries TIFF's own number for the scheme, which differs from the plug-in codes that
    // the dialog stores.
    EXPECT_EQ(compressionOf("after.tif"), 32773u) << "PackBits chosen in the dialog";
    // The buffer refers to this block by handle, so it may be freed only after the last save.
    GlobalFree(block);
    DeleteFileA(WindowsSettingsFile().c_str());
}

// Unlike the JPEG and TIFF dialogs, this one keeps its values in the file beside the library, so
// the checks use the full path.
TEST_F(OptionDialogs, MetafileRefusesSizesOutOfRangeAndWritesBesideTheLibrary) {
    const std::string refusal = "DAVORA.DLL: Range must between 1 and 1024";
    EXPECT_EQ(show(IDD_METAFILE_OPTION, "xDlgProcWMF",
                   [&](HWND dialog) {
                       EXPECT_EQ(ItemText(dialog, IDC_METAFILE_WIDTH), "600");
                       EXPECT_EQ(ItemText(dialog, IDC_METAFILE_HEIGHT), "480");
                       struct Refused {
                           const char *width, *height;
                           int box;  // the box refused, selected and focused
                       } refused[] = {
                           {"0", "480", IDC_METAFILE_WIDTH},     {"1025", "480", IDC_METAFILE_WIDTH},
                           {"", "480", IDC_METAFILE_WIDTH},      {"text", "480", IDC_METAFILE_WIDTH},
                           {"1024", "0", IDC_METAFILE_HEIGHT},   {"1024", "", IDC_METAFILE_HEIGHT},
                           {"1", "abc", IDC_METAFILE_HEIGHT},    {"1", "1025", IDC_METAFILE_HEIGHT},
                           {"2000", "2000", IDC_METAFILE_WIDTH},
                       };
                       // The width is checked before the height: with 2000 in both, the width box
                       // is the one that gets the focus.
                       for (const Refused &row : refused) {
                           SCOPED_TRACE(::testing::Message() << row.width << " x " << row.height);
                           SetItemText(dialog, IDC_METAFILE_WIDTH, row.width);
                           SetItemText(dialog, IDC_METAFILE_HEIGHT, row.height);
                           EXPECT_EQ(AnswerMessageBox([&] { Press(dialog, IDOK); }), refusal);
                           EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays open";
                           EXPECT_EQ(GetFocus(), GetDlgItem(dialog, row.box));
                           // The start begins at 1 so that the expected 0 must come from the edit
                           // box and not from the initial value.
                           DWORD start = 1, end = 0;
                           SendDlgItemMessageW(dialog, row.box, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                                               reinterpret_cast<LPARAM>(&end));
                           EXPECT_EQ(start, 0u);
                           // The selection has to reach the end of the text, so that typing
                           // replaces the refused value. For an empty box both ends are 0.
                           EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthW(GetDlgItem(dialog, row.box))));
                       }
                       // The file must not exist yet, which shows that none of the refusals wrote
                       // even the one valid value of a pair.
                       EXPECT_EQ(GetFileAttributesA(librarySettingsFile().c_str()), INVALID_FILE_ATTRIBUTES);
                       // 1024 and 1 are the two ends of the accepted range, and an empty answer
                       // below means that no message box came up.
                       SetItemText(dialog, IDC_METAFILE_WIDTH, "1024");
                       SetItemText(dialog, IDC_METAFILE_HEIGHT, "1");
                       EXPECT_EQ(AnswerMessageBox([&] { Press(dialog, IDOK); }), "");
                   }),
              MAKEWPARAM(IDOK, BN_CLICKED));
    EXPECT_EQ(setting("WMF", "Width", librarySettingsFile()), 1024);
    EXPECT_EQ(setting("WMF", "Height", librarySettingsFile()), 1);

    EXPECT_EQ(show(IDD_METAFILE_OPTION, "xDlgProcWMF",
                   [](HWND dialog) {
                       EXPECT_EQ(ItemText(dialog, IDC_METAFILE_WIDTH), "1024");
                       EXPECT_EQ(ItemText(dialog, IDC_METAFILE_HEIGHT), "1");
                       SetItemText(dialog, IDC_METAFILE_WIDTH, "5");
                       Press(dialog, IDCANCEL);
                   }),
              MAKEWPARAM(IDCANCEL, BN_CLICKED));
    EXPECT_EQ(setting("WMF", "Width", librarySettingsFile()), 1024) << "cancel writes nothing";
}

// Compares the texts exactly, padding blanks included, in the form that DescribeFileInfo gives
// them.
void ExpectInformation(HWND dialog, const char *size, const char *bits, const char *raw, const char *file,
                       const char *ratio) {
    EXPECT_EQ(ItemText(dialog, IDC_INFO_SIZE), size);
    EXPECT_EQ(ItemText(dialog, IDC_INFO_DEPTH), bits);
    EXPECT_EQ(ItemText(dialog, IDC_INFO_RAW_SIZE), raw);
    EXPECT_EQ(ItemText(dialog, IDC_INFO_FILE_SIZE), file);
    EXPECT_EQ(ItemText(dialog, IDC_INFO_RATIO), ratio);
}

TEST_F(OptionDialogs, InformationShowsTheImageOfTheLastHeaderRead) {
    // No header has been read since the library was loaded, so the dialog shows zeros and a ratio
    // of 0.00.
    EXPECT_EQ(show(IDD_FILE_INFO, "xDlgInfoProc",
                   [](HWND dialog) {
                       ExpectInformation(dialog, "0 x 0", "0", "0 KBYTE", "0 KBYTE", "1 :   0.00");
                       Press(dialog, IDC_OK);
                   }),
              MAKEWPARAM(IDC_OK, BN_CLICKED));

    layout_.addPlugin("vykbmp32.dll");
    layout_.addFile("photo.bmp", "accept=vykbmp32.dll;depth=24;");
    layout_.unload();
    layout_.load();  // attach again, to find the plug-in
    // The handle from before the reload is no longer valid for finding the template.
    library_ = LibraryOf(layout_);
    BITMAPINFOHEADER info{};
    // A failure here must end the test, because the dialog would still show the zeros of the first
    // opening.
    ASSERT_NE(layout_.fn<decltype(&AllReadHeader)>("AllReadHeader")((layout_.dir() + "photo.bmp").c_str(), &info), 0);
    show(IDD_FILE_INFO, "xDlgInfoProc", [](HWND dialog) {
        // Two rows of 4 pixels at 3 bytes are 24 bytes. Both that and the short file round up to 1
        // KBYTE, so the ratio is 1.00.
        ExpectInformation(dialog, "4 x 2", "24", "1 KBYTE", "1 KBYTE", "1 :   1.00");
        Press(dialog, IDC_OK);
    });
}

TEST_F(OptionDialogs, OtherCommandsDoNothingAndCloseEndsWithItsWParam) {
    const std::pair<int, const char *> dialogs[] = {{IDD_JPEG_OPTION, "xDlgProcJPG"},
                                                    {IDD_TIFF_OPTION, "xDlgProcTIF"},
                                                    {IDD_METAFILE_OPTION, "xDlgProcWMF"},
                                                    {IDD_FILE_INFO, "xDlgInfoProc"}};
    for (const auto &[templateId, procName] : dialogs) {
        SCOPED_TRACE(procName);
        // WM_CLOSE is sent with a wParam of 0, which tells this ending apart from the button
        // results, whose low word is the button's id.
        EXPECT_EQ(show(templateId, procName,
                       [](HWND dialog) {
                           Press(dialog, 12345);
                           // Only the metafile dialog has a control with the id IDOK, where
                           // pressing it would do real work. In the others IDOK must be ignored
                           // like any unknown id.
                           if (GetDlgItem(dialog, IDOK) == nullptr) Press(dialog, IDOK);
                           EXPECT_TRUE(IsWindowVisible(dialog));
                           SendMessageW(dialog, WM_CLOSE, 0, 0);
                       }),
                  0);
    }
    // Closing must not save, in either of the two places where settings are kept.
    EXPECT_EQ(GetFileAttributesA(WindowsSettingsFile().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(librarySettingsFile().c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace davora::testing
