// The codec of vykdcs32.dll: the EPS codec (eps/eps_codec.h) taking the EPS files whose
// header comments name colour plates (DCS 1 and 2), and only those; it reads their
// composite preview.
#pragma once

#include "eps/eps_codec.h"

namespace vyk {

class DcsCodec final : public EpsCodec {
  public:
    DcsCodec();
};

}  // namespace vyk
