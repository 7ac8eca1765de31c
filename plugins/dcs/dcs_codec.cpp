// The DCS codec: the EPS codec's reading, for the plate-naming family of files.
#include "dcs/dcs_codec.h"

namespace vyk {

DcsCodec::DcsCodec() : EpsCodec(Family::Dcs) {}

}  // namespace vyk
