#include "write/options.h"

#include <cstring>

#include "core/paths.h"
#include "registry/loader.h"
#include "registry/resolve.h"
#include "core/text.h"

namespace davora {

namespace {

// The row's option entry point named by string `id`, loading the plug-in; null with
// 1004 or 1005 reported when it cannot be had.
VykSetOptionFn OptionEntryPoint(ModuleState &state, const FormatRecord &format, uint32_t id) {
    HMODULE module = LoadRowPlugin(state, format);
    if (module == nullptr) {
        ReportError(state, IDS_DLL_NOT_FOUND, format.pluginName);
        return nullptr;
    }
    auto setOption = EntryPoint<VykSetOptionFn>(state, module, id);
    if (setOption == nullptr) ReportError(state, IDS_DLL_INVALID, format.pluginName);
    return setOption;
}

}  // namespace

int32_t AllSetSaveOption(ModuleState &state, NameArg name, int32_t option) {
    const char16_t *fileName = TakeName(state, name);
    if (fileName == nullptr) return 0;
    SetCurrentExtension(state, fileName);
    FormatRecord format;
    if (ResolveFormat(state, format, fileName, Lookup::ByExtension) == 0) return 0;
    if (format.hasSaveOption == 0 || format.handlerKind != kHandlerPlugin) return 0;
    VykSetOptionFn setOption = OptionEntryPoint(state, format, IDS_VYK_SET_SAVE_OPTION);
    return setOption ? setOption(option) : 0;
}

void AllSetReadOption(ModuleState &state, NameArg name, int32_t option) {
    const char16_t *fileName = TakeName(state, name);
    if (fileName == nullptr) return;
    JoinText(state.CurrentFileName, fileName);
    SetCurrentExtension(state, fileName);
    FormatRecord format = {};
    // A file that cannot be opened leaves the extension's row in `format`; a file that
    // nobody recognises leaves the last place, which takes no read option.
    ResolveFormat(state, format, fileName, Lookup::ByContent);
    if (format.hasReadOption != 0 && format.handlerKind == kHandlerPlugin) {
        if (VykSetOptionFn setOption = OptionEntryPoint(state, format, IDS_VYK_SET_READ_OPTION)) setOption(option);
    }
    state.CurrentFileName[0] = 0;
}

}  // namespace davora
