// Loading plug-ins (once, by full path only), the string table's texts, the
// settings-file path and the library's only two ways of telling the user anything.
#pragma once

#include "registry/entry_points.h"
#include "core/module_state.h"

namespace davora {

// Finds the slot of `pluginName` (sets LoaderSlotIndex, -1 when none) and returns its
// module, loading it on first use: from ModuleDirectory, else CommonPluginDirectory
// (the path is built in PathScratch), never the current directory or the search path.
// A fresh load caches readHeader, readDIBImg, setWaitingCallback and the optional
// setLimits and setThreads, and tells the plug-in the settings-file path; every call
// that returns the module has told it the limits and thread count in force, so every
// read, probe and save through it meets them.  Null when nothing could be loaded;
// the slot is then empty and the next call tries again.
HMODULE LoadPlugin(ModuleState &state, const char *pluginName);

// The slot LoaderSlotIndex names, or null when it names none.
PluginSlot *LoadedSlot(ModuleState &state);

// LoadPlugin of the row's plug-in.  Null when nothing loads.
HMODULE LoadRowPlugin(ModuleState &state, const FormatRecord &row);

// String `id` of the library's table in the shared 80-character buffer, or null when
// it is empty or missing.  The next call overwrites it.
const char *ResourceText(ModuleState &state, uint32_t id);

// The low 16 bits, sign-extended: how 16-bit values (pixel offsets, short parameters,
// subformat codes) travel to plug-ins.
inline int32_t As16Bit(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// An entry point of `module` named by string `id`; null when missing.
template <typename Fn>
Fn EntryPoint(ModuleState &state, HMODULE module, uint32_t id) {
    const char *name = ResourceText(state, id);
    return name ? reinterpret_cast<Fn>(state.os.procAddress(module, name)) : nullptr;
}

// vykGetSubformat(0) of the plug-in, or 0 when it cannot be asked.
int32_t QueryPluginSubformat(ModuleState &state, const char *pluginName);

// Fills SettingsFilePath: the library's directory (bare name on a CD-ROM) or
// DataHome.dll's directory, followed by DAVORA.INI.
void ComputeSettingsFilePath(ModuleState &state);

// MessageBeep, then a message box captioned "DAVORA.DLL" with string `messageId`;
// style 0 means an exclamation icon and OK.
void ShowMessage(ModuleState &state, uint32_t style, uint32_t messageId);

// Failures are not shown to the user, logged or recorded.  Callers still say what
// failed and with which text, so that one place decides how failures are reported;
// a test may listen (ModuleState::ReportObserver).
void ReportError(ModuleState &state, int32_t messageId, const char16_t *fileName);
void ReportError(ModuleState &state, int32_t messageId, const char *text);

}  // namespace davora
