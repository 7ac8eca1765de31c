// Names entering the core and taken apart: ANSI names read in their code page (a
// Western one, and Japanese Shift-JIS, 932, where a character's second byte may be the
// backslash's 0x5C), wide names as given, within their limits; folder, base name and
// extension with either set of separators; and the temporary names built from them.
#include "core/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "core/module_state.h"
#include "support/fake_os.h"
#include "support/wide_text.h"

namespace davora::testing {
namespace {

// Shift-JIS characters whose second byte is 0x5C: U+8868 and U+30BD.
#define HYOU "\x95\x5C"
#define SO "\x83\x5C"

// A part of a converted name back in the code page it came from.
std::string InCodePage(FakeOs &os, const std::u16string &part) {
    char ansi[2 * kPathCapacity];
    EXPECT_NE(os.wideToAnsi(part.c_str(), ansi, sizeof ansi, nullptr), 0u);
    return ansi;
}

TEST(SplitName, AnsiNamesByCharacterInTheirCodePage) {
    struct Row {
        const char *name;
        uint32_t codePage;
        Separators separators;
        const char *folder, *base, *extension;
    } rows[] = {
        {"C:\\pics\\photo.jpg", 1252, Separators::Backslash, "C:\\pics\\", "photo", ".jpg"},
        {"C:\\pics\\photo", 1252, Separators::Backslash, "C:\\pics\\", "photo", ""},
        {"C:\\my.dir\\photo", 1252, Separators::Backslash, "C:\\my.dir\\", "photo", ""},
        {"C:\\a\\b.tar.gz", 1252, Separators::Backslash, "C:\\a\\", "b.tar", ".gz"},
        {"photo.jpg", 1252, Separators::Backslash, "", "photo", ".jpg"},
        {"C:/pics/photo.jpg", 1252, Separators::Backslash, "", "C:/pics/photo", ".jpg"},
        {"C:/pics/photo.jpg", 1252, Separators::Any, "C:/pics/", "photo", ".jpg"},
        {"C:photo.jpg", 1252, Separators::Any, "C:", "photo", ".jpg"},
        {"\\\\server\\share\\x.bmp", 1252, Separators::Backslash, "\\\\server\\share\\", "x", ".bmp"},
        // Shift-JIS: the 0x5C of a character is no separator.
        {"C:\\pics\\" HYOU ".bmp", 932, Separators::Backslash, "C:\\pics\\", HYOU, ".bmp"},
        {"C:\\" HYOU "\\x.jpg", 932, Separators::Backslash, "C:\\" HYOU "\\", "x", ".jpg"},
        {"C:\\" SO HYOU, 932, Separators::Any, "C:\\", SO HYOU, ""},
        {"C:\\" HYOU ".d\\x", 932, Separators::Backslash, "C:\\" HYOU ".d\\", "x", ""},
        // The same bytes in a Western code page are two characters, a separator among them.
        {"C:\\pics\\" HYOU ".bmp", 1252, Separators::Backslash, "C:\\pics\\\x95\\", "", ".bmp"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeOs os;
        os.setAnsiCodePage(row.codePage);
        ModuleState state(os);
        const char16_t *name = TakeName(state, row.name);
        ASSERT_NE(name, nullptr);
        std::u16string wide = name;
        NameParts parts = SplitName(name, row.separators);
        EXPECT_EQ(InCodePage(os, wide.substr(0, parts.folderEnd)), row.folder);
        EXPECT_EQ(InCodePage(os, wide.substr(parts.folderEnd, parts.extensionStart - parts.folderEnd)), row.base);
        EXPECT_EQ(InCodePage(os, wide.substr(parts.extensionStart)), row.extension);
        EXPECT_EQ(parts.end, wide.size());
    }
}

TEST(TakeName, EachFormWithinItsLimit) {
    FakeOs os;
    ModuleState state(os);
    EXPECT_EQ(TakeName(state, static_cast<const char *>(nullptr)), nullptr);
    EXPECT_EQ(TakeName(state, static_cast<const char16_t *>(nullptr)), nullptr);
    const std::string ansi259 = "C:\\" + std::string(252, 'a') + ".bmp";
    ASSERT_EQ(ansi259.size(), 259u);
    EXPECT_EQ(Utf8(TakeName(state, ansi259.c_str())), ansi259);
    EXPECT_EQ(TakeName(state, (ansi259 + "x").c_str()), nullptr) << "ANSI names keep MAX_PATH";

    const std::u16string longest = u"\\\\?\\C:\\" + std::u16string(kLongPathCapacity - 1 - 11, u'\u65E5') + u".bmp";
    ASSERT_EQ(longest.size(), kLongPathCapacity - 1u);
    EXPECT_EQ(TakeName(state, longest.c_str()), longest.c_str()) << "a wide name is taken as given";
    EXPECT_EQ(TakeName(state, (longest + u"x").c_str()), nullptr);
}

TEST(TemporaryNames, KeepTheFolderAndTheExtension) {
    struct Row {
        std::u16string name;
        std::u16string stem, numbered;
    } rows[] = {
        {u"D:\\Images\\photo.jpg", u"D:\\Images\\vyk#1#2!.jpg", u"D:\\Images\\photo7.jpg"},
        {u"D:\\\u8868\\\u30BD.tif", u"D:\\\u8868\\vyk#1#2!.tif", u"D:\\\u8868\\\u30BD7.tif"},
        {u"D:\\noext", u"D:\\vyk#1#2!", u"D:\\noext7"},
    };
    static char16_t out[kLongPathCapacity];
    for (const Row &row : rows) {
        SCOPED_TRACE(Utf8(row.name));
        NameParts parts = SplitName(row.name.c_str(), Separators::Any);
        ASSERT_TRUE(ReplaceBaseName(row.name.c_str(), parts, "vyk#1#2!", out));
        EXPECT_EQ(std::u16string(out), row.stem);
        ASSERT_TRUE(InsertBeforeExtension(row.name.c_str(), parts, "7", out));
        EXPECT_EQ(std::u16string(out), row.numbered);
    }
    // A temporary name beside a target of the longest length does not fit.
    const std::u16string deep = u"C:\\" + std::u16string(kLongPathCapacity - 10, u'd') + u"\\x.jpg";
    out[0] = 'u';
    EXPECT_FALSE(ReplaceBaseName(deep.c_str(), SplitName(deep.c_str(), Separators::Any), "vyk#1#2!", out));
    EXPECT_EQ(out[0], 0) << "a name that does not fit is not built";
}

}  // namespace
}  // namespace davora::testing
