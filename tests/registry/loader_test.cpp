#include "registry/loader.h"

#include <gtest/gtest.h>

#include "support/fault_sweep.h"
#include "support/process.h"
#include "support/wide_text.h"

namespace davora::testing {
namespace {

TEST(LoadPlugin, SecondCallReturnsTheCachedModuleWithoutTouchingFiles) {
    Process p;
    p.installPlugin("vykjpg32.dll");
    p.attach();
    HMODULE first = LoadPlugin(p.state, "vykjpg32.dll");
    ASSERT_NE(first, nullptr);
    const PluginSlot &slot = p.state.PluginSlots[0];
    EXPECT_EQ(slot.module, first);
    EXPECT_NE(slot.readHeader, nullptr);
    EXPECT_NE(slot.readDIBImg, nullptr);
    EXPECT_NE(slot.setWaitingCallback, nullptr);
    EXPECT_EQ(p.calls(), (std::vector<std::string>{"vykjpg32.dll vykSetDavoraIniPath C:\\APP\\DAVORA.INI"}));

    int fileCalls = p.os.fileSystemCalls();
    EXPECT_EQ(LoadPlugin(p.state, "vykjpg32.dll"), first);
    EXPECT_EQ(p.os.fileSystemCalls(), fileCalls);
    EXPECT_EQ(p.calls().size(), 1u) << "the settings path reaches a plug-in once per load";
}

TEST(LoadPlugin, FallsBackToTheCommonDirectory) {
    Process p;
    p.installPlugin("vykbmp32.dll", kCommonDir);
    p.attach();
    EXPECT_NE(LoadPlugin(p.state, "vykbmp32.dll"), nullptr);
    EXPECT_EQ(p.os.loadCalls("C:\\WINDOWS\\TARVOLD\\VYK\\vykbmp32.dll"), 1);
    EXPECT_EQ(p.os.loadCalls("C:\\APP\\vykbmp32.dll"), 0);
}

TEST(LoadPlugin, BareNameIsSoughtBesideTheLibraryNeverInTheCurrentDirectory) {
    Process p;
    p.installPlugin("vykbmp32.dll");
    p.attach();
    EXPECT_NE(LoadPlugin(p.state, "vykbmp32.dll"), nullptr);
    EXPECT_EQ(p.os.loadCalls("C:\\APP\\vykbmp32.dll"), 1);
    EXPECT_EQ(p.os.loadCalls("vykbmp32.dll"), 0);
}

TEST(LoadPlugin, FailedLoadEmptiesTheSlotAndTheNextCallTriesAgain) {
    Process p;
    p.installPlugin("vykbmp32.dll");
    p.attach();
    p.os.setFailable(OsCall::FileExists, false);
    p.os.armFault(1, false);  // the one load fails
    EXPECT_EQ(LoadPlugin(p.state, "vykbmp32.dll"), nullptr);
    EXPECT_EQ(p.state.LoaderSlotIndex, 0);
    EXPECT_EQ(p.state.PluginSlots[0].module, nullptr);
    EXPECT_EQ(p.state.PluginSlots[0].readHeader, nullptr);
    EXPECT_NE(LoadPlugin(p.state, "vykbmp32.dll"), nullptr);
    EXPECT_EQ(p.os.loadCalls("C:\\APP\\vykbmp32.dll"), 2);
}

TEST(LoadPlugin, PluginFileGoneSinceAttachGivesNullAndKeepsTheIndex) {
    Process p;
    p.os.addFile("C:\\APP\\vykbmp32.dll");  // present at attach, but no loadable module
    p.attach();
    EXPECT_EQ(LoadPlugin(p.state, "vykbmp32.dll"), nullptr);
    EXPECT_EQ(p.state.LoaderSlotIndex, 0);
}

TEST(LoadPlugin, UnknownNameGivesNullAndIndexMinusOne) {
    Process p;
    p.installPlugin("vykbmp32.dll");
    p.attach();
    p.installPlugin("vykpng32.dll");  // installed after attach
    for (const char *path : {"vykpng32.dll", "VYKPNG32.DLL", ""}) {
        p.state.LoaderSlotIndex = 7;
        EXPECT_EQ(LoadPlugin(p.state, path), nullptr) << path;
        EXPECT_EQ(p.state.LoaderSlotIndex, -1) << path;
    }
    EXPECT_EQ(p.os.loadCallsTotal(), 0);
}

TEST(LoadPlugin, PluginWithoutEntryPointsStillLoads) {
    Process p;
    p.os.addModule("C:\\APP\\vykbmp32.dll", FakePlugin("vykbmp32.dll", {"vykReadHeader"}));
    p.attach();
    EXPECT_NE(LoadPlugin(p.state, "vykbmp32.dll"), nullptr);
    EXPECT_NE(p.state.PluginSlots[0].readHeader, nullptr);
    EXPECT_EQ(p.state.PluginSlots[0].readDIBImg, nullptr);
    EXPECT_EQ(p.state.PluginSlots[0].setWaitingCallback, nullptr);
    EXPECT_TRUE(p.calls().empty());
}

TEST(LoadPlugin, MissingNameInTheStringTableCountsAsAMissingEntryPoint) {
    Process p;
    p.installPlugin("vykbmp32.dll");
    p.os.removeString(6003);
    p.attach();
    EXPECT_NE(LoadPlugin(p.state, "vykbmp32.dll"), nullptr);
    EXPECT_NE(p.state.PluginSlots[0].readHeader, nullptr);
    EXPECT_EQ(p.state.PluginSlots[0].readDIBImg, nullptr);
}

struct SettingsCase {
    const char *name;
    const char *dataHomeAt;      // where DataHome.dll lies, or null
    const char *dataHomeAnswer;  // what GetAppDataPath answers, or null to refuse
    const char *expected;
};

TEST(LoadPlugin, SettingsPathWithAndWithoutDataHome) {
    const std::string longAnswer = "C:\\" + std::string(300, 'a') + "\\";
    const SettingsCase cases[] = {
        {"no DataHome", nullptr, nullptr, "C:\\APP\\DAVORA.INI"},
        {"DataHome answers", "C:\\APP\\DataHome.dll", "D:\\Users\\me\\", "D:\\Users\\me\\DAVORA.INI"},
        {"DataHome refuses", "C:\\APP\\DataHome.dll", nullptr, "C:\\APP\\DAVORA.INI"},
        {"DataHome only in another directory", "C:\\WORK\\DataHome.dll", "D:\\Users\\me\\", "C:\\APP\\DAVORA.INI"},
        {"DataHome answer too long", "C:\\APP\\DataHome.dll", longAnswer.c_str(), "C:\\APP\\DAVORA.INI"},
    };
    for (const SettingsCase &c : cases) {
        SCOPED_TRACE(c.name);
        Process p;
        p.installPlugin("vykbmp32.dll");
        if (c.dataHomeAt) p.os.addModule(c.dataHomeAt, FakeDataHome(c.dataHomeAnswer));
        p.attach();
        ASSERT_NE(LoadPlugin(p.state, "vykbmp32.dll"), nullptr);
        EXPECT_EQ(PluginScript::get().settingsPath, c.expected);
        EXPECT_FALSE(p.os.isLoaded("C:\\APP\\DataHome.dll")) << "DataHome.dll is freed after use";
        ReleasePlugins(p.state);
        EXPECT_EQ(p.os.leaks(), "");
    }
}

TEST(ComputeSettingsFilePath, CdRomDataHomeAndPlainDirectory) {
    {
        Process p;
        p.attach();
        ComputeSettingsFilePath(p.state);
        EXPECT_EQ(Utf8(p.state.SettingsFilePath), "C:\\APP\\DAVORA.INI");
    }
    {
        Process p;
        p.os.setLibraryPath("E:\\SETUP\\DAVORA32.DLL");
        p.os.setDriveType("E:\\", kDriveCdRom);
        p.os.addModule("E:\\SETUP\\DataHome.dll", FakeDataHome("D:\\Users\\me\\"));
        p.attach();
        ComputeSettingsFilePath(p.state);
        EXPECT_EQ(Utf8(p.state.SettingsFilePath), "DAVORA.INI");
    }
    {
        Process p;
        p.os.addModule("C:\\APP\\DataHome.dll", FakeDataHome("D:\\Users\\me\\"));
        p.attach();
        ComputeSettingsFilePath(p.state);
        EXPECT_EQ(Utf8(p.state.SettingsFilePath), "D:\\Users\\me\\DAVORA.INI");
        EXPECT_EQ(p.os.leaks(), "");
    }
}

TEST(QueryPluginSubformat, AsksTheLoadedPluginOrAnswersZero) {
    Process p;
    p.installPlugin("vyktif32.dll");
    p.os.addModule("C:\\APP\\vykbmp32.dll", FakePlugin("vykbmp32.dll", {"vykReadHeader"}));
    p.attach();
    EXPECT_EQ(QueryPluginSubformat(p.state, "vyktif32.dll"), 0);
    EXPECT_EQ(p.calls().back(), "vyktif32.dll vykGetSubformat 0");
    EXPECT_EQ(QueryPluginSubformat(p.state, "vykbmp32.dll"), 0);
    EXPECT_EQ(QueryPluginSubformat(p.state, "vykpng32.dll"), 0);
    EXPECT_TRUE(p.os.isLoaded("C:\\APP\\vyktif32.dll"));
}

TEST(ResourceText, LoadsIntoTheSharedBufferOrGivesNull) {
    Process p;
    p.attach();
    EXPECT_STREQ(ResourceText(p.state, 6001), "vykReadHeader");
    EXPECT_EQ(ResourceText(p.state, 6025), p.state.ResourceTextBuffer);
    EXPECT_EQ(ResourceText(p.state, 6002), nullptr);
    p.os.setString(1, std::string(100, 'x'));
    EXPECT_EQ(std::string(ResourceText(p.state, 1)), std::string(79, 'x'));
}

TEST(ShowMessage, BeepsAndShowsTheTextUnderTheLibraryCaption) {
    Process p;
    p.attach();
    ShowMessage(p.state, 0, 1000);
    ShowMessage(p.state, 0x10000, 1000);
    ShowMessage(p.state, 0x10040, 1000);
    ASSERT_EQ(p.os.messages().size(), 3u);
    EXPECT_EQ(p.os.messages()[0].text, "Memory not enough!");
    EXPECT_EQ(p.os.messages()[0].caption, "DAVORA.DLL");
    EXPECT_EQ(p.os.messages()[0].style, 0x30u);
    EXPECT_EQ(p.os.messages()[1].style, 0x30u) << "only the low 16 bits of the style count";
    EXPECT_EQ(p.os.messages()[2].style, 0x40u);
}

TEST(LoadPlugin, EveryFaultFailsCleanlyAndTheNextCallRecovers) {
    SweepFaults(
        [](FakeOs &os, ModuleState &state) {
            os.addModule("C:\\APP\\vykbmp32.dll", FakePlugin("vykbmp32.dll"));
            os.addModule("C:\\APP\\DataHome.dll", FakeDataHome("D:\\Users\\me\\"));
            DiscoverPlugins(state, os.libraryModule());
        },
        [](FakeOs &, ModuleState &state) { return LoadPlugin(state, "vykbmp32.dll"); },
        [](HMODULE module, FakeOs &, ModuleState &state, bool fired) {
            if (!fired) {
                EXPECT_NE(module, nullptr);
            }
            EXPECT_EQ(state.LoaderSlotIndex, 0);
            EXPECT_EQ(state.PluginSlots[0].module, module);
            EXPECT_NE(LoadPlugin(state, "vykbmp32.dll"), nullptr) << "a later call loads it";
        });
}

}  // namespace
}  // namespace davora::testing
