// PackBits, the run coding of Apple's formats (PICT's packed rows, Photoshop's
// RLE channels; TIFF's compression 32773 too, which libtiff handles itself): a
// header byte n then either n + 1 literal bytes (0..127) or one byte repeated 1
// - n times
// (-127..-1); -128 is a no-op.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/errors.h"

namespace vyk {

// Unpacks `packed` (`packedLength` bytes, the coded row as the file gives its
// length) into exactly `outLength` bytes of `out`.  Corrupt when the code ends
// before the row is full or a run would go past it; bytes left after a full row
// are ignored, as Apple's UnpackBits leaves them.  `unit`: the bytes each count
// counts, 1 for PackBits itself, 2 for the word-wise variant of PICT's 16-bit
// pixel rows (literals of n + 1 words, a word repeated 1 - n times).
Error UnpackBits(const uint8_t *packed, size_t packedLength, uint8_t *out, size_t outLength, size_t unit = 1);

// Appends the PackBits coding of `length` bytes from `row` to `out`: runs of
// three or more equal bytes as repeats, the rest as literals of at most 128
// bytes.  The result is never longer than length + ceil(length / 128).
void PackBits(const uint8_t *row, size_t length, std::vector<uint8_t> &out);

// The most bytes PackBits may make of `length` bytes.
constexpr size_t PackBitsBound(size_t length) { return length + (length + 127) / 128; }

}  // namespace vyk
