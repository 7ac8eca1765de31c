// The limits a host sets for untrusted input and the worker-thread count, which the
// library keeps in the ModuleState, hands to every plug-in it uses (vykSetLimits,
// vykSetThreads) and checks itself before it takes a block for an image's pixels.
#pragma once

#include "core/module_state.h"

namespace davora {

// A copy of *limits, or none for null; 1, or 0 with nothing changed for a structSize
// other than sizeof(DavoraLimits).
int32_t AllSetLimits(ModuleState &state, const DavoraLimits *limits);
// The limits in force into *limits; 1, or 0 with nothing written for null or a wrong
// structSize.
int32_t AllGetLimits(ModuleState &state, DavoraLimits *limits);
// Keeps `count` (0 one per processor, 1 none); the value it replaces.
int32_t AllSetThreads(ModuleState &state, int32_t count);

// Hands the limits and the thread count in force to the slot's plug-in, where it takes
// them.
void TellLimits(const ModuleState &state, const PluginSlot &slot);

// Whether an image of width x height whose block would take blockBytes is beyond a
// limit; when it is, LastErrorCode is kErrorLimit.
bool RefusedByLimits(ModuleState &state, int64_t width, int64_t height, uint64_t blockBytes);
// The same for a file that claims `pages` pages.
bool PagesRefusedByLimits(ModuleState &state, int64_t pages);

}  // namespace davora
