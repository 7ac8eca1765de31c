// vykjpg32.dll: the JPEG codec behind the shared entry points (support/entry_points.cpp).
#include "jpg/jpg_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static JpgCodec codec;
    return codec;
}

}  // namespace vyk
