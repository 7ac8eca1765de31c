// Taking names apart: folder, base name and extension, with either set of separators,
// in a single-byte code page and in Japanese Shift-JIS (932), where the second byte of
// a character may be the backslash's 0x5C; and the temporary names built from them.
#include "registry/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_os.h"

namespace davora::testing {
namespace {

// Shift-JIS characters whose second byte is 0x5C: U+8868 and U+30BD.
#define HYOU "\x95\x5C"
#define SO "\x83\x5C"

LeadBytes CodePage(uint32_t codePage) {
    FakeOs os;
    os.setAnsiCodePage(codePage);
    return LeadBytes(os);
}

TEST(SplitName, FolderBaseNameAndExtensionByCharacter) {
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
        // A lead byte at the very end stands alone.
        {"C:\\x\x95", 932, Separators::Backslash, "C:\\", "x\x95", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        NameParts parts = SplitName(row.name, row.separators, CodePage(row.codePage));
        std::string name = row.name;
        EXPECT_EQ(name.substr(0, parts.folderEnd), row.folder);
        EXPECT_EQ(name.substr(parts.folderEnd, parts.extensionStart - parts.folderEnd), row.base);
        EXPECT_EQ(name.substr(parts.extensionStart), row.extension);
        EXPECT_EQ(parts.end, name.size());
    }
}

TEST(TemporaryNames, KeepTheFolderAndTheExtension) {
    const LeadBytes japanese = CodePage(932);
    struct Row {
        const char *name;
        const char *stem, *numbered;
    } rows[] = {
        {"D:\\Images\\photo.jpg", "D:\\Images\\vyk#1#2!.jpg", "D:\\Images\\photo7.jpg"},
        {"D:\\" HYOU "\\" SO ".tif", "D:\\" HYOU "\\vyk#1#2!.tif", "D:\\" HYOU "\\" SO "7.tif"},
        {"D:\\noext", "D:\\vyk#1#2!", "D:\\noext7"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        NameParts parts = SplitName(row.name, Separators::Any, japanese);
        char out[kPathCapacity];
        ASSERT_TRUE(ReplaceBaseName(row.name, parts, "vyk#1#2!", out));
        EXPECT_STREQ(out, row.stem);
        ASSERT_TRUE(InsertBeforeExtension(row.name, parts, "7", out));
        EXPECT_STREQ(out, row.numbered);
    }
    std::string deep = "C:\\" + std::string(250, 'd') + "\\x.jpg";
    char out[kPathCapacity] = "untouched";
    EXPECT_FALSE(ReplaceBaseName(deep.c_str(), SplitName(deep.c_str(), Separators::Any, japanese), "vyk#1#2!", out));
    EXPECT_STREQ(out, "") << "a name that does not fit is not built";
}

TEST(FileNamePart, AfterTheLastBackslashCharacter) {
    EXPECT_STREQ(FileNamePart("C:\\APP\\vykbmp32.dll", LeadBytes()), "vykbmp32.dll");
    EXPECT_STREQ(FileNamePart("vykbmp32.dll", LeadBytes()), "vykbmp32.dll");
    EXPECT_STREQ(FileNamePart("C:\\" HYOU "\\vykbmp32.dll", CodePage(932)), "vykbmp32.dll");
    EXPECT_STREQ(FileNamePart("C:\\APP\\" HYOU, CodePage(932)), HYOU);
}

}  // namespace
}  // namespace davora::testing
