// Plug-in loading and the services around it.
#include "registry/loader.h"

#include <cstring>

#include "registry/discovery.h"
#include "registry/entry_points.h"
#include "registry/text.h"

namespace davora {

static constexpr int kSettingsNameCapacity = 32;
static constexpr int kMessageCapacity = 200;
static constexpr char kMessageCaption[] = "DAVORA.DLL";

const char *ResourceText(ModuleState &state, uint32_t id) {
    int length = state.os.loadString(state.ModuleHandle, id, state.ResourceTextBuffer, kResourceTextCapacity);
    return length > 0 ? state.ResourceTextBuffer : nullptr;
}

PluginSlot *LoadedSlot(ModuleState &state) {
    if (state.LoaderSlotIndex < 0 || state.LoaderSlotIndex >= state.InstalledCount) return nullptr;
    return &state.PluginSlots[state.LoaderSlotIndex];
}

static int FindSlot(ModuleState &state, const char *pluginName) {
    for (int i = 0; i < state.InstalledCount; ++i) {
        if (EqualNoCase(state.PluginSlots[i].pluginName, pluginName)) return i;
    }
    return -1;
}

// Where to load a plug-in from: the given path or ModuleDirectory + name when that
// file exists, else CommonPluginDirectory + name.  False when no full path exists.
static bool LocatePlugin(ModuleState &state, const char *path, const char *name, char (&located)[kPathCapacity]) {
    bool built = (name == path) ? JoinText(located, state.ModuleDirectory, name) : JoinText(located, path);
    if (built && IsFullPath(located) && state.os.fileExists(located)) return true;
    return CommonPluginPath(state, located, name) && IsFullPath(located) && state.os.fileExists(located);
}

// DataHome.dll's directory + DAVORA.INI into out.  False when DataHome.dll is not
// beside the library, lacks its entry point, refuses, or its answer would not fit.
static bool DataHomeSettingsPath(ModuleState &state, const char *settingsName, char (&out)[kPathCapacity]) {
    char dataHomePath[kPathCapacity];
    if (!JoinText(dataHomePath, state.ModuleDirectory, kDataHomeName) || !IsFullPath(dataHomePath)) return false;
    HMODULE dataHome = state.os.loadLibrary(dataHomePath);
    if (dataHome == nullptr) return false;
    bool found = false;
    auto getAppDataPath = reinterpret_cast<GetAppDataPathFn>(state.os.procAddress(dataHome, kGetAppDataPathName));
    char directory[256] = {};
    if (getAppDataPath != nullptr && getAppDataPath(directory) != 0) {
        directory[sizeof directory - 1] = '\0';
        found = JoinText(out, directory, settingsName);
    }
    state.os.freeLibrary(dataHome);
    return found;
}

static void TellSettingsPath(ModuleState &state, HMODULE module) {
    auto setPath = EntryPoint<VykSetDavoraIniPathFn>(state, module, IDS_VYK_SET_DAVORA_INI_PATH);
    if (setPath == nullptr) return;
    char settingsName[kResourceTextCapacity] = {};
    if (const char *text = ResourceText(state, IDS_SETTINGS_FILE_NAME)) JoinText(settingsName, text);
    char pluginSettingsPath[kPathCapacity];
    if (DataHomeSettingsPath(state, settingsName, pluginSettingsPath) ||
        JoinText(pluginSettingsPath, state.ModuleDirectory, settingsName)) {
        setPath(pluginSettingsPath);
    }
}

static void EmptySlot(PluginSlot &slot) {
    slot.module = nullptr;
    slot.readHeader = nullptr;
    slot.readDIBImg = nullptr;
    slot.setWaitingCallback = nullptr;
}

HMODULE LoadPlugin(ModuleState &state, const char *path) {
    state.LoaderSlotIndex = -1;
    const char *name = FileNamePart(path, state.AnsiLeadBytes);
    int index = FindSlot(state, name);
    if (index < 0) return nullptr;
    state.LoaderSlotIndex = index;
    PluginSlot &slot = state.PluginSlots[index];
    if (slot.module != nullptr) return slot.module;

    char located[kPathCapacity];
    HMODULE module = LocatePlugin(state, path, name, located) ? state.os.loadLibrary(located) : nullptr;
    if (module == nullptr) {
        EmptySlot(slot);
        return nullptr;
    }
    slot.module = module;
    slot.readHeader = EntryPoint<VykReadHeaderFn>(state, module, IDS_VYK_READ_HEADER);
    slot.readDIBImg = EntryPoint<VykReadDIBImgFn>(state, module, IDS_VYK_READ_DIB_IMG);
    slot.setWaitingCallback = EntryPoint<VykSetWaitingCallbackFn>(state, module, IDS_VYK_SET_WAITING_CALLBACK);
    TellSettingsPath(state, module);
    return module;
}

HMODULE LoadRowPlugin(ModuleState &state, const FormatRecord &row) {
    state.CurrentPlugin = nullptr;
    if (!JoinText(state.PathScratch, state.ModuleDirectory, row.pluginName)) {
        state.LoaderSlotIndex = -1;
        return nullptr;
    }
    state.CurrentPlugin = LoadPlugin(state, state.PathScratch);
    return state.CurrentPlugin;
}

int32_t QueryPluginSubformat(ModuleState &state, const char *path) {
    HMODULE module = LoadPlugin(state, path);
    if (module == nullptr) return 0;
    auto getSubformat = EntryPoint<VykGetSubformatFn>(state, module, IDS_VYK_GET_SUBFORMAT);
    return getSubformat ? getSubformat(0) : 0;
}

void ComputeSettingsFilePath(ModuleState &state) {
    char settingsName[kSettingsNameCapacity] = {};
    state.os.loadString(state.ModuleHandle, IDS_SETTINGS_FILE_NAME, settingsName, kSettingsNameCapacity);

    char modulePath[kPathCapacity] = {};
    uint32_t length = state.os.moduleFileName(state.ModuleHandle, modulePath, kPathCapacity);
    if (length == 0 || length >= kPathCapacity) modulePath[0] = '\0';
    char root[4] = {modulePath[0], modulePath[1], modulePath[2], '\0'};
    if (modulePath[0] != '\0' && state.os.driveType(root) == kDriveCdRom) {
        JoinText(state.SettingsFilePath, settingsName);
        return;
    }
    modulePath[SplitName(modulePath, Separators::Backslash, state.AnsiLeadBytes).folderEnd] = '\0';
    JoinText(state.SettingsFilePath, modulePath, settingsName);

    char fromDataHome[kPathCapacity];
    if (DataHomeSettingsPath(state, settingsName, fromDataHome)) JoinText(state.SettingsFilePath, fromDataHome);
}

void ShowMessage(ModuleState &state, uint32_t style, uint32_t messageId) {
    state.os.messageBeep(0);
    char text[kMessageCapacity] = {};
    state.os.loadString(state.ModuleHandle, messageId, text, kMessageCapacity);
    uint32_t boxStyle = (style & 0xFFFF) == 0 ? kMessageBoxExclamationOk : (style & 0xFFFF);
    state.os.messageBox(text, kMessageCaption, boxStyle);
}

void ReportError(ModuleState &state, int32_t messageId, const char *text) {
    if (state.ReportObserver) state.ReportObserver(messageId, text);
}

}  // namespace davora
