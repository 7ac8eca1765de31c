#include "registry/queries.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/process.h"
#include "support/wide_text.h"
#include "write/save_entry_points.h"

namespace davora::testing {
namespace {

struct HostBlock {
    FakeOs &os;
    HGLOBAL block;
    HostBlock(FakeOs &fake, size_t size, uint8_t fill = 0xCC) : os(fake), block(fake.globalAlloc(0x2, size)) {
        std::memset(os.globalLock(block), fill, size);
        os.globalUnlock(block);
    }
    ~HostBlock() { os.globalFree(block); }
    const uint8_t *bytes() {
        const auto *p = static_cast<const uint8_t *>(os.globalLock(block));
        os.globalUnlock(block);
        return p;
    }
};

TEST(CapabilityLists, RecordsAndSaveBytesInTableOrder) {
    Process p;
    p.installPlugin("vyktif32.dll");
    p.installPlugin("vykjpg32.dll");
    p.attach();
    HostBlock records(p.os, 21 * 52);
    ASSERT_EQ(AllGetReadWriteCaps(p.state, records.block), 5);
    const char *extensions[] = {"JPG", "JPEG", "JPE", "TIF", "TIFF"};
    const char *descriptions[] = {"JPG Files ", "JPG Files ", "JPG Files ", "TIFF Files ", "TIFF Files "};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(extensions[i]);
        const auto *record = reinterpret_cast<const FormatCapsRecord *>(records.bytes() + 52 * i);
        EXPECT_STREQ(record->extension, extensions[i]);
        EXPECT_EQ(static_cast<uint8_t>(record->extension[std::strlen(extensions[i]) + 1]), 0xCC)
            << "bytes after the extension's terminator are the host's";
        EXPECT_EQ(record->canRead, 1);
        EXPECT_EQ(record->canSave, 1);
        EXPECT_EQ(record->hasReadOption, 0);
        EXPECT_EQ(record->hasSaveOption, 1);
        EXPECT_STREQ(record->description, descriptions[i]);
        EXPECT_EQ(static_cast<uint8_t>(record->description[std::strlen(descriptions[i]) + 1]), 0xCC);
    }
    EXPECT_EQ(records.bytes()[52 * 5], 0xCC);

    HostBlock saves(p.os, 21);
    ASSERT_EQ(AllGetSaveCaps(p.state, saves.block), 5);
    EXPECT_EQ(std::vector<uint8_t>(saves.bytes(), saves.bytes() + 6),
              (std::vector<uint8_t>{0x2C, 0x2C, 0x2C, 0xBF, 0xBF, 0xCC}));
}

TEST(CapabilityLists, WhereThePluginFileLiesAndBlocksThatAreSmall) {
    Process p;
    p.installPlugin("vykbmp32.dll", kCommonDir);
    p.installPlugin("vykpcd32.dll");
    p.installPlugin("vykpng32.dll");
    p.attach();
    HostBlock records(p.os, 21 * 52);
    HostBlock saves(p.os, 21);
    EXPECT_EQ(AllGetReadWriteCaps(p.state, records.block), 3);
    EXPECT_EQ(AllGetSaveCaps(p.state, saves.block), 1) << "PCD never, BMP only in the common directory";
    EXPECT_EQ(saves.bytes()[0], 0xBF);

    p.os.addFile("C:\\APP\\vykpng32.dll.gone");
    HostBlock small(p.os, 52 + 51);
    EXPECT_EQ(AllGetReadWriteCaps(p.state, small.block), 1) << "only what fits";
    HostBlock oneByte(p.os, 1);
    EXPECT_EQ(AllGetSaveCaps(p.state, oneByte.block), 1);
    EXPECT_EQ(AllGetReadWriteCaps(p.state, reinterpret_cast<HGLOBAL>(0x4321)), 0);
    EXPECT_EQ(p.os.leaks().find("locked"), std::string::npos);
}

TEST(CapabilityLists, AllNeverSavableRowsStayOutOfTheSaveList) {
    Process p;
    for (const FormatRecord &row : FormatTable) p.installPlugin(row.pluginName);
    p.attach();
    HostBlock saves(p.os, 21);
    EXPECT_EQ(AllGetSaveCaps(p.state, saves.block), 14);
    HostBlock records(p.os, 21 * 52);
    EXPECT_EQ(AllGetReadWriteCaps(p.state, records.block), 21);
}

// The plug-in files are looked up once per installed table, not at every list; a
// lookup that found nothing (here a search that failed) is asked again next time, so a
// list shortened by a passing fault is not kept.
TEST(CapabilityLists, LookUpThePluginFilesOnceAndNeverKeepAMiss) {
    Process p;
    p.installPlugin("vyktif32.dll");
    p.installPlugin("vykjpg32.dll");
    p.installPlugin("vykbmp32.dll", kCommonDir);
    p.attach();
    p.os.setFailable(OsCall::FileExists, true);
    for (OsCall call : {OsCall::GlobalLock, OsCall::LoadString}) p.os.setFailable(call, false);
    HostBlock records(p.os, 21 * 52);
    HostBlock saves(p.os, 21);
    p.os.armFault(1, false);
    EXPECT_EQ(AllGetReadWriteCaps(p.state, records.block), 5) << "the JPG row's search failed";
    EXPECT_EQ(AllGetReadWriteCaps(p.state, records.block), 6);
    int lookups = p.os.fileSystemCalls();
    EXPECT_EQ(AllGetReadWriteCaps(p.state, records.block), 6);
    EXPECT_EQ(AllGetSaveCaps(p.state, saves.block), 5) << "BMP lies only in the common directory";
    EXPECT_EQ(p.os.fileSystemCalls(), lookups);

    p.attach();
    p.os.armFault(1, false);
    EXPECT_EQ(AllGetSaveCaps(p.state, saves.block), 4) << "a new installed table is looked up afresh";
    EXPECT_EQ(AllGetSaveCaps(p.state, saves.block), 5);
}

TEST(AllGetOneCaps, DescribesTheGroupsFormatOrWritesZeros) {
    Process p;
    p.installPlugin("vykjpg32.dll");
    p.installPlugin("vykgif32.dll");
    p.attach();
    FormatCapsRecord record;
    std::memset(&record, 0xCC, sizeof record);
    EXPECT_EQ(AllGetOneCaps(p.state, 0x0301, &record), 1);
    EXPECT_STREQ(record.extension, "JPG");
    EXPECT_STREQ(record.description, "JPG Files ");
    EXPECT_STREQ(p.state.CurrentExtension, "jpg");
    EXPECT_EQ(AllGetOneCaps(p.state, 0x0600, &record), 1);
    EXPECT_STREQ(record.extension, "GIF");
    EXPECT_EQ(AllGetOneCaps(p.state, 0x0301, nullptr), 0) << "nowhere to write";
    for (int32_t code : {0x0200, 0x0100, 0x0F00}) {
        std::memset(&record, 0xCC, sizeof record);
        EXPECT_EQ(AllGetOneCaps(p.state, code, &record), 1);
        FormatCapsRecord zero = {};
        EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0) << code;
    }
    EXPECT_EQ(p.os.loadCallsTotal(), 0);
}

TEST(AllSetSubformat, ReachesThePluginExceptForGif) {
    Process p;
    p.installPlugin("vykgif32.dll");
    p.installPlugin("vyktif32.dll");
    p.attach();
    EXPECT_EQ(AllSetSubformat(p.state, 0x0600), 0);
    EXPECT_EQ(p.os.loadCallsTotal(), 0);
    EXPECT_EQ(AllSetSubformat(p.state, 0x0005), 21);
    EXPECT_EQ(p.calls().back(), "vyktif32.dll vykSetSubformat 5");
    EXPECT_EQ(AllSetSubformat(p.state, 0x7A0005), 21);
    EXPECT_EQ(p.calls().back(), "vyktif32.dll vykSetSubformat 5") << "the low 16 bits, as every 16-bit value travels";
    EXPECT_EQ(AllSetSubformat(p.state, 0x0100), 0) << "BMP not installed";

    // With a subformat selected, a 24-bit TIFF save is refused.
    PluginScript::get().subformat = 5;
    std::vector<uint8_t> dib(40 + 16);
    BITMAPINFOHEADER info = {40, 2, 2, 1, 24, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &info, sizeof info);
    DibBuffer buffer = {0, 0, 0, dib.data()};
    EXPECT_EQ(AllSaveDIBImg(p.state, "C:\\out\\fax.tif", &buffer, 40, nullptr), 0);
    EXPECT_EQ(p.state.LastErrorCode, 8);
    EXPECT_EQ(AllGetErrorCode(p.state), 8);
    EXPECT_EQ(AllSetSubformat(p.state, 0x0005), 21);
    EXPECT_EQ(AllGetErrorCode(p.state), 8) << "not reset by calls that do not reset it";
}

TEST(AllGetFileType, AsksThePluginThatRecognisesTheFile) {
    Process p;
    p.installPlugin("vykbmp32.dll");
    p.installPlugin("vykjpg32.dll");
    p.os.addFile("C:\\x.bmp", std::vector<uint8_t>(8));
    p.attach();
    PluginScript::get().accepting = {"vykjpg32.dll"};
    PluginScript::get().subformat = 0x0301;
    std::copy_n(u"kept", sizeof u"kept" / 2, p.state.CurrentFileName);
    EXPECT_EQ(AllGetFileType(p.state, "C:\\x.bmp"), 0x0301);
    EXPECT_EQ(p.calls().back(), "vykjpg32.dll vykGetSubformat 0");
    EXPECT_EQ(Utf8(p.state.CurrentFileName), "kept");
    EXPECT_EQ(AllGetFileType(p.state, "C:\\missing.bmp"), 0x0301);
    EXPECT_EQ(p.calls().back(), "vykbmp32.dll vykGetSubformat 0") << "a file that cannot be opened: the extension's row";
    PluginScript::get().accepting = {"vykfoo32.dll"};
    EXPECT_EQ(AllGetFileType(p.state, "C:\\x.bmp"), 0) << "nobody recognises it";
    EXPECT_EQ(AllGetFileType(p.state, "C:\\x.xyz"), 0);
}

TEST(AllGetErrorCode, AsksThePluginOfTheLastExtensionWhenTheLibraryHasNone) {
    Process p;
    p.installPlugin("vykbmp32.dll");
    p.attach();
    PluginScript::get().errorCode = 17;
    EXPECT_EQ(AllGetErrorCode(p.state), 0) << "no extension yet";
    std::strcpy(p.state.CurrentExtension, "thm");
    EXPECT_EQ(AllGetErrorCode(p.state), 17);
    EXPECT_EQ(p.calls().back(), "vykbmp32.dll vykGetError");
}

}  // namespace
}  // namespace davora::testing
