// The waiting-callback reports of one operation.
#include "support/progress.h"

namespace vyk {

Progress::~Progress() {
    if (reported_ >= 0 && reported_ < 100) report(100);
}

Error Progress::update(uint64_t done, uint64_t total) {
    uint64_t percent = total == 0 ? 0 : done * 100 / total;
    if (percent > 99) percent = 99;
    if (static_cast<int64_t>(percent) <= reported_) return Error::None;
    return report(static_cast<uint32_t>(percent));
}

Error Progress::report(uint32_t percent) {
    reported_ = percent;
    if (callback_ != nullptr && callback_(0, 100, percent) != 0) return Error::Aborted;
    return Error::None;
}

}  // namespace vyk
