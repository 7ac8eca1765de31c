// Files of several pages: appending a page to a file that already holds some, so that
// a failure on the way leaves the pages already there readable.
//
// A codec does not write the file itself when it appends: it says what to change
// (PageEdit) - the new page's bytes from some offset on, and the few bytes inside the
// old file that make the page part of it (the link from the last page to the new
// one).  ApplyPageEdit writes the new bytes first, then the links, and when any of
// them cannot be written it puts back what they overwrote.
#pragma once

#include <cstdint>
#include <vector>

#include "support/errors.h"
#include "support/stream.h"

namespace vyk {

// A file open for reading and writing at any offset.
class PageFile : public ByteSource {
  public:
    // Writes all `count` bytes at `offset` (which may be the file's end) or fails.
    virtual bool writeAt(uint64_t offset, const void *bytes, size_t count) = 0;
    // Cuts the file (or, rarely, extends it) to `size` bytes.
    virtual bool truncate(uint64_t size) = 0;
};

// A PageFile in memory, for the tests and the fuzz targets.
class MemoryFile final : public PageFile {
  public:
    explicit MemoryFile(std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
    bool seek(uint64_t offset) override;
    size_t read(void *buffer, size_t count) override;
    bool writeAt(uint64_t offset, const void *bytes, size_t count) override;
    bool truncate(uint64_t size) override;

  private:
    std::vector<uint8_t> &bytes_;
    size_t position_ = 0;
};

// The bytes of `file` after its first `start`, as a sink (offsets count from `start`):
// where an append writes its new page straight into the file.  clear() cuts the file
// back to `start` once anything was written.
class PageFileTail final : public ByteSink {
  public:
    PageFileTail(PageFile &file, uint64_t start) : file_(file), start_(start) {}
    bool write(const void *bytes, size_t count) override;
    bool writeAt(uint64_t offset, const void *bytes, size_t count) override;
    bool clear() override;
    // The bytes written.
    uint64_t size() const { return end_; }

  private:
    PageFile &file_;
    uint64_t start_;
    uint64_t end_ = 0;
    bool touched_ = false;  // a write was tried: the file may have changed after start_
};

struct PagePatch {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

// What appending one page changes.  The file ends after `tail`.
struct PageEdit {
    uint64_t tailOffset = 0;       // at most the old file's size
    std::vector<uint8_t> tail;     // the new page (and whatever must follow it)
    std::vector<PagePatch> links;  // inside the old file, before tailOffset, written last
    // Where a codec may instead write the new page straight into the file, from the old
    // end on (tailOffset then the old size and `tail` empty): a writer that goes back
    // over what it wrote (Writer::writeAt, offsets from the old end) cannot hand over
    // its bytes in one piece.  AppendPage sets it for the codec's appendPage.
    Writer *fileTail = nullptr;
};

// Applies `edit` to `file`, whose size was `oldSize` and which holds after it the
// `streamed` bytes written through edit.fileTail; WriteFailed when it could not.  A
// failure leaves the file as it was before the append.
Error ApplyPageEdit(PageFile &file, uint64_t oldSize, uint64_t streamed, const PageEdit &edit);

}  // namespace vyk
