/*
 * davora.h - the host interface of DAVORA32.dll.
 *
 * Every function is __stdcall, exported under its plain name, takes 32-bit arguments
 * and returns 0 for failure.  State is per process and unguarded: calls must not
 * overlap.  Link against DAVORA32.dll (or load it and GetProcAddress the names).
 */
#ifndef DAVORA_H
#define DAVORA_H

#include "davora_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DAVORA_VERSION 289

/* Returns 1 whatever the caller's name; kept for hosts that announce themselves. */
int32_t WINAPI AllOpenDLL(const char *callerName);
/* Returns 1.  Plug-ins stay loaded until the library is unloaded. */
int32_t WINAPI AllCloseDLL(HMODULE module);
/* Returns DAVORA_VERSION. */
int32_t WINAPI AllGetVersion(void);
/* The file of the operation in progress (readable from a waiting callback); between
 * operations normally the empty string.  Valid until the next call. */
const char *WINAPI AllGetFileName(void);
/* The common plug-in directory, "<Windows directory>\TARVOLD\VYK", without a final
 * backslash.  Valid until the next call that builds a path. */
const char *WINAPI AllGetCommonPath(void);

/* --- Reading -------------------------------------------------------------------
 * The extension picks the plug-in; when it refuses the file, every installed plug-in
 * is asked in table order and the first that recognises the file reads it. */

/* Fills all 40 bytes of *info.  Returns the plug-in's nonzero result, or 0 on failure
 * or for a depth other than 1, 4, 8, 16, 24, 32, 48.  Sets the library's error code
 * to 0 first.  The file name (at most 259 characters) is kept by AllGetFileName when
 * the call fails before any plug-in was asked. */
int32_t WINAPI AllReadHeader(const char *fileName, BITMAPINFOHEADER *info);
/* The image's palette, which the caller deletes with DeleteObject; 0 on failure and
 * for images without a palette. */
HPALETTE WINAPI AllReadPalette(const char *fileName);
/* Reads the pixel rows (bottom-up, padded to 4 bytes, at the depth AllReadHeader
 * reports) into the block `buffer` names (kind 1: an unlocked moveable global block of
 * `size` bytes), starting pixelOffset bytes in (0..32767; 40 + 4 * colours for a packed
 * DIB).  The plug-in reports progress through `callback` (may be 0).  1 or 0. */
int32_t WINAPI AllReadDIBImg(const char *fileName, DibBuffer *buffer, int32_t pixelOffset, WaitingCallback callback);
/* AllReadDIBImg with pixelOffset 0. */
int32_t WINAPI AllReadImg(const char *fileName, DibBuffer *buffer, WaitingCallback callback);
/* Hands the file to the recognising plug-in's own decoder; the arguments and the
 * result are the plug-in's (shortParam arrives as a sign-extended 16-bit value). */
int32_t WINAPI AllDecodeImg(const char *fileName, void *target, int32_t shortParam, int32_t decodeParam1,
                            int32_t decodeParam2, int32_t decodeParam3);

#ifdef __cplusplus
}
#endif

#endif
