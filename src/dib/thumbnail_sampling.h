// Nearest-neighbour thumbnails of DIB pixels already in memory: the size that fits a
// box, the two tables that map thumbnail columns and rows to source ones, the row
// unpackers that bring one source row of any readable depth to 3 bytes per pixel,
// and the loop that builds the thumbnail's rows from them.  Hosts compare thumbnails
// pixel for pixel, so the scale and step are single-precision values and the running
// position a double, exactly as the library has always computed them.  No Os here:
// the benchmark and the tests call these directly.
#pragma once

#include <cstdint>

#include "davora_types.h"

namespace davora {

// A row unpacker may store a whole 4-byte word for each 3-byte pixel, so the work row
// it writes into has this many bytes beyond stride(width, 24).
constexpr int32_t kWorkRowSpare = 100;

struct ThumbnailSize {
    int32_t width;
    int32_t height;
    float scale;  // never above 1
};

// The largest size, at the source's aspect ratio, that fits maxWidth x maxHeight and
// is no larger than the source; a side that rounds to 0 is kept at 1.  All four
// arguments must be positive.
ThumbnailSize FitThumbnail(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight);

// 1 / scale in single precision: how far the source position moves per thumbnail
// column or row.
float SamplingStep(float scale);

// table[i] for i below `count`: the source column (or row) of thumbnail column i, the
// running position truncated, from 0 in steps of `step`.  The position stops at
// `sourceLength`, and no entry names a column past the last one, even where single
// precision cannot tell sourceLength from its neighbours.
void BuildIndexTable(int32_t *table, int32_t count, int32_t sourceLength, float step);

// Unpacks the `width` pixels of one source row into `work` as blue, green, red.  The
// palette depths look each pixel up in `colours` (blue, green, red entries, one per
// possible pixel value); the others ignore it.
using RowUnpacker = void (*)(const uint8_t *row, int32_t width, const RGBQUAD *colours, uint8_t *work);

// The unpacker for 1, 4, 8, 16 (5-6-5), 24, 32 or 48 bits; null for any other depth.
RowUnpacker RowUnpackerFor(uint16_t bits);

// Everything one thumbnail is built from, all in memory.
struct ThumbnailJob {
    const uint8_t *source;       // the source rows, bottom row first
    int32_t sourceStride;        // stride(sourceWidth, depth)
    int32_t sourceWidth;
    RowUnpacker unpack;
    const RGBQUAD *colours;      // for the palette depths, else may be null
    const int32_t *columns;      // `width` entries from BuildIndexTable
    const int32_t *rows;         // `height` entries from BuildIndexTable
    int32_t width;
    int32_t height;
    uint8_t *work;               // stride(sourceWidth, 24) + kWorkRowSpare bytes
    uint8_t *thumbnail;          // height rows of stride(width, 24) bytes
};

// Unpacks each sampled source row once and copies the sampled pixels of it into the
// thumbnail row; the rows in between are never touched.
void SampleThumbnail(const ThumbnailJob &job);

}  // namespace davora
