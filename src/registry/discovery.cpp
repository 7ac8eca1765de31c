// Format discovery at process attach, plug-in release at detach, and the exports that
// describe the library.  Attach runs under the loader lock: it only tests files.
#include "registry/discovery.h"

#include <cstring>

#include "registry/text.h"

namespace davora {

static constexpr char kCommonSubdirectory[] = "\\TARVOLD\\VYK\\";

bool CommonPluginPath(ModuleState &state, char (&out)[kPathCapacity], const char *name) {
    char windows[kPathCapacity];
    uint32_t length = state.os.windowsDirectory(windows, kPathCapacity);
    if (length == 0 || length >= kPathCapacity) {
        out[0] = '\0';
        return false;
    }
    return JoinText(out, windows, kCommonSubdirectory) && JoinText(out, out, name);
}

// Cut a module path after its last backslash; a path without one gives "".
static void SetModuleDirectory(ModuleState &state) {
    char path[kPathCapacity];
    uint32_t length = state.os.moduleFileName(state.ModuleHandle, path, kPathCapacity);
    state.ModuleDirectory[0] = '\0';
    if (length == 0 || length >= kPathCapacity) return;  // truncated: no directory we can trust
    NameParts parts = SplitName(path, Separators::Backslash, state.AnsiLeadBytes);
    if (!parts.hasFolder()) return;
    path[parts.folderEnd] = '\0';
    JoinText(state.ModuleDirectory, path);
}

bool PluginFileBesideLibrary(ModuleState &state, const char *pluginName) {
    char path[kPathCapacity];
    return state.ModuleDirectory[0] != '\0' && JoinText(path, state.ModuleDirectory, pluginName) &&
           state.os.fileExists(path);
}

bool PluginFileInCommonDirectory(ModuleState &state, const char *pluginName) {
    char path[kPathCapacity];
    return CommonPluginPath(state, path, pluginName) && state.os.fileExists(path);
}

void DiscoverPlugins(ModuleState &state, HMODULE self) {
    state.ModuleHandle = self;
    state.AnsiLeadBytes = LeadBytes(state.os);
    SetModuleDirectory(state);
    state.InstalledCount = 0;
    for (const FormatRecord &row : FormatTable) {
        if (!PluginFileBesideLibrary(state, row.pluginName) && !PluginFileInCommonDirectory(state, row.pluginName))
            continue;
        int place = state.InstalledCount++;
        state.InstalledFormatTable[place] = row;
        JoinText(state.PluginSlots[place].pluginName, row.pluginName);
    }
    std::memset(state.SettingsFilePath, 0, sizeof state.SettingsFilePath);
    std::memset(state.SectionNameBuffer, 0, sizeof state.SectionNameBuffer);
    std::memset(state.KeyNameBuffer, 0, sizeof state.KeyNameBuffer);
}

void ReleasePlugins(ModuleState &state) {
    std::memset(state.SettingsFilePath, 0, sizeof state.SettingsFilePath);
    std::memset(state.SectionNameBuffer, 0, sizeof state.SectionNameBuffer);
    std::memset(state.KeyNameBuffer, 0, sizeof state.KeyNameBuffer);
    for (int i = 0; i < state.InstalledCount; ++i) {
        PluginSlot &slot = state.PluginSlots[i];
        if (slot.module == nullptr) continue;
        state.os.freeLibrary(slot.module);
        slot.module = nullptr;
        slot.readHeader = nullptr;
        slot.readDIBImg = nullptr;
        slot.setWaitingCallback = nullptr;
    }
}

int32_t AllOpenDLL(const char * /*callerName*/) { return 1; }

int32_t AllCloseDLL(HMODULE /*module*/) { return 1; }

int32_t AllGetVersion() { return kVersion; }

const char *AllGetFileName(ModuleState &state) { return state.CurrentFileName; }

const char *AllGetCommonPath(ModuleState &state) {
    if (CommonPluginPath(state, state.PathScratch, "")) {
        state.PathScratch[std::strlen(state.PathScratch) - 1] = '\0';  // drop the final backslash
    }
    return state.PathScratch;
}

}  // namespace davora
