#include "registry/resolve.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/paths.h"
#include "support/fault_sweep.h"
#include "support/process.h"
#include "support/wide_text.h"

namespace davora::testing {
namespace {

TEST(SetCurrentExtension, TakesTheTextAfterTheLastDotLowerCasedAndCut) {
    const char *cases[][2] = {
        {"photo.JPG", "jpg"},        {"IMAGE.JPEG", "jpeg"},     {"scan.abcdefg", "abcde"},
        {"picture.tiffany", "tiffa"}, {"C:\\my.dir\\file", "dir\\f"}, {"C:\\dir\\noext", ""},
        {"trailing.", ""},           {"a.thm", "thm"},           {"", ""},
    };
    Process p;
    for (const auto &c : cases) {
        SetCurrentExtension(p.state, Utf16(c[0]).c_str());
        EXPECT_STREQ(p.state.CurrentExtension, c[1]) << c[0];
    }
}

struct LookupCase {
    const char *file;
    const char *row;  // extension of the row found, or null for none
};

TEST(ResolveFormat, ExtensionLookupWithAliases) {
    Process p;
    for (const char *name : {"vykbmp32.dll", "vykpcx32.dll", "vykjpg32.dll", "vyktif32.dll"}) p.installPlugin(name);
    p.attach();
    const LookupCase cases[] = {
        {"photo.JPG", "JPG"}, {"photo.jpeg", "JPEG"}, {"a.thm", "BMP"},  {"a.pat", "BMP"},
        {"a.brh", "BMP"},     {"a.msk", "PCX"},       {"b.tiff", "TIFF"}, {"picture.tiffany", nullptr},
        {"C:\\my.dir\\file", nullptr}, {"x.png", nullptr},
    };
    for (const LookupCase &c : cases) {
        SCOPED_TRACE(c.file);
        SetCurrentExtension(p.state, Utf16(c.file).c_str());
        FormatRecord record;
        std::memset(&record, 0x5A, sizeof record);
        int32_t found = ResolveFormat(p.state, record, Utf16(c.file).c_str(), Lookup::ByExtension);
        EXPECT_EQ(found, c.row ? 1 : 0);
        if (c.row) {
            EXPECT_STREQ(record.extension, c.row);
        } else {
            EXPECT_EQ(record.capsFlags, 0x5A) << "record untouched";
            EXPECT_EQ(ResolveFormat(p.state, record, Utf16(c.file).c_str(), Lookup::ByContent), 0) << "no probing for an unknown extension";
        }
    }
    SetCurrentExtension(p.state, u"a.thm");
    EXPECT_STREQ(p.state.CurrentExtension, "thm");
    EXPECT_EQ(p.os.loadCallsTotal(), 0);
}

TEST(ResolveFormat, EmptyExtensionMatchesAnEmptyPlaceUnlessAllAreInstalled) {
    Process p;
    p.installPlugin("vykbmp32.dll");
    p.attach();
    SetCurrentExtension(p.state, u"C:\\dir\\noext");
    FormatRecord record;
    EXPECT_EQ(ResolveFormat(p.state, record, u"C:\\dir\\noext", Lookup::ByExtension), 1);
    EXPECT_EQ(record.handlerKind, 0);

    Process all;
    for (const FormatRecord &row : FormatTable) all.installPlugin(row.pluginName);
    all.attach();
    SetCurrentExtension(all.state, u"C:\\dir\\noext");
    EXPECT_EQ(ResolveFormat(all.state, record, u"C:\\dir\\noext", Lookup::ByExtension), 0);
}

TEST(ResolveFormat, ProbesFromTheFirstInstalledRowOnOneHandleNeverRewound) {
    Process p;
    for (const char *name : {"vykbmp32.dll", "vykpcx32.dll", "vykjpg32.dll"}) p.installPlugin(name);
    p.os.addFile("C:\\pics\\x.bmp", std::vector<uint8_t>(64, 1));
    p.attach();
    PluginScript::get().accepting = {"vykjpg32.dll"};
    SetCurrentExtension(p.state, u"C:\\pics\\x.bmp");
    FormatRecord record;
    ASSERT_EQ(ResolveFormat(p.state, record, u"C:\\pics\\x.bmp", Lookup::ByContent), 1);
    EXPECT_STREQ(record.extension, "JPG");
    std::vector<std::string> headerReads;
    for (const std::string &call : p.calls()) {
        if (call.find("vykReadHeader") != std::string::npos) headerReads.push_back(call);
    }
    EXPECT_EQ(headerReads, (std::vector<std::string>{
                               "vykbmp32.dll vykReadHeader want=1 at=0",  // confirmation
                               "vykpcx32.dll vykReadHeader want=1 at=4",  // probing from place 0
                               "vykjpg32.dll vykReadHeader want=1 at=8",
                           }));
    EXPECT_EQ(p.os.leaks().find("open file"), std::string::npos);
}

TEST(ResolveFormat, ConfirmationDeletesThePaletteAndProbingRetriesTheMatchedRow) {
    Process p;
    for (const char *name : {"vykpcx32.dll", "vykbmp32.dll"}) p.installPlugin(name);
    p.os.addFile("C:\\x.bmp", std::vector<uint8_t>(16));
    p.attach();
    PluginScript::get().makePalette = true;
    SetCurrentExtension(p.state, u"C:\\x.bmp");
    FormatRecord record;
    ASSERT_EQ(ResolveFormat(p.state, record, u"C:\\x.bmp", Lookup::ByContent), 1);
    EXPECT_STREQ(record.extension, "BMP");
    EXPECT_EQ(p.os.livePalettes(), 0);

    PluginScript::get().accepting = {"vykfoo32.dll"};
    p.calls().clear();
    EXPECT_EQ(ResolveFormat(p.state, record, u"C:\\x.bmp", Lookup::ByContent), 0);
    EXPECT_EQ(p.calls(), (std::vector<std::string>{
                             "vykbmp32.dll vykReadHeader want=1 at=0",
                             "vykpcx32.dll vykSetDavoraIniPath C:\\APP\\DAVORA.INI",
                             "vykpcx32.dll vykReadHeader want=1 at=4",
                             "vykbmp32.dll vykReadHeader want=1 at=8",  // the matched row, again
                         }));
    EXPECT_EQ(p.os.leaks().find("open file"), std::string::npos);
    EXPECT_EQ(ResolveFormat(p.state, record, u"C:\\missing.bmp", Lookup::ByContent), 0);
}

TEST(ResolveFormat, EveryFaultFailsCleanly) {
    SweepFaults(
        [](FakeOs &os, ModuleState &state) {
            os.addModule("C:\\APP\\vykbmp32.dll", FakePlugin("vykbmp32.dll"));
            os.addModule("C:\\APP\\vykjpg32.dll", FakePlugin("vykjpg32.dll"));
            os.addFile("C:\\x.bmp", std::vector<uint8_t>(16));
            DiscoverPlugins(state, os.libraryModule());
            PluginScript::get().reset();
            PluginScript::get().accepting = {"vykjpg32.dll"};
            PluginScript::get().makePalette = true;
            SetCurrentExtension(state, u"C:\\x.bmp");
        },
        [](FakeOs &, ModuleState &state) {
            FormatRecord record = {};
            return ResolveFormat(state, record, u"C:\\x.bmp", Lookup::ByContent);
        },
        [](int32_t found, FakeOs &, ModuleState &, bool fired) {
            if (!fired) {
                EXPECT_EQ(found, 1);
            }
        });
}

TEST(CheckSaveDepth, DepthMasksAndTheTiffAndDvfRules) {
    struct Case {
        const char *extension;
        int16_t bits;
        bool expected;
    } cases[] = {
        {"JPG", 8, true},   {"JPG", 24, true},  {"JPG", 1, false}, {"BMP", 16, false}, {"BMP", 32, true},
        {"TIF", 16, true},  {"TIFF", 48, true}, {"TIF", 24, true}, {"DVF", 24, true},  {"DVF", 32, false},
        {"KOF", 24, true},  {"GIF", 24, false}, {"PCX", 2, false},
    };
    Process p;
    p.installPlugin("vyktif32.dll");
    p.attach();
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.extension << " at " << c.bits);
        FormatRecord record = {};
        for (const FormatRecord &row : FormatTable) {
            if (std::string(row.extension) == c.extension) record = row;
        }
        EXPECT_EQ(CheckSaveDepth(p.state, record, c.bits), c.expected);
    }
}

int32_t WINAPI FaxSubformat(int32_t) { return 0x0005; }

TEST(CheckSaveDepth, TiffWithASubformatSelectedTakesOnlyOneBit) {
    Process p;
    FakeModule tiff = FakePlugin("vyktif32.dll");
    tiff.exports["vykGetSubformat"] = reinterpret_cast<void *>(&FaxSubformat);
    p.os.addModule("C:\\APP\\vyktif32.dll", tiff);
    p.attach();
    FormatRecord record = p.state.InstalledFormatTable[0];
    EXPECT_FALSE(CheckSaveDepth(p.state, record, 24));
    EXPECT_TRUE(CheckSaveDepth(p.state, record, 16)) << "depths outside the five count as 1 bit";
    EXPECT_TRUE(CheckSaveDepth(p.state, record, 1));
}

}  // namespace
}  // namespace davora::testing
