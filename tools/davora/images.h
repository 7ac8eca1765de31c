// An image in one packed-DIB global block: read from a file, turned, fitted to what
// the output's format saves, saved.
#pragma once

#include "commands.h"
#include "files.h"
#include "formats.h"

struct Image {
    OwnedGlobal block;
    BITMAPINFOHEADER info = {};
    int32_t size = 0;
    int32_t pixelOffset = 0;
};

// The input's header, or an exit code with its message.  Whatever the extension says,
// the library asks every plug-in in turn.
int ReadInputHeader(Host &host, const FileName &input, int32_t page, BITMAPINFOHEADER &info);

// The whole image as one packed DIB; with `alphaWanted`, a GIF's transparency as alpha.
int ReadImage(Host &host, const FileName &input, int32_t page, const BITMAPINFOHEADER &info, bool alphaWanted,
              Image &image);

// Takes over a packed DIB block the library made (null when it failed); false when
// there is none or it cannot be read.
bool AdoptBlock(HGLOBAL block, Image &image);

// Turns `image` into the way it is shown under `orientation` (nothing to do for 0, 1
// and values outside 1..8): the same header and colours, the sides and resolutions
// swapped for 5..8.
int TurnImage(const FileName &input, int32_t orientation, Image &image);

// Writes `image` as `output`, converted first into what the output's format saves;
// with alpha when the image is 32-bit and the format carries alpha.  `option`: the
// save option set for it, or -1.
int SaveImage(Host &host, const Format &format, const FileName &output, const Fitting &fitting, int32_t option,
              Image &image, bool page);
