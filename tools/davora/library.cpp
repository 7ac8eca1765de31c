#include "library.h"

#include "text.h"

namespace {

// This program's own path, however long the folder it lies in; empty when Windows
// does not tell.
std::wstring ProgramPath() {
    for (DWORD size = MAX_PATH;; size *= 2) {
        std::wstring path(size, L'\0');
        DWORD length = GetModuleFileNameW(nullptr, &path[0], size);
        if (length > 0 && length < size) {
            path.resize(length);
            return path;
        }
        // A length of `size` means the path was cut short; none is longer than 32,767.
        if (length == 0 || size > 32768) return std::wstring();
    }
}

}  // namespace

Library::~Library() {
    if (module) FreeLibrary(module);
}

bool Library::load(std::string &error) {
    std::wstring program = ProgramPath();
    size_t slash = program.rfind(L'\\');
    if (slash == std::wstring::npos) {
        error = "cannot tell where this program lies";
        return false;
    }
    folder = program.substr(0, slash + 1);
    std::wstring library = folder + L"DAVORA32.dll";
    module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = "cannot load " + Utf8(library) + " (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
#define DAVORA_RESOLVE(name)                                                                            \
    name = reinterpret_cast<decltype(name)>(reinterpret_cast<void (*)()>(GetProcAddress(module, #name))); \
    if (name == nullptr) {                                                                              \
        error = Utf8(library) + " does not export " #name;                                              \
        return false;                                                                                   \
    }
    DAVORA_HOST_EXPORTS(DAVORA_RESOLVE)
#undef DAVORA_RESOLVE
    return true;
}
