// The orientation tag (274, 0x0112) of a TIFF structure: a TIFF file, the EXIF block of
// a JPEG's APP1 segment or of a PNG's eXIf chunk.  One parser for the three, over the
// file itself, which treats every byte of the structure as hostile: the byte order, the
// first directory's offset and its entry count are checked against the structure's
// length before anything is read, and only the first directory is looked at (its link
// is never followed, so no chain of offsets can loop).
#pragma once

#include <cstdint>

#include "support/stream.h"

namespace vyk {

// The orientation (1..8) of the first directory of the TIFF structure that lies at
// `start`, `length` bytes long, in the file `in` reads: 0 when there is none, when the
// entry is not one SHORT or says anything else, and for a structure that is cut short
// or malformed.  Classic TIFF and BigTIFF.
int32_t TiffOrientation(Reader &in, uint64_t start, uint64_t length);

}  // namespace vyk
