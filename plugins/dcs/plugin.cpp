// vykdcs32.dll: the DCS codec behind the shared entry points (support/entry_points.cpp).
#include "dcs/dcs_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static DcsCodec codec;
    return codec;
}

}  // namespace vyk
