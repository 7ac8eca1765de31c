/*
 * davora-version: the smallest host.  Loads DAVORA32.dll from its own directory by
 * full path, as every host should, and prints what the library says about itself.
 */
#include <stdio.h>
#include <string.h>

#include "davora.h"

typedef int32_t(WINAPI *GetVersionFn)(void);
typedef const char *(WINAPI *GetTextFn)(void);

int main(void) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    char *slash = strrchr(path, '\\');
    if (length == 0 || length >= sizeof path || slash == NULL ||
        (size_t)(slash + 1 - path) + sizeof "DAVORA32.dll" > sizeof path) {
        fprintf(stderr, "davora-version: cannot tell where this program lies\n");
        return 2;
    }
    strcpy(slash + 1, "DAVORA32.dll");
    HMODULE library = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == NULL) {
        fprintf(stderr, "davora-version: cannot load %s (error %lu)\n", path, GetLastError());
        return 3;
    }
    GetVersionFn getVersion = (GetVersionFn)(void (*)(void))GetProcAddress(library, "AllGetVersion");
    GetTextFn getCommonPath = (GetTextFn)(void (*)(void))GetProcAddress(library, "AllGetCommonPath");
    if (getVersion == NULL || getCommonPath == NULL) {
        fprintf(stderr, "davora-version: %s lacks AllGetVersion or AllGetCommonPath\n", path);
        FreeLibrary(library);
        return 4;
    }
    int32_t version = getVersion();
    printf("DAVORA32.dll %s\n", path);
    printf("version %d\n", (int)version);
    printf("common plug-in directory %s\n", getCommonPath());
    FreeLibrary(library);
    return 0;
}
