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

#ifdef __cplusplus
}
#endif

#endif
