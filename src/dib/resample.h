// Resampling for thumbnails that keep thin lines and fine patterns: separable filters
// over premultiplied colour, so a transparent pixel's hidden colour never bleeds into
// its neighbours.  Two kernels: the exact area average (each target pixel the mean of
// the whole source area it covers, fractional edges weighted by how much of them it
// covers) and Lanczos 3 widened by the reduction ratio, what ImageMagick and libvips
// finish with.  No Os and no allocation here: the caller owns every buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace davora {

enum class Kernel { Area, Lanczos3 };

// For each target index i, the source indices first[i] .. first[i] + count[i] - 1 it
// takes and their weights (summing to 1) at weights[i * stride].  The arrays live in
// storage of TapBytes bytes the caller provides.
struct Taps {
    int32_t *first;
    int32_t *count;
    float *weights;
    int32_t stride;
};

// What the taps of `source` samples to `target` (1 <= target) need; a target larger
// than the source is filtered as at the same size.  0 when that would not fit a
// 32-bit process's block.
size_t TapBytes(Kernel kernel, int32_t source, int32_t target);
Taps FillTaps(Kernel kernel, int32_t source, int32_t target, void *storage);

// Pixels as premultiplied floats: blue, green, red scaled by alpha / 255, and alpha,
// all 0..255.
struct FloatImage {
    float *pixels;  // width * height * 4
    int32_t width;
    int32_t height;
};

// Straight 8-bit BGRA rows: the top row, and the step in bytes from one row to the one
// below it (negative for the bottom-up rows of a DIB).
struct BgraRows {
    const uint8_t *top;
    ptrdiff_t step;
    int32_t width;
    int32_t height;
};

// One row of straight 8-bit BGRA as premultiplied floats (width * 4 each).
void PremultiplyRow(const uint8_t *bgra, int32_t width, float *out);

// source -> premultiplied, one row at a time through `row` (source.width * 4 floats) ->
// horizontal taps -> `across` (source.height rows of target width) -> vertical taps ->
// `target`.  `across` and `target` must be sized for that.
void Resample(const BgraRows &source, const Taps &horizontal, const Taps &vertical, float *row, FloatImage &across,
              FloatImage &target);

// A premultiplied float row as 8-bit pixels, rounded and clamped: blue, green, red
// composited over white (3 bytes each), or straight BGRA (4 bytes each).
void RowOverWhite(const float *row, int32_t width, uint8_t *out);
void RowStraightAlpha(const float *row, int32_t width, uint8_t *out);

}  // namespace davora
