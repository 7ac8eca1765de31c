// Reading a file through the real DAVORA32.dll of a test layout, as a host does, for
// the DLL tests that hold a plug-in's reads to its codec's.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "davora.h"
#include "layout.h"

namespace vyk::testing {

// A path with backslashes, as the library's callers give it.
inline std::string Windows(std::string path) {
    for (char &c : path) c = c == '/' ? '\\' : c;
    return path;
}

// Header and pixels of `path` as AllReadHeader and AllReadDIBImg give them, bottom-up;
// empty when either fails.
inline std::vector<uint8_t> ReadThroughLibrary(const davora::integration::Layout &layout, const std::string &path,
                                               BITMAPINFOHEADER &info) {
    if (layout.fn<decltype(&AllReadHeader)>("AllReadHeader")(path.c_str(), &info) == 0) return {};
    std::vector<uint8_t> rows(info.biSizeImage);
    DibBuffer buffer{static_cast<int32_t>(rows.size()), 0, 0, rows.data()};
    if (layout.fn<decltype(&AllReadDIBImg)>("AllReadDIBImg")(path.c_str(), &buffer, 0, nullptr) == 0) return {};
    return rows;
}

}  // namespace vyk::testing
