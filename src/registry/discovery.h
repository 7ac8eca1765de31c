// Process attach and detach: which plug-ins are installed, and the small exports
// that describe the library itself.
#pragma once

#include "core/module_state.h"

namespace davora {

constexpr int32_t kVersion = 289;

// Attach: records the module, its directory, and installs every row of the format
// table whose plug-in file is beside the library or in the common directory.
// Loads nothing.
void DiscoverPlugins(ModuleState &state, HMODULE self);

// Detach: frees every loaded plug-in once and empties its slot.
void ReleasePlugins(ModuleState &state);

// "<Windows directory>\TARVOLD\VYK\" + name into out.  False (out emptied) when the
// Windows directory cannot be had or the result would not fit.
bool CommonPluginPath(ModuleState &state, char16_t (&out)[kLongPathCapacity], const char *name);

// Whether `pluginName`'s file lies where the loader loads plug-ins from: beside the
// library, and in the common plug-in directory (the path is built in PathScratch).
bool PluginFileBesideLibrary(ModuleState &state, const char *pluginName);
bool PluginFileInCommonDirectory(ModuleState &state, const char *pluginName);

// Where the file of each row of the installed table lies, in its order.  The capability
// lists ask on every call, so the lookups are made once per installed table; a lookup
// that finds nothing is never kept (a share that did not answer, a plug-in being
// replaced), so a row that drops out is looked up again at the next call.
const PluginPlace *InstalledPluginPlaces(ModuleState &state);

int32_t AllOpenDLL(const char *callerName);
int32_t AllCloseDLL(HMODULE module);
int32_t AllGetVersion();
const char *AllGetFileName(ModuleState &state);
const char16_t *AllGetFileNameW(ModuleState &state);
const char *AllGetCommonPath(ModuleState &state);

}  // namespace davora
