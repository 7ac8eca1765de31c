// The files the host names and makes: full paths with the names as typed, global
// blocks, handles, temporary files, standard input and output.
#pragma once

#include <memory>
#include <string>
#include <vector>
#include <windows.h>

#include "formats.h"

// A file the user named: the full path the library and Windows are given, and the name
// as the command line gave it, which is what every message shows.
struct FileName {
    std::wstring path;
    std::string shown;
};

// A global block this program owns and frees.
struct GlobalFreer {
    void operator()(void *block) const { GlobalFree(block); }
};
using OwnedGlobal = std::unique_ptr<void, GlobalFreer>;

// A global block's bytes, locked while this lives; null when the lock failed.
class LockedGlobal {
public:
    explicit LockedGlobal(HGLOBAL block) : block_(block), bytes_(static_cast<uint8_t *>(GlobalLock(block))) {}
    ~LockedGlobal() {
        if (bytes_) GlobalUnlock(block_);
    }
    LockedGlobal(const LockedGlobal &) = delete;
    LockedGlobal &operator=(const LockedGlobal &) = delete;
    uint8_t *bytes() const { return bytes_; }

private:
    HGLOBAL block_;
    uint8_t *bytes_;
};

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// A file of the host's own, removed when this ends.
class TemporaryFile {
public:
    explicit TemporaryFile(std::wstring path) : path_(std::move(path)) { DeleteFileW(path_.c_str()); }
    ~TemporaryFile() { DeleteFileW(path_.c_str()); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const std::wstring &path() const { return path_; }

private:
    std::wstring path_;
};

FileName NameOf(const std::wstring &argument);

OwnedGlobal AllocateGlobal(SIZE_T size);

// `count` bytes of `path` from `offset` (fewer where the file ends first).
std::string BytesAt(const std::wstring &path, uint32_t offset, DWORD count);

// A name in the system's temporary folder that no other run of the host takes.
std::wstring TemporaryName(const std::wstring &what);

// The name the library is handed for `input`: its own when its extension names an
// installed format that reads (the library confirms the guess, or asks every plug-in
// when the guess is wrong), else a link to it (or a copy) in the temporary folder
// named for the format its first bytes show, as the library takes no file whose
// extension it does not know.  Messages still name `input` as given.
FileName Presented(const std::vector<Format> &formats, const FileName &input,
                   std::unique_ptr<TemporaryFile> &alias);

// Standard input copied into `file`; false when it could not be.
bool SaveStandardInput(const std::wstring &file);

bool SendToStandardOutput(const std::wstring &file);
