#include "library.h"

Library::~Library() {
    if (module) FreeLibrary(module);
}

bool Library::load(std::string &error) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path, length < MAX_PATH ? length : 0);
    size_t slash = directory.rfind('\\');
    if (slash == std::string::npos) {
        error = "cannot tell where this program lies";
        return false;
    }
    std::string library = directory.substr(0, slash + 1) + "DAVORA32.dll";
    module = LoadLibraryExA(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = "cannot load " + library + " (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
#define DAVORA_RESOLVE(name)                                                                            \
    name = reinterpret_cast<decltype(name)>(reinterpret_cast<void (*)()>(GetProcAddress(module, #name))); \
    if (name == nullptr) {                                                                              \
        error = library + " does not export " #name;                                                    \
        return false;                                                                                   \
    }
    DAVORA_HOST_EXPORTS(DAVORA_RESOLVE)
#undef DAVORA_RESOLVE
    return true;
}
