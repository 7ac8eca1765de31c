// One moveable, zero-filled global-memory block taken through Os, owned for the length
// of a call: whatever happens, it is unlocked and freed when its owner goes, unless it
// was handed on to the caller with release().
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os.h"

namespace davora {

class GlobalBlock {
  public:
    // Allocates `size` bytes.  A size of 0 allocates nothing, and a failed allocation
    // leaves the owner just as empty: handle() null, lock() null.
    GlobalBlock(Os &os, size_t size)
        : os_(os), handle_(size > 0 ? os.globalAlloc(kGlobalMoveableZero, size) : nullptr) {}
    ~GlobalBlock() {
        unlock();
        if (handle_ != nullptr) os_.globalFree(handle_);
    }
    GlobalBlock(const GlobalBlock &) = delete;
    GlobalBlock &operator=(const GlobalBlock &) = delete;

    HGLOBAL handle() const { return handle_; }

    // The block's bytes, locked until unlock() (once, however often this is called);
    // null when there is no block or it cannot be locked.
    uint8_t *lock() {
        if (bytes_ == nullptr && handle_ != nullptr) bytes_ = static_cast<uint8_t *>(os_.globalLock(handle_));
        return bytes_;
    }
    // What lock() gave while the block is locked, else null.
    uint8_t *bytes() const { return bytes_; }
    void unlock() {
        if (bytes_ != nullptr) os_.globalUnlock(handle_);
        bytes_ = nullptr;
    }

    // Unlocks the block and gives it up: from now on it is the caller's to free.
    HGLOBAL release() {
        unlock();
        HGLOBAL handle = handle_;
        handle_ = nullptr;
        return handle;
    }

  private:
    Os &os_;
    HGLOBAL handle_;
    uint8_t *bytes_ = nullptr;
};

}  // namespace davora
