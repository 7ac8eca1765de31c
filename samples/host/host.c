/* A host of DAVORA32.dll: reads an image whole into one block and saves it in the
 * format its output's extension names (host photo.bmp photo.png).  It is linked
 * against the package's import library and finds DAVORA32.dll and the plug-ins beside
 * its executable. */
#include <stdio.h>
#include <windows.h>

#include "davora.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: host input output\n");
        return 1;
    }
    /* AllSaveDIBImg makes its temporary file in the folder the name gives: a full path. */
    char output[MAX_PATH];
    DWORD length = GetFullPathNameA(argv[2], sizeof output, output, NULL);
    if (length == 0 || length >= sizeof output) {
        fprintf(stderr, "%s: no full path for it\n", argv[2]);
        return 1;
    }
    HGLOBAL dib = AllReadDIBHandle(argv[1], NULL); /* packed DIB, unlocked */
    if (!dib) {
        fprintf(stderr, "%s not read: error %d\n", argv[1], (int)AllGetErrorCode());
        return 2;
    }
    const BITMAPINFOHEADER *info = GlobalLock(dib);
    int32_t pixelOffset = info ? 40 + 4 * (int32_t)info->biClrUsed : 0; /* rows after the colours */
    GlobalUnlock(dib);

    DibBuffer buffer = {(int32_t)GlobalSize(dib), 1 /* a global handle */, 0, dib};
    int32_t saved = info && AllSaveDIBImg(output, &buffer, pixelOffset, NULL);
    if (!saved) fprintf(stderr, "%s not saved: error %d\n", argv[2], (int)AllGetErrorCode());
    GlobalFree(dib); /* the host's block */
    return saved ? 0 : 3;
}
