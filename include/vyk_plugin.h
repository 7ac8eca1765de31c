/*
 * vyk_plugin.h - what a format plug-in (vyk<ext>32.dll) exports for DAVORA32.dll.
 *
 * A plug-in is a 32-bit DLL exporting these __stdcall functions under their plain
 * names (use a module-definition file).  Every entry point is optional; the library
 * treats a missing one as "cannot do that".  Conventions the library relies on:
 *  - file handles are opened and closed by the library; a plug-in positions the file
 *    itself and never closes it;
 *  - 16-bit values (pixelOffset of the reads, shortParam) arrive sign-extended;
 *  - after a successful header read, width, height, bytesPerLine, bitsPerPixel, xDpi,
 *    yDpi and palette are set (palette 0 when none is made); a palette handed back
 *    belongs to the library;
 *  - pixel rows are DIB rows: bottom-up, padded to 4 bytes, written pixelOffset bytes
 *    into the block the DibBuffer names;
 *  - progress goes through the WaitingCallback as (0, 100, percent); a nonzero answer
 *    means stop and fail.
 */
#ifndef VYK_PLUGIN_H
#define VYK_PLUGIN_H

#include "davora_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t WINAPI vykReadHeader(HANDLE file, ImageHeader *header, int32_t wantPalette);
int32_t WINAPI vykReadDIBImg(HANDLE file, DibBuffer *buffer, int32_t pixelOffset);
int32_t WINAPI vykSaveHeader(HANDLE file, ImageHeader *header, HPALETTE palette, int32_t zero);
int32_t WINAPI vykSaveDIBImg(HANDLE file, DibBuffer *buffer, int32_t pixelOffset);
int32_t WINAPI vykSetSaveOption(int32_t option);
int32_t WINAPI vykSetReadOption(int32_t option);
void WINAPI vykSetWaitingCallback(WaitingCallback callback);
int32_t WINAPI vykSetSubformat(int32_t subformatCode);
int32_t WINAPI vykGetSubformat(int32_t zero);
int32_t WINAPI vykGetError(void);
int32_t WINAPI vykEncodeImg(HANDLE file, const void *dib, int32_t subformatCode, int32_t encodeParam1,
                            int32_t encodeParam2);
int32_t WINAPI vykDecodeImg(HANDLE file, void *target, int32_t shortParam, int32_t decodeParam1,
                            int32_t decodeParam2, int32_t decodeParam3);
int32_t WINAPI vykReadAlpha(HANDLE file, void *buffer, int32_t pixelOffset);
int32_t WINAPI vykSaveHeaderWithAlpha(HANDLE file, const void *packedDib);
int32_t WINAPI vykSaveImageWithAlpha(HANDLE file, DibBuffer *buffer, int32_t pixelOffset, int32_t alphaParam1,
                                     int32_t alphaParam2);
int32_t WINAPI vykReadImageWithAlpha(HANDLE file, void *buffer, int32_t pixelOffset, int32_t alphaParam1,
                                     int32_t alphaParam2);
void WINAPI vykSetDavoraIniPath(const char *settingsFilePath);
int32_t WINAPI vykGetImgCount(HANDLE file);
int32_t WINAPI vykReadHeaderM(HANDLE file, ImageHeader *header, int32_t wantPalette, int32_t page);
int32_t WINAPI vykSaveHeaderM(HANDLE file, ImageHeader *header, HPALETTE palette, int32_t zero);

/* The same entry points as pointer types, for the library and for plug-in tests. */
typedef int32_t(WINAPI *VykReadHeaderFn)(HANDLE, ImageHeader *, int32_t);
typedef int32_t(WINAPI *VykReadDIBImgFn)(HANDLE, DibBuffer *, int32_t);
typedef int32_t(WINAPI *VykSaveHeaderFn)(HANDLE, ImageHeader *, HPALETTE, int32_t);
typedef int32_t(WINAPI *VykSaveDIBImgFn)(HANDLE, DibBuffer *, int32_t);
typedef int32_t(WINAPI *VykSetOptionFn)(int32_t);
typedef void(WINAPI *VykSetWaitingCallbackFn)(WaitingCallback);
typedef int32_t(WINAPI *VykGetSubformatFn)(int32_t);
typedef int32_t(WINAPI *VykGetErrorFn)(void);
typedef int32_t(WINAPI *VykEncodeImgFn)(HANDLE, const void *, int32_t, int32_t, int32_t);
typedef int32_t(WINAPI *VykDecodeImgFn)(HANDLE, void *, int32_t, int32_t, int32_t, int32_t);
typedef int32_t(WINAPI *VykReadAlphaFn)(HANDLE, void *, int32_t);
typedef int32_t(WINAPI *VykSaveHeaderWithAlphaFn)(HANDLE, const void *);
typedef int32_t(WINAPI *VykSaveImageWithAlphaFn)(HANDLE, DibBuffer *, int32_t, int32_t, int32_t);
typedef int32_t(WINAPI *VykReadImageWithAlphaFn)(HANDLE, void *, int32_t, int32_t, int32_t);
typedef void(WINAPI *VykSetDavoraIniPathFn)(const char *);
typedef int32_t(WINAPI *VykGetImgCountFn)(HANDLE);
typedef int32_t(WINAPI *VykReadHeaderMFn)(HANDLE, ImageHeader *, int32_t, int32_t);

/* DataHome.dll, optional, beside DAVORA32.dll: fills buffer with a directory ending in
 * a backslash, where DAVORA.INI lives, and returns nonzero. */
typedef BOOL(WINAPI *GetAppDataPathFn)(char buffer[256]);

#ifdef __cplusplus
}
#endif

#endif
