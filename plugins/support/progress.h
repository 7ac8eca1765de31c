// Progress through the host's waiting callback, as the library's plug-ins report it:
// (0, 100, 0) first, then growing percentages, (0, 100, 100) last.  A nonzero answer
// from the host stops the work: every call then fails with Error::Aborted and the
// entry point in progress fails.  The last report is made on every way out once the
// first was (done, failed or stopped): it is what closes a host's progress window and
// gives its owner back.
#pragma once

#include <cstdint>

#include "davora_types.h"
#include "support/errors.h"

namespace vyk {

class Progress {
  public:
    explicit Progress(WaitingCallback callback) : callback_(callback) {}
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Reports 0.
    Error start() { return report(0); }
    // Reports done / total as a percentage below 100, only when it has grown.
    Error update(uint64_t done, uint64_t total);
    // Reports the last percentage again: for work whose steps can each take long
    // without the percentage growing (a metafile's records), so that the host is
    // asked whether to stop between any two of them.
    Error ask() { return report(reported_ < 0 ? 0 : static_cast<uint32_t>(reported_)); }
    // Reports 100.
    Error finish() { return report(100); }

  private:
    Error report(uint32_t percent);

    WaitingCallback callback_;
    int64_t reported_ = -1;
};

}  // namespace vyk
