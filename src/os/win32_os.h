// The product's Os: each method is a direct call of the Win32 function it names.
#pragma once

#include "os/os.h"

namespace davora {

class Win32Os final : public Os {
  public:
    bool fileExists(const char *path) override;
    HANDLE openForRead(const char *path) override;
    HANDLE createForWrite(const char *path) override;
    HANDLE createNew(const char *path) override;
    HANDLE openAlways(const char *path, bool *existed) override;
    void closeFile(HANDLE file) override;
    bool deleteFile(const char *path) override;
    bool replaceFile(const char *from, const char *to) override;
    uint32_t fileAttributes(const char *path) override;
    int64_t fileSize(HANDLE file) override;
    int32_t seekFile(HANDLE file, int32_t offset, int origin) override;
    uint32_t readFile(HANDLE file, void *buffer, uint32_t count) override;

    HMODULE loadLibrary(const char *fullPath) override;
    void *procAddress(HMODULE module, const char *name) override;
    void freeLibrary(HMODULE module) override;
    uint32_t moduleFileName(HMODULE module, char *buffer, uint32_t capacity) override;

    uint32_t windowsDirectory(char *buffer, uint32_t capacity) override;
    uint32_t driveType(const char *root) override;

    HGLOBAL globalAlloc(uint32_t flags, size_t bytes) override;
    void *globalLock(HGLOBAL block) override;
    void globalUnlock(HGLOBAL block) override;
    void globalFree(HGLOBAL block) override;
    size_t globalSize(HGLOBAL block) override;

    HPALETTE createPalette(const LOGPALETTE *palette) override;
    uint32_t paletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY *entries) override;
    void deletePalette(HPALETTE palette) override;

    int loadString(HMODULE module, uint32_t id, char *buffer, int capacity) override;

    uint32_t profileInt(const char *section, const char *key, int32_t fallback, const char *file) override;
    bool writeProfileString(const char *section, const char *key, const char *value, const char *file) override;

    void messageBeep(uint32_t type) override;
    int messageBox(const char *text, const char *caption, uint32_t style) override;
    bool isLeadByte(uint8_t byte) override;
    void callWithUnwindHandler(void (*body)(void *), void (*unwound)(void *), void *context) override;
};

}  // namespace davora
