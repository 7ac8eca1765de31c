// vykpcx32.dll: the PCX codec behind the shared entry points (support/entry_points.cpp).
#include "pcx/pcx_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static PcxCodec codec;
    return codec;
}

}  // namespace vyk
