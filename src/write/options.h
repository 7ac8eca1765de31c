// Handing a save or read option to the plug-in of a file's format, for the formats
// whose table row says they take one.  The library keeps no copy.
#pragma once

#include "core/module_state.h"
#include "core/paths.h"

namespace davora {

// The plug-in's vykSetSaveOption result, or 0 when the format takes no save option
// or its plug-in cannot be asked.  The file need not exist.
int32_t AllSetSaveOption(ModuleState &state, NameArg fileName, int32_t option);
// Hands `option` to vykSetReadOption of the plug-in that recognises the file (or of
// the extension's format when the file cannot be opened).
void AllSetReadOption(ModuleState &state, NameArg fileName, int32_t option);

}  // namespace davora
