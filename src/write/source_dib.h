// How a save reaches the packed DIB a host names with a DibBuffer: through a locked
// global block, a 1064-byte copy of a file's start, or a plain address.  The header and
// colour table are the only parts the library reads; the pixels go to the plug-in in
// the DibBuffer itself.  Whatever was taken is given back when the SourceDib goes.
#pragma once

#include "core/module_state.h"

namespace davora {

// Plain and page saves test kind's bits (bit 0: global handle, else bit 1: file handle,
// else address); the alpha save accepts exactly 1 (global handle) or 3 (address).
enum class KindRule { Bitwise, Exact };

class SourceDib {
  public:
    SourceDib(ModuleState &state, const DibBuffer &buffer, KindRule rule);
    ~SourceDib();
    SourceDib(const SourceDib &) = delete;
    SourceDib &operator=(const SourceDib &) = delete;

    // The DIB's header, its colour table right behind biSize bytes; null when the DIB
    // cannot be reached or its block is too small for what its header announces.
    const BITMAPINFOHEADER *info() const { return info_; }
    // The scratch block for a file-handle source could not be had.
    bool outOfMemory() const { return outOfMemory_; }
    // Gives back what was taken now (the destructor then has nothing left to do), for
    // a save whose frame a structured exception skips.
    void release();

  private:
    void reachGlobal(HGLOBAL block);
    void reachFile(HANDLE file);
    // Keeps info_ only if `available` bytes hold the header and its colour table.
    void checkFits(size_t available);

    ModuleState &state_;
    HGLOBAL locked_ = nullptr;
    HGLOBAL scratch_ = nullptr;
    const BITMAPINFOHEADER *info_ = nullptr;
    bool outOfMemory_ = false;
};

}  // namespace davora
