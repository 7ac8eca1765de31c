#include "support/limits.h"

#include "davora_dib.h"

namespace vyk {

namespace {

struct HeldLimits {
    DavoraLimits limits = davora::kNoLimits;
    int32_t threads = 0;
};

HeldLimits &Held() {
    static HeldLimits held;
    return held;
}

Error Refusal(bool within) { return within ? Error::None : Error::Limit; }

}  // namespace

const DavoraLimits &CurrentLimits() { return Held().limits; }

void SetLimits(const DavoraLimits *limits) {
    Held().limits = limits != nullptr ? *limits : davora::kNoLimits;
    Held().limits.structSize = sizeof(DavoraLimits);
}

uint64_t MemoryLimitBytes() { return uint64_t{CurrentLimits().maxMemoryMB} << 20; }

Error CheckLimits(int64_t width, int64_t height, uint64_t bytes) {
    return Refusal(davora::WithinLimits(CurrentLimits(), width, height, bytes));
}

Error CheckLimits(const Image &image) {
    return CheckLimits(image.width, image.height, davora::DibPixelBytes(image.width, image.height, image.depth));
}

Error CheckMemoryLimit(uint64_t bytes) { return CheckLimits(0, 0, bytes); }

Error CheckPageLimit(int64_t pages) { return Refusal(davora::PagesWithinLimits(CurrentLimits(), pages)); }

int32_t ThreadCount() { return Held().threads; }

void SetThreadCount(int32_t count) { Held().threads = count; }

}  // namespace vyk
