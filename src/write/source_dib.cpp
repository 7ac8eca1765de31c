#include "write/source_dib.h"

#include <algorithm>
#include <cstdint>

#include "davora_dib.h"

namespace davora {

namespace {
constexpr size_t kFileSourceBytes = 40 + 256 * 4;  // a plain header and the largest table
constexpr uint16_t kKindGlobal = 1;
constexpr uint16_t kKindAddress = 3;
}  // namespace

SourceDib::SourceDib(ModuleState &state, const DibBuffer &buffer, KindRule rule) : state_(state) {
    if (rule == KindRule::Exact) {
        if (buffer.kind == kKindGlobal) reachGlobal(static_cast<HGLOBAL>(buffer.handle));
        else if (buffer.kind == kKindAddress) info_ = static_cast<const BITMAPINFOHEADER *>(buffer.handle);
        return;
    }
    if (buffer.kind & 0x01) reachGlobal(static_cast<HGLOBAL>(buffer.handle));
    else if (buffer.kind & 0x02) reachFile(buffer.handle);
    else info_ = static_cast<const BITMAPINFOHEADER *>(buffer.handle);
}

SourceDib::~SourceDib() { release(); }

void SourceDib::release() {
    if (locked_) state_.os.globalUnlock(locked_);
    if (scratch_) {
        state_.os.globalUnlock(scratch_);
        state_.os.globalFree(scratch_);
    }
    locked_ = scratch_ = nullptr;
    info_ = nullptr;
}

void SourceDib::reachGlobal(HGLOBAL block) {
    info_ = static_cast<const BITMAPINFOHEADER *>(state_.os.globalLock(block));
    if (info_ == nullptr) return;
    locked_ = block;
    checkFits(state_.os.globalSize(block));
}

void SourceDib::reachFile(HANDLE file) {
    HGLOBAL scratch = state_.os.globalAlloc(kGlobalMoveableZero, kFileSourceBytes);
    void *bytes = scratch ? state_.os.globalLock(scratch) : nullptr;
    if (bytes == nullptr) {
        if (scratch) state_.os.globalFree(scratch);
        outOfMemory_ = true;
        return;
    }
    scratch_ = scratch;
    // A file shorter than the scratch block leaves the rest zero; a file that cannot be
    // positioned or read gives no DIB at all.
    if (state_.os.seekFile(file, 0, 0) != 0) return;
    if (state_.os.readFile(file, bytes, kFileSourceBytes) > kFileSourceBytes) return;
    info_ = static_cast<const BITMAPINFOHEADER *>(bytes);
    checkFits(kFileSourceBytes);
}

void SourceDib::checkFits(size_t available) {
    if (available < sizeof(BITMAPINFOHEADER)) {
        info_ = nullptr;
        return;
    }
    // Wide arithmetic: a hostile biSize near 4 GiB must not wrap round to "fits".
    uint64_t needed = std::max<uint64_t>(info_->biSize, sizeof(BITMAPINFOHEADER)) + 4ull * ColorCountForDepth(*info_);
    if (needed > available) info_ = nullptr;
}

}  // namespace davora
