// The DAVORA32.dll a host loads: found beside this program, loaded by full path, and
// every export resolved by name into one table, as any host that does not link
// against the DLL would do.
#pragma once

#include <string>

#include "davora.h"

// Every export the console host uses, once.
#define DAVORA_HOST_EXPORTS(X)                                                                                \
    X(AllGetVersion) X(AllGetReadWriteCaps) X(AllGetSaveCaps) X(AllGetOneCaps) X(AllGetFileType)               \
    X(AllGetErrorCode) X(AllReadHeader) X(AllReadHeaderM) X(AllReadPaletteM) X(AllReadDIBImgM)                  \
    X(AllGetImageCount) X(AllReadImageWithAlpha) X(AllSaveDIBImg) X(AllSaveDIBImgM) X(AllSaveImageWithAlpha)    \
    X(AllSetSaveOption) X(AllReadDIBHandle) X(AllReadDIBThumbnailHandle) X(AllSetWaitingBar)

struct Library {
    HMODULE module = nullptr;
#define DAVORA_MEMBER(name) decltype(&::name) name = nullptr;
    DAVORA_HOST_EXPORTS(DAVORA_MEMBER)
#undef DAVORA_MEMBER

    Library() = default;
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    ~Library();

    // Loads DAVORA32.dll from this program's directory; false with `error` set.
    bool load(std::string &error);
};
