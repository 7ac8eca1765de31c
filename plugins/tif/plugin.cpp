// vyktif32.dll: the TIFF codec behind the shared entry points (support/entry_points.cpp).
#include "support/plugin.h"
#include "tif/tif_codec.h"

namespace vyk {

Codec &PluginCodec() {
    static TifCodec codec;
    return codec;
}

}  // namespace vyk
