// vykpsd32.dll: the Photoshop codec behind the shared entry points (support/entry_points.cpp).
#include "psd/psd_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static PsdCodec codec;
    return codec;
}

}  // namespace vyk
