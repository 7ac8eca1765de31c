// davora_dib.h - the DIB arithmetic both sides of the plug-in interface compute (C++).
//
// The image description in the plug-ins' terms (ImageHeader) and in the hosts' terms
// (BITMAPINFOHEADER) and the conversions between them: resolution, type codes, row
// sizes.  DAVORA32.dll and the project's plug-ins link the same code (the davora_dib
// library), so a value crossing the interface is converted the same way on both sides.
// Arithmetic the interface defines on 32-bit values wraps as 32-bit values do,
// computed wide first, so a hostile header cannot provoke undefined behaviour.
#pragma once

#include <cstdint>

#include "davora_types.h"

namespace davora {

constexpr double kPelsPerMetrePerDpi = 39.37;
constexpr double kDpiPerPelsPerMetre = 0.025400050800101603;

// 2, 16 or 256 for 1, 4 and 8 bits; 0 for every other depth.
uint32_t ColorCountForDepth(const BITMAPINFOHEADER &info);
// 1 -> 0, 24 -> 1, 4 -> 2, 8 -> 3, any other depth -> the depth.
int16_t TypeCodeForDepth(uint16_t depth);

// ((bitCount * width + 31) / 32) * 4 with 32-bit signed wrap-around.
int32_t BytesPerLine(uint16_t bitCount, int32_t width);
// trunc(dpi * 39.37 + 0.5), rounded down to a multiple of 8 for a 1-bit image.
int32_t PelsPerMetre(uint32_t dpi, uint16_t bitCount);
// 0 for 0, else trunc(pelsPerMetre * 0.0254... + 0.5).
uint32_t DotsPerInch(int32_t pelsPerMetre);

// The limits that set none (DavoraLimits, davora_types.h): every field 0.
constexpr DavoraLimits kNoLimits = {sizeof(DavoraLimits), 0, 0, 0, 0, 0};
// Whether an image of width x height pixels (a negative side counts by its size), whose
// largest block would take blockBytes, is within every limit of `limits` that is set.
bool WithinLimits(const DavoraLimits &limits, int64_t width, int64_t height, uint64_t blockBytes);
// Whether a file that claims `pages` pages (a read of page n claims n + 1) is within
// maxPages.
bool PagesWithinLimits(const DavoraLimits &limits, int64_t pages);
// The bytes of the DIB rows of width x height at bitCount bits (64-bit, never wraps).
uint64_t DibPixelBytes(int64_t width, int64_t height, uint16_t bitCount);

// All 40 bytes of info from what a plug-in's header read filled.
void HeaderToBitmapInfo(BITMAPINFOHEADER &info, const ImageHeader &header);
// Every field but reserved and the gaps, as a save hands the image to a plug-in.
void BitmapInfoToHeader(ImageHeader &header, const BITMAPINFOHEADER &info);

}  // namespace davora
