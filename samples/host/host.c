/* A host of DAVORA32.dll: reads an image whole into one block and saves it in the
 * format its output's extension names (host photo.bmp photo.png).  It is linked
 * against the package's import library and finds DAVORA32.dll and the plug-ins beside
 * its executable. */
#include <stdio.h>
#include <windows.h>

#include "davora.h"

/* Why the last call failed, in the library's words. */
static void SayWhy(const char *name, const char *what) {
    char text[256];
    int32_t code = AllGetErrorCode();
    AllGetErrorText(code, text, sizeof text);
    fprintf(stderr, "%s not %s: %s (error %d)\n", name, what, text, (int)code);
}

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
        SayWhy(argv[1], "read");
        return 2;
    }
    const BITMAPINFOHEADER *info = GlobalLock(dib);
    int32_t pixelOffset = info ? 40 + 4 * (int32_t)info->biClrUsed : 0; /* rows after the colours */
    GlobalUnlock(dib);

    DibBuffer buffer = {(int32_t)GlobalSize(dib), 1 /* a global handle */, 0, dib};
    int32_t saved = info && AllSaveDIBImg(output, &buffer, pixelOffset, NULL);
    if (!saved) SayWhy(argv[2], "saved");
    GlobalFree(dib); /* the host's block */
    return saved ? 0 : 3;
}
