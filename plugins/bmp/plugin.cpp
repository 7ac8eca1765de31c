// vykbmp32.dll: the BMP codec behind the shared entry points (support/entry_points.cpp).
#include "bmp/bmp_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static BmpCodec codec;
    return codec;
}

}  // namespace vyk
