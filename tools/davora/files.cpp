#include "files.h"

#include "text.h"

namespace {

std::wstring FullPath(const std::wstring &path) {
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    DWORD length = size ? GetFullPathNameW(path.c_str(), size, &full[0], nullptr) : 0;
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return full;
}

// Copies everything `from` gives into `to`; false when a read or a write failed.
bool CopyStream(HANDLE from, HANDLE to) {
    std::vector<char> chunk(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE;  // a pipe's writer closed its end
        if (got == 0) return true;
        for (DWORD done = 0, put = 0; done < got; done += put) {
            if (!WriteFile(to, chunk.data() + done, got - done, &put, nullptr) || put == 0) return false;
        }
    }
}

}  // namespace

FileName NameOf(const std::wstring &argument) { return FileName{FullPath(argument), Utf8(argument)}; }

OwnedGlobal AllocateGlobal(SIZE_T size) { return OwnedGlobal(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)); }

std::string BytesAt(const std::wstring &path, uint32_t offset, DWORD count) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes(count, '\0');
    DWORD got = 0;
    if (file.get() == INVALID_HANDLE_VALUE || SetFilePointer(file.get(), offset, nullptr, FILE_BEGIN) != offset ||
        !ReadFile(file.get(), &bytes[0], count, &got, nullptr))
        got = 0;
    bytes.resize(got);
    return bytes;
}

std::wstring TemporaryName(const std::wstring &what) {
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    std::wstring base = length > 0 && length <= MAX_PATH ? std::wstring(folder, length) : std::wstring(L".\\");
    return base + L"davora-" + std::to_wstring(GetCurrentProcessId()) + L"-" + what;
}

FileName Presented(const std::vector<Format> &formats, const FileName &input,
                   std::unique_ptr<TemporaryFile> &alias) {
    const Format *format = FindFormat(formats, Extension(input.path));
    if ((format != nullptr && format->canRead) || GetFileAttributesW(input.path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return input;
    alias = std::make_unique<TemporaryFile>(TemporaryName(L"input." + Wide(FormatFound(input.path).extension)));
    if (!CreateHardLinkW(alias->path().c_str(), input.path.c_str(), nullptr) &&
        !CopyFileW(input.path.c_str(), alias->path().c_str(), FALSE))
        return input;
    return FileName{alias->path(), input.shown};
}

bool SaveStandardInput(const std::wstring &file) {
    Handle target(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    return target.get() != INVALID_HANDLE_VALUE && CopyStream(GetStdHandle(STD_INPUT_HANDLE), target.get());
}

bool SendToStandardOutput(const std::wstring &file) {
    Handle source(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    return source.get() != INVALID_HANDLE_VALUE && CopyStream(source.get(), GetStdHandle(STD_OUTPUT_HANDLE));
}
