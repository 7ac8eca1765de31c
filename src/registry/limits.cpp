#include "registry/limits.h"

#include "davora_dib.h"

namespace davora {

int32_t AllSetLimits(ModuleState &state, const DavoraLimits *limits) {
    if (limits != nullptr && limits->structSize != sizeof(DavoraLimits)) return 0;
    state.Limits = limits != nullptr ? *limits : kNoLimits;
    return 1;
}

int32_t AllGetLimits(ModuleState &state, DavoraLimits *limits) {
    if (limits == nullptr || limits->structSize != sizeof(DavoraLimits)) return 0;
    *limits = state.Limits;
    return 1;
}

int32_t AllSetThreads(ModuleState &state, int32_t count) {
    int32_t previous = state.ThreadCount;
    state.ThreadCount = count;
    return previous;
}

void TellLimits(const ModuleState &state, const PluginSlot &slot) {
    if (slot.setLimits != nullptr) slot.setLimits(&state.Limits);
    if (slot.setThreads != nullptr) slot.setThreads(state.ThreadCount);
}

static bool Refuse(ModuleState &state) {
    state.LastErrorCode = kErrorLimit;
    return true;
}

bool RefusedByLimits(ModuleState &state, int64_t width, int64_t height, uint64_t blockBytes) {
    return !WithinLimits(state.Limits, width, height, blockBytes) && Refuse(state);
}

bool PagesRefusedByLimits(ModuleState &state, int64_t pages) {
    return !PagesWithinLimits(state.Limits, pages) && Refuse(state);
}

}  // namespace davora
