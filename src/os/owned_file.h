// An open file taken through Os, owned for the length of a call: whatever happens it
// is closed when its owner goes, unless it was closed before (a save closes its output
// before it renames or removes it).
#pragma once

#include "os/os.h"

namespace davora {

class OwnedFile {
  public:
    explicit OwnedFile(Os &os, HANDLE handle = INVALID_HANDLE_VALUE) : os_(os), handle_(handle) {}
    ~OwnedFile() { close(); }
    OwnedFile(const OwnedFile &) = delete;
    OwnedFile &operator=(const OwnedFile &) = delete;

    // Takes `handle` (INVALID_HANDLE_VALUE when an open failed), closing what was held.
    void reset(HANDLE handle) {
        close();
        handle_ = handle;
    }
    HANDLE get() const { return handle_; }
    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (isOpen()) os_.closeFile(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    Os &os_;
    HANDLE handle_;
};

}  // namespace davora
