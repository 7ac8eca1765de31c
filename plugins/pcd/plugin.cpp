// vykpcd32.dll: the Photo CD codec behind the shared entry points (support/entry_points.cpp).
#include "pcd/pcd_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static PcdCodec codec;
    return codec;
}

}  // namespace vyk
