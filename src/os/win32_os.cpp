// Win32Os: one short function per Os method, each the Win32 call it stands for.
#include "os/win32_os.h"

namespace davora {

bool Win32Os::fileExists(const char *path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

HANDLE Win32Os::openForRead(const char *path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE Win32Os::createForWrite(const char *path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE Win32Os::createNew(const char *path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE Win32Os::openAlways(const char *path, bool *existed) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    *existed = file != INVALID_HANDLE_VALUE && GetLastError() == ERROR_ALREADY_EXISTS;
    return file;
}

void Win32Os::closeFile(HANDLE file) { CloseHandle(file); }

bool Win32Os::deleteFile(const char *path) { return DeleteFileA(path) != 0; }

bool Win32Os::replaceFile(const char *from, const char *to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

uint32_t Win32Os::fileAttributes(const char *path) { return GetFileAttributesA(path); }

int64_t Win32Os::fileSize(HANDLE file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return -1;
    return size.QuadPart;
}

int32_t Win32Os::seekFile(HANDLE file, int32_t offset, int origin) {
    return _llseek(static_cast<HFILE>(reinterpret_cast<intptr_t>(file)), offset, origin);
}

uint32_t Win32Os::readFile(HANDLE file, void *buffer, uint32_t count) {
    return _lread(static_cast<HFILE>(reinterpret_cast<intptr_t>(file)), buffer, count);
}

HMODULE Win32Os::loadLibrary(const char *fullPath) {
    // A plug-in whose own dependencies are missing must fail quietly, and those
    // dependencies may come only from the plug-in's directory or System32.
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS, &oldMode);
    HMODULE module =
        LoadLibraryExA(fullPath, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
        // Systems without the search flags: the altered search path still puts the
        // plug-in's directory first and never the current directory's copy of it.
        module = LoadLibraryExA(fullPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    SetThreadErrorMode(oldMode, nullptr);
    return module;
}

void *Win32Os::procAddress(HMODULE module, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(module, name));
}

void Win32Os::freeLibrary(HMODULE module) { FreeLibrary(module); }

uint32_t Win32Os::moduleFileName(HMODULE module, char *buffer, uint32_t capacity) {
    return GetModuleFileNameA(module, buffer, capacity);
}

uint32_t Win32Os::windowsDirectory(char *buffer, uint32_t capacity) { return GetWindowsDirectoryA(buffer, capacity); }

uint32_t Win32Os::driveType(const char *root) { return GetDriveTypeA(root); }

HGLOBAL Win32Os::globalAlloc(uint32_t flags, size_t bytes) { return GlobalAlloc(flags, bytes); }

void *Win32Os::globalLock(HGLOBAL block) { return GlobalLock(block); }

void Win32Os::globalUnlock(HGLOBAL block) { GlobalUnlock(block); }

void Win32Os::globalFree(HGLOBAL block) { GlobalFree(block); }

size_t Win32Os::globalSize(HGLOBAL block) { return GlobalSize(block); }

HPALETTE Win32Os::createPalette(const LOGPALETTE *palette) { return CreatePalette(palette); }

uint32_t Win32Os::paletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY *entries) {
    return GetPaletteEntries(palette, start, count, entries);
}

void Win32Os::deletePalette(HPALETTE palette) { DeleteObject(palette); }

int Win32Os::loadString(HMODULE module, uint32_t id, char *buffer, int capacity) {
    return LoadStringA(module, id, buffer, capacity);
}

uint32_t Win32Os::profileInt(const char *section, const char *key, int32_t fallback, const char *file) {
    return GetPrivateProfileIntA(section, key, fallback, file);
}

bool Win32Os::writeProfileString(const char *section, const char *key, const char *value, const char *file) {
    return WritePrivateProfileStringA(section, key, value, file) != 0;
}

void Win32Os::messageBeep(uint32_t type) { MessageBeep(type); }

int Win32Os::messageBox(const char *text, const char *caption, uint32_t style) {
    return MessageBoxA(nullptr, text, caption, style);
}

bool Win32Os::isLeadByte(uint8_t byte) { return IsDBCSLeadByte(byte) != 0; }

namespace {

// An exception registration record of i386 Windows (the list at FS:[0]), with what
// its handler needs after it.  GCC has no __try/__finally for i386 MinGW; a frame whose
// handler acts only while the stack unwinds past it is exactly a __finally.
struct UnwindFrame {
    UnwindFrame *next;
    EXCEPTION_DISPOSITION(__cdecl *handler)(EXCEPTION_RECORD *, void *, CONTEXT *, void *);
    void (*unwound)(void *);
    void *context;
};

EXCEPTION_DISPOSITION __cdecl RunWhenUnwound(EXCEPTION_RECORD *record, void *frame, CONTEXT *, void *) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        auto *registration = static_cast<UnwindFrame *>(frame);
        registration->unwound(registration->context);
    }
    return ExceptionContinueSearch;
}

}  // namespace

void Win32Os::callWithUnwindHandler(void (*body)(void *), void (*unwound)(void *), void *context) {
#if defined(__i386__)
    UnwindFrame frame{nullptr, RunWhenUnwound, unwound, context};
    asm volatile("movl %%fs:0, %0" : "=r"(frame.next));
    asm volatile("movl %0, %%fs:0" : : "r"(&frame) : "memory");
    body(context);
    asm volatile("movl %0, %%fs:0" : : "r"(frame.next) : "memory");
#else
    (void)unwound;  // the product is i386; other targets unwind by tables, not by frames
    body(context);
#endif
}

}  // namespace davora
