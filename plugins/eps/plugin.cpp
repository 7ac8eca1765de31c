// vykeps32.dll: the EPS codec behind the shared entry points (support/entry_points.cpp).
#include "eps/eps_codec.h"
#include "support/plugin.h"

namespace vyk {

Codec &PluginCodec() {
    static EpsCodec codec;
    return codec;
}

}  // namespace vyk
