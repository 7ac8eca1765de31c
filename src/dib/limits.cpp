// The limits for untrusted input, decided the same way by the library and by the
// project's plug-ins, which link this code: a host that sets a limit gets one answer
// whichever side meets the header first.
#include "davora_dib.h"

namespace davora {

namespace {

bool Within(uint32_t limit, uint64_t value) { return limit == 0 || value <= limit; }

uint64_t Side(int64_t side) { return static_cast<uint64_t>(side < 0 ? -side : side); }

}  // namespace

uint64_t DibPixelBytes(int64_t width, int64_t height, uint16_t bitCount) {
    // Sides are at most 2^32 and depths 48 bits: the stride stays below 2^40, and a
    // product beyond 64 bits is answered as the largest value.
    uint64_t stride = (Side(width) * bitCount + 31) / 32 * 4;
    uint64_t rows = Side(height);
    return rows != 0 && stride > UINT64_MAX / rows ? UINT64_MAX : stride * rows;
}

bool WithinLimits(const DavoraLimits &limits, int64_t width, int64_t height, uint64_t blockBytes) {
    const uint64_t w = Side(width), h = Side(height);
    const uint64_t memory = uint64_t{limits.maxMemoryMB} << 20;
    return Within(limits.maxWidth, w) && Within(limits.maxHeight, h) &&
           (limits.maxPixels == 0 || (h == 0 || w <= limits.maxPixels / h)) &&
           (limits.maxMemoryMB == 0 || blockBytes <= memory);
}

bool PagesWithinLimits(const DavoraLimits &limits, int64_t pages) {
    return pages <= 0 || Within(limits.maxPages, static_cast<uint64_t>(pages));
}

}  // namespace davora
