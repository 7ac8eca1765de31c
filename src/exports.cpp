// The exported C functions of DAVORA32.dll and its entry point.  Each export is one
// line over the subsystem that implements it and the one ModuleState of the process.
#include <windows.h>

#include <optional>

#include "davora.h"
#include "read/dib_handles.h"
#include "os/win32_os.h"
#include "read/read_entry_points.h"
#include "registry/discovery.h"
#include "registry/queries.h"
#include "write/options.h"
#include "write/save_entry_points.h"
#include "ui/option_dialogs.h"
#include "ui/waiting_bar.h"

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

// Capabilities and subformats.
int32_t WINAPI AllGetReadWriteCaps(int32_t, HGLOBAL outputBlock) {
    return davora::AllGetReadWriteCaps(State(), outputBlock);
}
int32_t WINAPI AllGetSaveCaps(int32_t, HGLOBAL outputBlock) { return davora::AllGetSaveCaps(State(), outputBlock); }
int32_t WINAPI AllGetOneCaps(int32_t subformatCode, FormatCapsRecord *record) {
    return davora::AllGetOneCaps(State(), subformatCode, record);
}
int32_t WINAPI AllSetSubformat(int32_t subformatCode) { return davora::AllSetSubformat(State(), subformatCode); }
int32_t WINAPI AllGetFileType(const char *fileName) { return davora::AllGetFileType(State(), fileName); }
int32_t WINAPI AllGetErrorCode(void) { return davora::AllGetErrorCode(State()); }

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

// Pages and alpha.
int32_t WINAPI AllGetImageCount(const char *fileName) { return davora::AllGetImageCount(State(), fileName); }
int32_t WINAPI AllReadHeaderM(const char *fileName, BITMAPINFOHEADER *info, int32_t page) {
    return davora::AllReadHeaderM(State(), fileName, info, page);
}
HPALETTE WINAPI AllReadPaletteM(const char *fileName, int32_t page) {
    return davora::AllReadPaletteM(State(), fileName, page);
}
int32_t WINAPI AllReadDIBImgM(const char *fileName, DibBuffer *buffer, int32_t pixelOffset, int32_t page,
                              WaitingCallback callback) {
    return davora::AllReadDIBImgM(State(), fileName, buffer, pixelOffset, page, callback);
}
int32_t WINAPI AllReadAlpha(const char *fileName, void *buffer, int32_t pixelOffset, WaitingCallback callback) {
    return davora::AllReadAlpha(State(), fileName, buffer, pixelOffset, callback);
}
int32_t WINAPI AllReadImageWithAlpha(const char *fileName, void *buffer, int32_t pixelOffset, int32_t alphaParam1,
                                     int32_t alphaParam2, WaitingCallback callback) {
    return davora::AllReadImageWithAlpha(State(), fileName, buffer, pixelOffset, alphaParam1, alphaParam2, callback);
}

// Saving and options.
int32_t WINAPI AllSaveDIBImg(const char *fileName, DibBuffer *buffer, int32_t pixelOffset, WaitingCallback callback) {
    return davora::AllSaveDIBImg(State(), fileName, buffer, pixelOffset, callback);
}
int32_t WINAPI AllSaveImg(const char *fileName, DibBuffer *pixelBuffer, const BITMAPINFOHEADER *info, HPALETTE palette,
                          WaitingCallback callback) {
    return davora::AllSaveImg(State(), fileName, pixelBuffer, info, palette, callback);
}
int32_t WINAPI AllSaveDIBImgM(const char *fileName, DibBuffer *buffer, int32_t pixelOffset, WaitingCallback callback) {
    return davora::AllSaveDIBImgM(State(), fileName, buffer, pixelOffset, callback);
}
int32_t WINAPI AllSaveImageWithAlpha(const char *fileName, DibBuffer *buffer, int32_t pixelOffset, int32_t alphaParam1,
                                     int32_t alphaParam2, WaitingCallback callback) {
    return davora::AllSaveImageWithAlpha(State(), fileName, buffer, pixelOffset, alphaParam1, alphaParam2, callback);
}
int32_t WINAPI AllEncodeImg(const char *fileName, const void *dib, int32_t subformatCode, int32_t encodeParam1,
                            int32_t encodeParam2) {
    return davora::AllEncodeImg(State(), fileName, dib, subformatCode, encodeParam1, encodeParam2);
}
int32_t WINAPI AllSetSaveOption(const char *fileName, int32_t option) {
    return davora::AllSetSaveOption(State(), fileName, option);
}
void WINAPI AllSetReadOption(const char *fileName, int32_t option) { davora::AllSetReadOption(State(), fileName, option); }

// In-memory DIBs.
HGLOBAL WINAPI AllReadDIBHandle(const char *fileName, WaitingCallback callback) {
    return davora::AllReadDIBHandle(State(), fileName, callback);
}
HGLOBAL WINAPI AllReadDIBThumbnailHandle(const char *fileName, int32_t maxWidth, int32_t maxHeight,
                                         WaitingCallback callback) {
    return davora::AllReadDIBThumbnailHandle(State(), fileName, maxWidth, maxHeight, callback);
}

// The waiting bar and the dialog procedures.
int32_t WINAPI AllSetWaitingBar(uint32_t rangeStart, uint32_t rangeEnd, uint32_t current) {
    return davora::AllSetWaitingBar(State(), davora::WaitingBar(), rangeStart, rangeEnd, current);
}
INT_PTR WINAPI xDlgProcJPG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return davora::JpegDialogProc(State(), dialog, message, wParam, lParam);
}
INT_PTR WINAPI xDlgProcTIF(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return davora::TiffDialogProc(State(), dialog, message, wParam, lParam);
}
INT_PTR WINAPI xDlgProcWMF(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return davora::MetafileDialogProc(State(), dialog, message, wParam, lParam);
}
INT_PTR WINAPI xDlgInfoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return davora::InfoDialogProc(State(), dialog, message, wParam, lParam);
}

}  // extern "C"
