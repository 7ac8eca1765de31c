// The operating-system services the dispatcher uses, as one narrow interface.
//
// Everything the library asks of Windows goes through here, one method per need, so
// that the portable core runs unchanged against Win32Os in the product and against the
// in-memory FakeOs in tests, where any call can be made to fail.  Methods keep the
// Win32 contracts (an invalid handle value, 0 or null for failure) so that the core
// reads like the Win32 code it is; lower-case names keep clear of <windows.h> macros.
#pragma once

#include <cstddef>
#include <cstdint>

#include "davora_types.h"

namespace davora {

constexpr uint32_t kPathCapacity = 260;  // MAX_PATH, terminator included: an ANSI name's limit
// A wide name's limit, terminator included: what the long form (\\?\) of a path holds.
constexpr uint32_t kLongPathCapacity = 32768;

constexpr uint32_t kDriveCdRom = 5;         // DRIVE_CDROM
constexpr uint32_t kGlobalMoveableZero = 0x0042;  // GMEM_MOVEABLE | GMEM_ZEROINIT
constexpr uint32_t kFileAttributeReadOnly = 0x1;
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
constexpr uint32_t kMessageBoxExclamationOk = 0x30;  // MB_ICONEXCLAMATION | MB_OK

class Os {
  public:
    virtual ~Os() = default;

    // Files, named in UTF-16 (the W calls).  A name of 260 units or more goes through
    // its long form (\\?\ and the full path), so every name Windows can hold works.
    // fileExists: a FindFirstFileW search, closed at once.
    virtual bool fileExists(const char16_t *path) = 0;
    // GENERIC_READ, shared read/write, OPEN_EXISTING.  INVALID_HANDLE_VALUE on failure.
    virtual HANDLE openForRead(const char16_t *path) = 0;
    // GENERIC_READ|GENERIC_WRITE, shared read/write, CREATE_ALWAYS.
    virtual HANDLE createForWrite(const char16_t *path) = 0;
    // As createForWrite, but CREATE_NEW: fails when the name is taken, which *taken
    // then tells (ERROR_FILE_EXISTS), apart from every other failure.
    virtual HANDLE createNew(const char16_t *path, bool *taken) = 0;
    // As createForWrite, but OPEN_ALWAYS: an existing file is kept as it is.  *existed
    // tells whether it was there before.
    virtual HANDLE openAlways(const char16_t *path, bool *existed) = 0;
    virtual void closeFile(HANDLE file) = 0;
    virtual bool deleteFile(const char16_t *path) = 0;
    // Replaces `to` with `from` in one step (MoveFileExW, replace existing, write through).
    virtual bool replaceFile(const char16_t *from, const char16_t *to) = 0;
    virtual uint32_t fileAttributes(const char16_t *path) = 0;
    // Size of an open file in bytes, or -1.
    virtual int64_t fileSize(HANDLE file) = 0;
    // _llseek / _lread on a handle a host passed as HFILE.  -1 / HFILE_ERROR on failure.
    virtual int32_t seekFile(HANDLE file, int32_t offset, int origin) = 0;
    virtual uint32_t readFile(HANDLE file, void *buffer, uint32_t count) = 0;

    // Modules.  loadLibrary takes a full path only and never raises an error dialog.
    virtual HMODULE loadLibrary(const char16_t *fullPath) = 0;
    virtual void *procAddress(HMODULE module, const char *name) = 0;
    virtual void freeLibrary(HMODULE module) = 0;
    // GetModuleFileNameW: units copied (without terminator), 0 on failure; `capacity`
    // when the name was cut short.
    virtual uint32_t moduleFileName(HMODULE module, char16_t *buffer, uint32_t capacity) = 0;

    // System.
    virtual uint32_t windowsDirectory(char16_t *buffer, uint32_t capacity) = 0;
    virtual uint32_t driveType(const char16_t *root) = 0;

    // The ANSI code page (CP_ACP), read character by character, never byte by byte.
    // ansiToWide: MultiByteToWideChar; units written with the terminator, 0 when the
    // text does not fit `capacity` or cannot be converted.
    virtual uint32_t ansiToWide(const char *ansi, char16_t *buffer, uint32_t capacity) = 0;
    // WideCharToMultiByte with '?' for what the code page cannot hold (*exact, when
    // given, tells whether anything was); bytes written with the terminator, 0 when the
    // text does not fit.
    virtual uint32_t wideToAnsi(const char16_t *wide, char *buffer, uint32_t capacity, bool *exact) = 0;

    // Global memory.
    virtual HGLOBAL globalAlloc(uint32_t flags, size_t bytes) = 0;
    virtual void *globalLock(HGLOBAL block) = 0;
    virtual void globalUnlock(HGLOBAL block) = 0;
    virtual void globalFree(HGLOBAL block) = 0;
    virtual size_t globalSize(HGLOBAL block) = 0;

    // GDI palettes.
    virtual HPALETTE createPalette(const LOGPALETTE *palette) = 0;
    virtual uint32_t paletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY *entries) = 0;
    virtual void deletePalette(HPALETTE palette) = 0;

    // String resources: LoadStringA, characters copied.
    virtual int loadString(HMODULE module, uint32_t id, char *buffer, int capacity) = 0;

    // Settings files, named in UTF-16; sections, keys and values are the library's own
    // ASCII texts.
    virtual uint32_t profileInt(const char *section, const char *key, int32_t fallback, const char16_t *file) = 0;
    virtual bool writeProfileString(const char *section, const char *key, const char *value,
                                    const char16_t *file) = 0;

    // Messages to the user.
    virtual void messageBeep(uint32_t type) = 0;
    virtual int messageBox(const char *text, const char *caption, uint32_t style) = 0;

    // Calls body(context).  When a structured exception raised inside it (a plug-in's
    // fault) is handled by the host further up, which unwinds the stack past this call,
    // unwound(context) runs first and the host's handler goes on: a __finally, which
    // catches nothing.  Code between here and the host's handler is skipped, so what
    // unwound releases is all that is released.
    virtual void callWithUnwindHandler(void (*body)(void *), void (*unwound)(void *), void *context) = 0;
};

}  // namespace davora
