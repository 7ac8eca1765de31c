// The exported C functions of DAVORA32.dll and its entry point.  Each export is one
// line over the subsystem that implements it and the one ModuleState of the process.
#include <windows.h>

#include <optional>

#include "davora.h"
#include "os/win32_os.h"
#include "registry/discovery.h"

namespace {

davora::Win32Os g_os;
std::optional<davora::ModuleState> g_state;

davora::ModuleState &State() { return *g_state; }

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_state.emplace(g_os);
        davora::DiscoverPlugins(State(), instance);
    } else if (reason == DLL_PROCESS_DETACH && g_state) {
        davora::ReleasePlugins(State());
        g_state.reset();
    }
    return TRUE;
}

int32_t WINAPI AllOpenDLL(const char *callerName) { return davora::AllOpenDLL(callerName); }
int32_t WINAPI AllCloseDLL(HMODULE module) { return davora::AllCloseDLL(module); }
int32_t WINAPI AllGetVersion(void) { return davora::AllGetVersion(); }
const char *WINAPI AllGetFileName(void) { return davora::AllGetFileName(State()); }
const char *WINAPI AllGetCommonPath(void) { return davora::AllGetCommonPath(State()); }

}  // extern "C"
