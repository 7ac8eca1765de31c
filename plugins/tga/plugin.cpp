// vyktga32.dll: the TGA codec behind the shared entry points (support/entry_points.cpp).
#include "tga/tga_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static TgaCodec codec;
    return codec;
}

}  // namespace vyk
