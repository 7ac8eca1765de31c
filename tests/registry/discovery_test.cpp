#include "registry/discovery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "registry/loader.h"
#include "support/process.h"
#include "support/wide_text.h"

namespace davora::testing {
namespace {

std::string InstalledExtensions(const ModuleState &state) {
    std::string out;
    for (int i = 0; i < kFormatCount; ++i) {
        out += state.InstalledFormatTable[i].extension;
        out += ',';
    }
    return out;
}

bool IsZero(const void *bytes, size_t size) {
    const auto *p = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < size; ++i) {
        if (p[i]) return false;
    }
    return true;
}

// The table's flags decoded, as hosts read them: savable depths and alpha.
std::string DecodedDepths(const FormatRecord &row) {
    std::string out;
    const struct {
        uint8_t bit;
        const char *name;
    } depths[] = {{kCaps1Bit, "1"}, {kCaps4Bit, "4"}, {kCaps8Bit, "8"}, {kCaps24Bit, "24"}, {kCaps32Bit, "32"}};
    for (const auto &depth : depths) {
        if (row.capsFlags & depth.bit) out += out.empty() ? depth.name : std::string("/") + depth.name;
    }
    if (out.empty()) out = "none";
    if (row.capsFlags & kCapsAlpha) out += "+alpha";
    return out;
}

TEST(FormatTable, DecodesToTheDocumentedDepthsInProbeOrder) {
    const char *expected[kFormatCount][3] = {
        {"PCX", "1/4/8/24/32", "vykpcx32.dll"}, {"JPG", "8/24", "vykjpg32.dll"},
        {"JPEG", "8/24", "vykjpg32.dll"},       {"JPE", "8/24", "vykjpg32.dll"},
        {"TGA", "8/24/32+alpha", "vyktga32.dll"}, {"BMP", "1/4/8/24/32", "vykbmp32.dll"},
        {"TIF", "1/4/8/24/32+alpha", "vyktif32.dll"}, {"TIFF", "1/4/8/24/32+alpha", "vyktif32.dll"},
        {"PCD", "none", "vykpcd32.dll"},        {"GIF", "1/4/8", "vykgif32.dll"},
        {"KOF", "1/4/8/24/32", "vykkof32.dll"}, {"WMF", "1/4/8/24/32", "vykwmf32.dll"},
        {"PNG", "1/4/8/24/32+alpha", "vykpng32.dll"}, {"FPX", "24+alpha", "vykfpx32.dll"},
        {"PCT", "1/8/24", "vykpct32.dll"},      {"PSD", "8/24", "vykpsd32.dll"},
        {"EPS", "none", "vykeps32.dll"},        {"DCF", "none", "vykdcf32.dll"},
        {"DCS", "none", "vykdcs32.dll"},        {"PDF", "none", "vykpdf32.dll"},
        {"DVF", "24+alpha", "vykdvf32.dll"},
    };
    std::string listedRows, savableRows;
    for (int i = 0; i < kFormatCount; ++i) {
        const FormatRecord &row = FormatTable[i];
        SCOPED_TRACE(row.extension);
        EXPECT_STREQ(row.extension, expected[i][0]);
        EXPECT_EQ(DecodedDepths(row), expected[i][1]);
        EXPECT_STREQ(row.pluginName, expected[i][2]);
        EXPECT_EQ(row.canRead, 1);
        EXPECT_EQ(row.handlerKind, kHandlerPlugin);
        EXPECT_EQ(row.capsFlags & 0x40, 0);
        if (row.capsFlags & kCapsListed) listedRows += std::string(row.extension) + ",";
        if (row.canSave) savableRows += std::string(row.extension) + ",";
    }
    EXPECT_EQ(listedRows, "PCX,JPG,JPEG,JPE,TGA,BMP,TIF,TIFF,KOF,WMF,PNG,PSD,");
    EXPECT_EQ(savableRows, "PCX,JPG,JPEG,JPE,TGA,BMP,TIF,TIFF,GIF,WMF,PNG,FPX,PCT,PSD,");
}

TEST(FormatTable, OptionsAndDescriptions) {
    std::string readOptions, saveOptions, descriptions;
    for (const FormatRecord &row : FormatTable) {
        if (row.hasReadOption) readOptions += std::string(row.extension) + ",";
        if (row.hasSaveOption) saveOptions += std::string(row.extension) + ",";
        descriptions += std::to_string(row.descriptionId) + ",";
    }
    EXPECT_EQ(readOptions, "PCD,FPX,");
    EXPECT_EQ(saveOptions, "JPG,JPEG,JPE,TGA,TIF,TIFF,GIF,KOF,PNG,FPX,");
    EXPECT_EQ(descriptions, "905,903,903,903,906,900,907,907,904,902,920,911,922,921,909,917,901,923,924,925,926,");
}

TEST(Discovery, InstallsRowsInTableOrderFromEitherPlace) {
    Process p;
    p.installPlugin("vykpng32.dll");
    p.installPlugin("vykbmp32.dll", kCommonDir);
    p.attach();
    EXPECT_EQ(Utf8(p.state.ModuleDirectory), "C:\\APP\\");
    ASSERT_EQ(p.state.InstalledCount, 2);
    EXPECT_STREQ(p.state.InstalledFormatTable[0].extension, "BMP");
    EXPECT_STREQ(p.state.InstalledFormatTable[1].extension, "PNG");
    EXPECT_EQ(std::memcmp(&p.state.InstalledFormatTable[1], &FormatTable[12], sizeof(FormatRecord)), 0);
    EXPECT_STREQ(p.state.PluginSlots[0].pluginName, "vykbmp32.dll");
    EXPECT_STREQ(p.state.PluginSlots[1].pluginName, "vykpng32.dll");
    for (int i = 2; i < kFormatCount; ++i) {
        EXPECT_TRUE(IsZero(&p.state.InstalledFormatTable[i], sizeof(FormatRecord))) << "place " << i;
        EXPECT_TRUE(IsZero(&p.state.PluginSlots[i], sizeof(PluginSlot))) << "slot " << i;
    }
    EXPECT_EQ(p.os.loadCallsTotal(), 0) << "attach loads nothing";
}

TEST(Discovery, SharedPluginGivesOneSlotPerRowAndOneModule) {
    Process p;
    p.installPlugin("vykjpg32.dll");
    p.attach();
    EXPECT_EQ(InstalledExtensions(p.state), "JPG,JPEG,JPE,,,,,,,,,,,,,,,,,,,");
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(p.state.PluginSlots[i].pluginName, "vykjpg32.dll");

    for (const char *name : {"vykjpg32.dll", "VYKJPG32.DLL"}) {
        EXPECT_NE(LoadPlugin(p.state, name), nullptr) << name;
        EXPECT_EQ(p.state.LoaderSlotIndex, 0) << name;
    }
    EXPECT_EQ(p.os.loadCalls("C:\\APP\\vykjpg32.dll"), 1);
    EXPECT_EQ(p.state.PluginSlots[1].module, nullptr);
    EXPECT_EQ(p.state.PluginSlots[2].module, nullptr);
}

TEST(Discovery, AllTwentyOnePluginsInstallEveryRow) {
    Process p;
    for (const FormatRecord &row : FormatTable) p.installPlugin(row.pluginName);
    p.attach();
    ASSERT_EQ(p.state.InstalledCount, kFormatCount);
    for (int i = 0; i < kFormatCount; ++i) {
        EXPECT_EQ(std::memcmp(&p.state.InstalledFormatTable[i], &FormatTable[i], sizeof(FormatRecord)), 0);
        EXPECT_STREQ(p.state.PluginSlots[i].pluginName, FormatTable[i].pluginName);
    }
    EXPECT_EQ(p.state.LoaderSlotIndex, -1);
    EXPECT_EQ(Utf8(p.state.CurrentFileName), "");
    EXPECT_EQ(p.os.loadCallsTotal(), 0);
}

TEST(Discovery, NoPluginsInstallsNothing) {
    Process p;
    p.os.addFile("C:\\APP\\vykbmp32.txt");
    p.attach();
    EXPECT_EQ(p.state.InstalledCount, 0);
    EXPECT_EQ(LoadPlugin(p.state, "vykbmp32.dll"), nullptr);
    EXPECT_EQ(p.state.LoaderSlotIndex, -1);
}

TEST(Discovery, LibraryInADeepFolderFindsThePluginsBesideIt) {
    Process p;
    const std::string folder = "C:\\" + std::string(300, 'd') + "\\\u65E5\u672C\\";
    p.os.setLibraryPath(folder + "DAVORA32.DLL");
    p.installPlugin("vykbmp32.dll", folder);
    p.attach();
    EXPECT_EQ(Utf8(p.state.ModuleDirectory), folder);
    ASSERT_EQ(p.state.InstalledCount, 1);
    EXPECT_NE(LoadPlugin(p.state, "vykbmp32.dll"), nullptr);
    EXPECT_EQ(p.os.loadCalls(folder + "vykbmp32.dll"), 1);
}

TEST(Discovery, LibraryPathThatDoesNotFitFindsOnlyTheCommonDirectory) {
    Process p;
    p.os.setLibraryPath("C:\\" + std::string(kLongPathCapacity, 'd') + "\\DAVORA32.DLL");
    p.installPlugin("vykbmp32.dll");
    p.installPlugin("vykpng32.dll", kCommonDir);
    p.attach();
    EXPECT_EQ(Utf8(p.state.ModuleDirectory), "");
    ASSERT_EQ(p.state.InstalledCount, 1);
    EXPECT_STREQ(p.state.InstalledFormatTable[0].extension, "PNG");
    EXPECT_NE(LoadPlugin(p.state, "vykpng32.dll"), nullptr);
    EXPECT_EQ(p.os.loadCalls("C:\\WINDOWS\\TARVOLD\\VYK\\vykpng32.dll"), 1);
}

TEST(Discovery, DetachFreesEveryLoadedPluginOnce) {
    Process p;
    p.installPlugin("vykjpg32.dll");
    p.installPlugin("vykbmp32.dll");
    p.installPlugin("vykpng32.dll");
    p.attach();
    ASSERT_NE(LoadPlugin(p.state, "vykjpg32.dll"), nullptr);
    ASSERT_NE(LoadPlugin(p.state, "vykpng32.dll"), nullptr);
    EXPECT_EQ(AllCloseDLL(p.state.PluginSlots[0].module), 1);
    EXPECT_TRUE(p.os.isLoaded("C:\\APP\\vykjpg32.dll")) << "AllCloseDLL keeps plug-ins loaded";
    ReleasePlugins(p.state);
    EXPECT_EQ(p.os.leaks(), "");
    for (const PluginSlot &slot : p.state.PluginSlots) {
        EXPECT_EQ(slot.module, nullptr);
        EXPECT_EQ(slot.readHeader, nullptr);
    }
    ReleasePlugins(p.state);  // a second detach frees nothing twice
    EXPECT_EQ(p.os.leaks(), "");
}

TEST(SmallExports, VersionOpenCloseFileNameAndCommonPath) {
    Process p;
    p.os.setWindowsDirectory("C:\\WINDOWS");
    p.attach();
    EXPECT_EQ(AllGetVersion(), 289);
    EXPECT_EQ(AllOpenDLL("any host"), 1);
    EXPECT_EQ(AllOpenDLL(""), 1);
    EXPECT_EQ(AllCloseDLL(nullptr), 1);
    EXPECT_STREQ(AllGetFileName(p.state), "");
    EXPECT_STREQ(AllGetCommonPath(p.state), "C:\\WINDOWS\\TARVOLD\\VYK");
    EXPECT_EQ(AllGetCommonPath(p.state), p.state.CommonPathAnsi);
}

TEST(SmallExports, CommonPathWithoutAWindowsDirectoryIsEmpty) {
    Process p;
    p.attach();
    p.os.armFault(1, true);
    EXPECT_STREQ(AllGetCommonPath(p.state), "");
    p.os.disarmFault();
    p.os.setWindowsDirectory(std::string(kPathCapacity, 'w'));
    EXPECT_STREQ(AllGetCommonPath(p.state), "");
}

}  // namespace
}  // namespace davora::testing
