// A plug-in for the DIB-building tests that serves one image held in memory: its
// header reads describe it (with a palette when it has one), and its pixel read writes
// the image's real rows into the block the DibBuffer names, where the library asked.
// It remembers what it was handed, so tests can look at the descriptor and offset.
#pragma once

#include <string>
#include <vector>

#include "support/fake_os.h"

namespace davora::testing {

struct TestImage {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitsPerPixel = 24;
    uint32_t xDpi = 300;
    uint32_t yDpi = 96;
    std::vector<PALETTEENTRY> palette;  // none when empty
    std::vector<uint8_t> rows;          // bottom row first, each padded to 4 bytes
    bool pixelReadFails = false;

    // The reduced reads and the orientation (ImagePlugin(true) only): the reduced image
    // the plug-in gives for any minimum, straight BGRA rows bottom row first, and what
    // its header read returns (1 opaque, 2 alpha).
    int32_t reducedWidth = 0;
    int32_t reducedHeight = 0;
    std::vector<uint8_t> reducedBgra;
    int32_t reducedKind = 1;
    int32_t orientation = 0;

    // What the library asked for, in order ("header want=0", "callback set", ...).
    std::vector<std::string> calls;
    DibBuffer buffer = {};  // the descriptor of the last pixel read
    int32_t pixelOffset = -1;

    // The one image every instance of the plug-in serves.
    static TestImage &current();
};

// The module: vykReadHeader, vykReadDIBImg and vykSetWaitingCallback over TestImage,
// and with `reduces` vykReadHeaderReduced, vykReadDIBImgReduced and vykGetOrientation.
FakeModule ImagePlugin(bool reduces = false);

}  // namespace davora::testing
