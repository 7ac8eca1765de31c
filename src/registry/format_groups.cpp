#include "registry/format_groups.h"

namespace davora {

namespace {

struct GroupRow {
    int32_t group;  // subformatCode & 0xFF00
    const char *extension;
    bool oneCaps;
    bool setSubformat;
    bool encode;
};

// clang-format off
constexpr GroupRow kGroups[] = {
    {0x0000, "tif", true, true,  true},
    {0x0100, "bmp", true, true,  true},
    {0x0300, "jpg", true, true,  true},
    {0x0400, "pcx", true, true,  true},
    {0x0500, "tga", true, true,  true},
    {0x0600, "gif", true, false, false},
    {0x0800, "pcd", true, true,  true},
    {0x0900, "psd", true, true,  true},
    {0x0A00, "pct", true, true,  true},
    {0x0E00, "fpx", true, true,  false},
};
// clang-format on

bool Accepts(const GroupRow &row, GroupUse use) {
    switch (use) {
    case GroupUse::OneCaps: return row.oneCaps;
    case GroupUse::SetSubformat: return row.setSubformat;
    case GroupUse::Encode: return row.encode;
    }
    return false;
}

}  // namespace

const char *ExtensionForGroup(int32_t subformatCode, GroupUse use) {
    int32_t group = subformatCode & 0xFF00;
    for (const GroupRow &row : kGroups) {
        if (row.group == group && Accepts(row, use)) return row.extension;
    }
    return nullptr;
}

}  // namespace davora
