/*
 * A host as a developer would write it from the package alone: davora.h's declarations,
 * linked against one of the package's import libraries, no run-time library of its own
 * (so one source serves every toolchain; the entry point returns the exit code).
 * Exit 0 when every call answered as it should, else the number of the first wrong
 * answer, from 11 up (package_test.sh says what each means; lower codes are Wine's own,
 * as when an import is not found).  Run in a folder holding the sample.
 */
#include "davora.h"

static int headerIsTheSample(const BITMAPINFOHEADER *info) {
    return info->biSize == 40 && info->biWidth == SAMPLE_WIDTH && info->biHeight == SAMPLE_HEIGHT &&
           info->biBitCount == SAMPLE_BITS;
}

int WINAPI hostMain(void *unused) {
    /* Filled whole by each read (the library's promise); one each, so the wide read
     * cannot pass on what the ANSI one left. */
    BITMAPINFOHEADER ansi, wide, missing;
    (void)unused;
    if (AllGetVersion() != DAVORA_VERSION) return 11;
    if (!AllReadHeader(SAMPLE_NAME, &ansi)) return 12;
    if (!headerIsTheSample(&ansi)) return 13;
    if (!AllReadHeaderW(L"" SAMPLE_NAME, &wide)) return 14;
    if (!headerIsTheSample(&wide)) return 15;
    if (AllReadHeader("missing.bmp", &missing)) return 16;
    return 0;
}
