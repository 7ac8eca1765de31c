// vykwmf32.dll: the Windows metafile codec, played by GDI, behind the shared entry points
// (support/entry_points.cpp).
#include "wmf/wmf_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static WmfCodec codec;
    return codec;
}

}  // namespace vyk
