// vykgif32.dll: the GIF codec behind the shared entry points (support/entry_points.cpp).
#include "gif/gif_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static GifCodec codec;
    return codec;
}

}  // namespace vyk
