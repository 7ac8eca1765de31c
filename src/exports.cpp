// The exported C functions of DAVORA32.dll and its entry point.  Each export is one
// line over the subsystem that implements it and the one ModuleState of the process.
#include <windows.h>

#include <optional>

#include "davora.h"
#include "os/win32_os.h"
#include "read/read_entry_points.h"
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

// Reading.
int32_t WINAPI AllReadHeader(const char *fileName, BITMAPINFOHEADER *info) {
    return davora::AllReadHeader(State(), fileName, info);
}
HPALETTE WINAPI AllReadPalette(const char *fileName) { return davora::AllReadPalette(State(), fileName); }
int32_t WINAPI AllReadDIBImg(const char *fileName, DibBuffer *buffer, int32_t pixelOffset, WaitingCallback callback) {
    return davora::AllReadDIBImg(State(), fileName, buffer, pixelOffset, callback);
}
int32_t WINAPI AllReadImg(const char *fileName, DibBuffer *buffer, WaitingCallback callback) {
    return davora::AllReadImg(State(), fileName, buffer, callback);
}
int32_t WINAPI AllDecodeImg(const char *fileName, void *target, int32_t shortParam, int32_t decodeParam1,
                            int32_t decodeParam2, int32_t decodeParam3) {
    return davora::AllDecodeImg(State(), fileName, target, shortParam, decodeParam1, decodeParam2, decodeParam3);
}

}  // extern "C"
