// FakeOs: an in-memory Os for tests.
//
// Files live in a map keyed by path (case-insensitive, as on Windows); modules are
// files with a table of exported test functions; global blocks, locks, palettes and
// loaded modules are counted so a test can assert that nothing leaked.  Any call that
// can fail can be made to fail: arm a fault to fire on the Nth failable call, once or
// for every call after it, as SQLite's test VFS does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/os.h"
#include "support/wide_text.h"

namespace davora::testing {

enum class OsCall {
    FileExists, OpenForRead, CreateForWrite, CreateNew, OpenAlways, DeleteFile, ReplaceFile, FileAttributes,
    FileSize, SeekFile, ReadFile, LoadLibrary, ProcAddress, ModuleFileName, WindowsDirectory,
    DriveType, GlobalAlloc, GlobalLock, CreatePalette, PaletteEntries, LoadString, ProfileInt,
    WriteProfileString, Count
};

// The attributes Windows reports beside those a test gives: folders, and files marked
// for archiving, as every file is that was created or written.
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeArchive = 0x20;

struct FakeFile {
    std::vector<uint8_t> bytes;
    uint32_t attributes = 0;
};

struct FakeModule {
    std::map<std::string, void *> exports;
};

struct ShownMessage {
    std::string text;
    std::string caption;
    uint32_t style;
};

class FakeOs final : public Os {
  public:
    FakeOs();
    ~FakeOs() override;

    // The library module every test process has, at this path, with the en-US table.
    static constexpr const char *kLibraryPath = "C:\\APP\\DAVORA32.DLL";
    HMODULE libraryModule() const { return libraryHandle_; }

    // --- building the world (never counted, never failing) ---
    void addFile(const std::string &path, std::vector<uint8_t> bytes = {}, uint32_t attributes = 0);
    void addModule(const std::string &path, FakeModule module);
    // A folder: found by fileExists and its searches, with the directory attribute.
    void addDirectory(const std::string &path) { directories_.insert(lower(path)); }
    void setLibraryPath(const std::string &path) { libraryPath_ = path; }
    void setWindowsDirectory(const std::string &path) { windowsDirectory_ = path; }
    void setDriveType(const std::string &root, uint32_t type) { driveTypes_[lower(root)] = type; }
    void setString(uint32_t id, const std::string &text) { strings_[id] = text; }
    void removeString(uint32_t id) { strings_.erase(id); }

    // --- looking at the world ---
    bool hasFile(const std::string &path) const { return files_.count(lower(path)) != 0; }
    const FakeFile *file(const std::string &path) const;
    std::vector<std::string> filePaths() const;
    // The file an open handle names ("" for none); plug-in test doubles write through it.
    std::string pathOf(HANDLE file) const;
    // Appends to the file behind an open writable handle; false for a bad handle.
    bool writeThrough(HANDLE file, const void *data, size_t count);
    // Reads from the handle's position, as a plug-in's own reads would.
    size_t readThrough(HANDLE file, void *data, size_t count);
    int64_t positionOf(HANDLE file) const;
    int loadCalls(const std::string &path) const;
    int loadCallsTotal() const { return loadCallsTotal_; }
    int fileSystemCalls() const { return fileSystemCalls_; }
    bool isLoaded(const std::string &path) const;
    const std::vector<ShownMessage> &messages() const { return messages_; }
    std::string profileValue(const std::string &file, const std::string &section, const std::string &key) const;
    // Everything still held: open files, blocks, locks, palettes, modules.  "" when none.
    std::string leaks() const;

    // --- faults ---
    // Fail the `nth` failable call from now (1 = the next); persistent: and every one after.
    void armFault(int nth, bool persistent);
    void disarmFault() { countdown_ = 0; failing_ = false; }
    int faultHits() const { return hits_; }
    // Another process holds `path` for the next createNew of it, and has given it up
    // (renamed its file away) by the time anything else looks.
    void takeNameOnce(const std::string &path) { takenOnce_.insert(lower(path)); }
    // Which calls may fail; all by default.
    void setFailable(OsCall call, bool failable) { failable_[static_cast<int>(call)] = failable; }

    // The Os calls under UTF-8 names, for tests that stand for a host or a plug-in.
    bool fileExists(const char *path) { return fileExists(Utf16(path).c_str()); }
    HANDLE openForRead(const char *path) { return openForRead(Utf16(path).c_str()); }
    HANDLE createForWrite(const char *path) { return createForWrite(Utf16(path).c_str()); }
    uint32_t fileAttributes(const char *path) { return fileAttributes(Utf16(path).c_str()); }

    // Hears every globalAlloc with its size, before it may fail (tests that show no block
    // was asked for).
    std::function<void(size_t bytes)> onGlobalAlloc;

    // The FakeOs a test plug-in's entry points talk to.
    static FakeOs *current;

    // --- Os ---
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
    // The ANSI code page: bytes are U+0000-U+00FF, except in 932, which reads
    // Shift-JIS's lead bytes (0x81-0x9F, 0xE0-0xFC) with the byte after them as one
    // character, U+3400 + (lead << 8 | trail) - 0x8100 (not Shift-JIS's real table: the
    // product's conversions are Windows' own, tested under Wine).
    void setAnsiCodePage(uint32_t codePage) { codePage_ = codePage; }
    uint32_t ansiToWide(const char *ansi, char16_t *buffer, uint32_t capacity) override;
    uint32_t wideToAnsi(const char16_t *wide, char *buffer, uint32_t capacity, bool *exact) override;
    // A test plug-in "faults" by throwing StructuredFault; the test that catches it
    // stands for the host's handler, and the unwound call runs as it passes.
    struct StructuredFault {};
    void callWithUnwindHandler(void (*body)(void *), void (*unwound)(void *), void *context) override;

    // A palette's entries, for tests that look at what the library made.
    std::vector<PALETTEENTRY> paletteOf(HPALETTE palette) const;
    int livePalettes() const { return static_cast<int>(palettes_.size()); }

  private:
    uint32_t codePage_ = 1252;
    struct OpenFile {
        std::string path;
        size_t position = 0;
        bool writable = false;
    };
    struct Block {
        std::vector<uint8_t> bytes;
        int locks = 0;
    };

    static std::string lower(const std::string &text);
    bool fails(OsCall call);
    HANDLE open(const std::string &path, bool writable, bool truncate, bool mustBeNew);
    bool isLeadByte(uint8_t byte) const;
    OpenFile *openFile(HANDLE file);
    const OpenFile *openFile(HANDLE file) const;

    // FindFirstFileA's search: the last part of `path` may hold * and ?, and a name
    // matches a file or a folder of the folder before it.
    bool anyEntryMatches(const std::string &path) const;

    std::map<std::string, FakeFile> files_;
    std::set<std::string> directories_;
    std::set<std::string> takenOnce_;
    std::map<std::string, FakeModule> modules_;
    std::map<uintptr_t, OpenFile> openFiles_;
    std::map<uintptr_t, std::string> loadedModules_;  // handle -> path
    std::map<std::string, int> moduleRefs_;
    std::map<std::string, int> loadCalls_;
    std::map<uintptr_t, Block> blocks_;
    std::map<uintptr_t, std::vector<PALETTEENTRY>> palettes_;
    std::map<uint32_t, std::string> strings_;
    std::map<std::string, uint32_t> driveTypes_;
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> profiles_;
    std::vector<ShownMessage> messages_;
    std::string libraryPath_ = kLibraryPath;
    std::string windowsDirectory_ = "C:\\WINDOWS";
    HMODULE libraryHandle_;
    uintptr_t nextHandle_ = 0x1000;
    int loadCallsTotal_ = 0;
    int fileSystemCalls_ = 0;
    bool failable_[static_cast<int>(OsCall::Count)];
    int countdown_ = 0;
    bool persistent_ = false;
    bool failing_ = false;
    int hits_ = 0;
};

}  // namespace davora::testing
