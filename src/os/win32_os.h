// The product's Os: each method is a direct call of the Win32 function it names, the W
// form for every name (through its long form when it is long).
#pragma once

#include "os/os.h"

namespace davora {

class Win32Os final : public Os {
  public:
    bool fileExists(const char16_t *path) override;
    HANDLE openForRead(const char16_t *path) override;
    HANDLE createForWrite(const char16_t *path) override;
    HANDLE createNew(const char16_t *path, bool *taken) override;
    HANDLE openAlways(const char16_t *path, bool *existed) override;
    void closeFile(HANDLE file) override;
    bool deleteFile(const char16_t *path) override;
    bool replaceFile(const char16_t *from, const char16_t *to) override;
    uint32_t fileAttributes(const char16_t *path) override;
    int64_t fileSize(HANDLE file) override;
    int32_t seekFile(HANDLE file, int32_t offset, int origin) override;
    uint32_t readFile(HANDLE file, void *buffer, uint32_t count) override;

    HMODULE loadLibrary(const char16_t *fullPath) override;
    void *procAddress(HMODULE module, const char *name) override;
    void freeLibrary(HMODULE module) override;
    uint32_t moduleFileName(HMODULE module, char16_t *buffer, uint32_t capacity) override;

    uint32_t windowsDirectory(char16_t *buffer, uint32_t capacity) override;
    uint32_t driveType(const char16_t *root) override;

    HGLOBAL globalAlloc(uint32_t flags, size_t bytes) override;
    void *globalLock(HGLOBAL block) override;
    void globalUnlock(HGLOBAL block) override;
    void globalFree(HGLOBAL block) override;
    size_t globalSize(HGLOBAL block) override;

    HPALETTE createPalette(const LOGPALETTE *palette) override;
    uint32_t paletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY *entries) override;
    void deletePalette(HPALETTE palette) override;

    int loadString(HMODULE module, uint32_t id, char *buffer, int capacity) override;

    uint32_t profileInt(const char *section, const char *key, int32_t fallback, const char16_t *file) override;
    bool writeProfileString(const char *section, const char *key, const char *value, const char16_t *file) override;

    void messageBeep(uint32_t type) override;
    int messageBox(const char *text, const char *caption, uint32_t style) override;
    uint32_t ansiToWide(const char *ansi, char16_t *buffer, uint32_t capacity) override;
    uint32_t wideToAnsi(const char16_t *wide, char *buffer, uint32_t capacity, bool *exact) override;
    void callWithUnwindHandler(void (*body)(void *), void (*unwound)(void *), void *context) override;

  private:
    // `path` as the W calls take it: as given below MAX_PATH, else its long form
    // (\\?\ or \\?\UNC\ and the full path) in `buffer`.
    const wchar_t *longForm(const char16_t *path, wchar_t *buffer);
    // One for each path a call takes.
    wchar_t longPath_[kLongPathCapacity + 8];
    wchar_t longSecondPath_[kLongPathCapacity + 8];
};

}  // namespace davora
