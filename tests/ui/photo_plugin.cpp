// A plug-in for the screenshots of the information dialog, copied as vykjpg32.dll:
// every file is a 640 x 480 image at 24 bits, so that a file of 45000 bytes shows the
// dialog with a typical JPEG's compression ratio.
#include <windows.h>

#include "vyk_plugin.h"

extern "C" int32_t WINAPI vykReadHeader(HANDLE, ImageHeader *header, int32_t) {
    header->width = 640;
    header->height = 480;
    header->bitsPerPixel = 24;
    header->bytesPerLine = 640 * 3;
    header->xDpi = 72;
    header->yDpi = 72;
    header->palette = nullptr;
    return 1;
}
