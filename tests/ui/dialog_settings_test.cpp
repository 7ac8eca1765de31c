// What the option dialogs read from and write to DAVORA.INI, over FakeOs: the bare
// file name for JPEG and TIFF, the computed settings path for the metafile sizes,
// and the names from the string table.
#include "ui/dialog_settings.h"

#include <gtest/gtest.h>

#include "resources/resource_ids.h"
#include "support/process.h"
#include "support/wide_text.h"

namespace davora::testing {
namespace {

TEST(DialogSettings, JpegQualityIsRightAlignedInThreeCharactersInTheBareFile) {
    const std::pair<int32_t, const char *> rows[] = {{0, "  0"}, {7, "  7"}, {50, " 50"}, {99, " 99"}};
    for (const auto &[quality, text] : rows) {
        Process p;
        p.attach();
        p.state.JpegQuality = quality;
        WriteJpegQuality(p.state);
        EXPECT_EQ(Utf8(p.state.SettingsFilePath), "DAVORA.INI");
        EXPECT_EQ(p.os.profileValue("DAVORA.INI", "JPEG", "QFACTOR"), text);
    }
}

TEST(DialogSettings, TiffCodeIsAPlainNumberInTheBareFile) {
    Process p;
    p.attach();
    p.state.TiffCompressionCode = 9;
    WriteTiffCompression(p.state);
    EXPECT_EQ(p.os.profileValue("DAVORA.INI", "TIFF", "CompressType"), "9");
    EXPECT_STREQ(p.state.SectionNameBuffer, "TIFF");
    EXPECT_STREQ(p.state.KeyNameBuffer, "CompressType");
}

TEST(DialogSettings, MetafileSizeDefaultsTo600By480AndGoesBesideTheLibrary) {
    Process p;
    p.attach();
    MetafileSize size = ReadMetafileSize(p.state);
    EXPECT_EQ(size.width, 600u);
    EXPECT_EQ(size.height, 480u);
    EXPECT_EQ(Utf8(p.state.SettingsFilePath), "C:\\APP\\DAVORA.INI");

    WriteMetafileSize(p.state, MetafileSize{1024, 1});
    EXPECT_EQ(p.os.profileValue("C:\\APP\\DAVORA.INI", "WMF", "Width"), "1024");
    EXPECT_EQ(p.os.profileValue("C:\\APP\\DAVORA.INI", "WMF", "Height"), "1");
    size = ReadMetafileSize(p.state);
    EXPECT_EQ(size.width, 1024u);
    EXPECT_EQ(size.height, 1u);
}

TEST(DialogSettings, MetafilePathIsComputedAfreshForEveryReadAndWrite) {
    Process p;
    p.attach();
    p.os.setDriveType("C:\\", kDriveCdRom);
    WriteMetafileSize(p.state, MetafileSize{10, 20});
    EXPECT_EQ(Utf8(p.state.SettingsFilePath), "DAVORA.INI");
    EXPECT_EQ(p.os.profileValue("DAVORA.INI", "WMF", "Width"), "10");

    p.os.setDriveType("C:\\", 3);  // a fixed disk again
    EXPECT_EQ(ReadMetafileSize(p.state).width, 600u);
    EXPECT_EQ(Utf8(p.state.SettingsFilePath), "C:\\APP\\DAVORA.INI");
}

TEST(DialogSettings, NamesFollowTheStringTable) {
    Process p;
    p.attach();
    p.os.setString(IDS_TIFF_COMPRESSION_KEY, "압축 유형");
    p.os.setString(IDS_METAFILE_WIDTH_KEY, "폭");
    p.state.TiffCompressionCode = 17;
    WriteTiffCompression(p.state);
    WriteMetafileSize(p.state, MetafileSize{300, 200});
    EXPECT_EQ(p.os.profileValue("DAVORA.INI", "TIFF", "압축 유형"), "17");
    EXPECT_EQ(p.os.profileValue("C:\\APP\\DAVORA.INI", "WMF", "폭"), "300");
}

TEST(DialogSettings, NothingIsWrittenOrReadUnderAMissingName) {
    struct Row {
        uint32_t missing;
        const char *file, *section, *key;  // where a write under the empty name would land
    } rows[] = {
        {IDS_SETTINGS_FILE_NAME, "", "JPEG", "QFACTOR"},
        {IDS_JPEG_SECTION, "DAVORA.INI", "", "QFACTOR"},
        {IDS_JPEG_QUALITY_KEY, "DAVORA.INI", "JPEG", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.missing);
        Process p;
        p.attach();
        p.os.removeString(row.missing);
        p.state.JpegQuality = 7;
        WriteJpegQuality(p.state);
        EXPECT_EQ(p.os.profileValue(row.file, row.section, row.key), "");
        EXPECT_EQ(p.os.profileValue("DAVORA.INI", "JPEG", "QFACTOR"), "");
    }
    Process p;
    p.attach();
    p.os.writeProfileString("WMF", "Width", "77", u"C:\\APP\\DAVORA.INI");
    p.os.removeString(IDS_METAFILE_SECTION);
    EXPECT_EQ(ReadMetafileSize(p.state).width, 600u);
    WriteMetafileSize(p.state, MetafileSize{5, 5});
    EXPECT_EQ(p.os.profileValue("C:\\APP\\DAVORA.INI", "WMF", "Width"), "77");
    EXPECT_EQ(p.os.profileValue("C:\\APP\\DAVORA.INI", "", "Width"), "");
}

}  // namespace
}  // namespace davora::testing
