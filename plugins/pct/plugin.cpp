// vykpct32.dll: the PICT codec behind the shared entry points (support/entry_points.cpp).
#include "pct/pct_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static PctCodec codec;
    return codec;
}

}  // namespace vyk
