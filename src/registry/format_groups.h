// Subformat codes name a format by their high byte (the format group).  One table maps
// groups to extensions for every call that takes a code, with a column per caller,
// because the callers accept different groups.
#pragma once

#include <cstdint>

namespace davora {

enum class GroupUse { OneCaps, SetSubformat, Encode };

// The extension of `subformatCode`'s group for `use`, or null when that call does not
// accept the group.
const char *ExtensionForGroup(int32_t subformatCode, GroupUse use);

}  // namespace davora
