// The limits a host set for untrusted input (vykSetLimits) and its thread count
// (vykSetThreads), held once per plug-in for the reads that follow, and the checks the
// shared read road makes with them: after the codec's header parse, before any block
// for the pixels.  Codecs that take blocks of their own from a header (work buffers,
// a codec library's allocations) bound them with CheckMemoryLimit or hand
// MemoryLimitBytes to the library's own knob.
#pragma once

#include <cstdint>

#include "davora_types.h"
#include "support/errors.h"
#include "support/image.h"

namespace vyk {

// The limits in force: none until set.
const DavoraLimits &CurrentLimits();
// A copy of *limits, or none for null.
void SetLimits(const DavoraLimits *limits);
// The largest block one read or save may take, in bytes; 0 when there is no limit.
uint64_t MemoryLimitBytes();

// Limit when an image of width x height whose largest block takes `bytes` is beyond a
// limit, else None.
Error CheckLimits(int64_t width, int64_t height, uint64_t bytes);
// The same for the DIB block `image` needs.
Error CheckLimits(const Image &image);
// Limit when a block of `bytes` is over maxMemoryMB.
Error CheckMemoryLimit(uint64_t bytes);
// Limit when a file that claims `pages` pages is beyond maxPages.
Error CheckPageLimit(int64_t pages);

// The worker threads the host allows a call (0 one per processor, 1 none); kept for
// codecs that come to use them: none does yet.
int32_t ThreadCount();
void SetThreadCount(int32_t count);

}  // namespace vyk
