// vykpng32.dll: the PNG codec behind the shared entry points (support/entry_points.cpp).
#include "png/png_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static PngCodec codec;
    return codec;
}

}  // namespace vyk
