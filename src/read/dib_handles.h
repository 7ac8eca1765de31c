// Whole images in one global-memory block for hosts: the file's own DIB at full size,
// or a 24-bit thumbnail that fits a box.  Both are built only on the reading entry
// points (header, palette, pixels), which resolve, load, retry and report as they
// always do; what these add is the memory work, all of it through Os, and every
// block they take is freed on every path except the one they return.
#pragma once

#include "core/module_state.h"
#include "core/paths.h"

namespace davora {

// The file as one packed DIB at its own depth: BITMAPINFOHEADER, colour table (from
// the file's palette; entries it lacks are 0) and bottom-up rows at 40 + 4 x colours.
// Returned unlocked; the caller frees it.  Null when the file does not exist or its
// header cannot be read, when its width or height is not positive, for depths other
// than 1, 4, 8, 16 and 24, when the block would not fit a 32-bit size, when memory
// cannot be had, and when the pixel read fails.
HGLOBAL AllReadDIBHandle(ModuleState &state, NameArg fileName, WaitingCallback callback);

// A 24-bit bottom-up DIB without colour table, sampled nearest-neighbour from the
// whole image to the largest size that keeps the aspect ratio, fits maxWidth x
// maxHeight and is no larger than the source (a side that rounds to 0 is kept at 1).
// A palette that cannot be read leaves its colours black.  Returned unlocked; the
// caller frees it.  Null as for AllReadDIBHandle (32 and 48 bits are fine here), and
// when maxWidth or maxHeight is not positive, before any pixel is read.
HGLOBAL AllReadDIBThumbnailHandle(ModuleState &state, NameArg fileName, int32_t maxWidth, int32_t maxHeight,
                                  WaitingCallback callback);

// The thumbnail hosts show: the file's orientation applied first (unless flags has
// DAVORA_THUMB_STORED_ORIENTATION), fitted into maxWidth x maxHeight as the classic
// thumbnail is, read reduced by the plug-in where it can (to no less than twice the
// thumbnail) and filtered the rest of the way over premultiplied colour; over white at
// 24 bits, or at 32 with straight alpha for DAVORA_THUMB_KEEP_ALPHA and an image with
// alpha.  DAVORA_THUMB_NEAREST: AllReadDIBThumbnailHandle's sampling, then turned.
// Returned unlocked; null on failure (NoMemory for a block), with nothing held.
HGLOBAL AllReadThumbnailHandleEx(ModuleState &state, NameArg fileName, int32_t maxWidth, int32_t maxHeight,
                                 uint32_t flags, WaitingCallback callback);

}  // namespace davora
