// Appending pages: the memory file of the tests, and applying a codec's edit.
#include "support/pages.h"

#include <algorithm>
#include <cstring>

namespace vyk {

bool MemoryFile::seek(uint64_t offset) {
    if (offset > bytes_.size()) return false;
    position_ = static_cast<size_t>(offset);
    return true;
}

size_t MemoryFile::read(void *buffer, size_t count) {
    size_t n = std::min(count, bytes_.size() - position_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

bool MemoryFile::writeAt(uint64_t offset, const void *bytes, size_t count) {
    if (offset > bytes_.size()) return false;
    auto at = static_cast<size_t>(offset);
    if (bytes_.size() < at + count) bytes_.resize(at + count);
    if (count > 0) std::memcpy(bytes_.data() + at, bytes, count);
    return true;
}

bool MemoryFile::truncate(uint64_t size) {
    bytes_.resize(static_cast<size_t>(size));
    position_ = std::min(position_, bytes_.size());
    return true;
}

bool PageFileTail::write(const void *bytes, size_t count) {
    touched_ = true;
    if (!file_.writeAt(start_ + end_, bytes, count)) return false;
    end_ += count;
    return true;
}

bool PageFileTail::writeAt(uint64_t offset, const void *bytes, size_t count) {
    if (offset > end_ || count > end_ - offset) return false;
    touched_ = true;
    return file_.writeAt(start_ + offset, bytes, count);
}

bool PageFileTail::clear() {
    if (touched_ && !file_.truncate(start_)) return false;
    end_ = 0;
    touched_ = false;
    return true;
}

namespace {

// The `count` bytes of `file` at `offset`, or false.
bool ReadAt(PageFile &file, uint64_t offset, size_t count, std::vector<uint8_t> &bytes) {
    bytes.resize(count);
    return file.seek(offset) && file.read(bytes.data(), count) == count;
}

}  // namespace

Error ApplyPageEdit(PageFile &file, uint64_t oldSize, uint64_t streamed, const PageEdit &edit) {
    if (edit.tailOffset > oldSize || (streamed > 0 && (edit.tailOffset != oldSize || !edit.tail.empty())))
        return Error::Internal;
    // What the edit overwrites, read before anything is written, to put back on a failure.
    std::vector<uint8_t> overwritten;
    std::vector<PagePatch> oldLinks;
    if (!ReadAt(file, edit.tailOffset, static_cast<size_t>(oldSize - edit.tailOffset), overwritten))
        return Error::ReadFailed;
    for (const PagePatch &link : edit.links) {
        if (link.offset + link.bytes.size() > edit.tailOffset) return Error::Internal;
        oldLinks.push_back({link.offset, {}});
        if (!ReadAt(file, link.offset, link.bytes.size(), oldLinks.back().bytes)) return Error::ReadFailed;
    }
    // Best effort: the old pages as they were.
    auto restore = [&](size_t linksWritten) {
        for (size_t i = linksWritten; i-- > 0;)
            file.writeAt(oldLinks[i].offset, oldLinks[i].bytes.data(), oldLinks[i].bytes.size());
        file.writeAt(edit.tailOffset, overwritten.data(), overwritten.size());
        file.truncate(oldSize);
        return Error::WriteFailed;
    };
    if (!file.writeAt(edit.tailOffset, edit.tail.data(), edit.tail.size()) ||
        !file.truncate(edit.tailOffset + edit.tail.size() + streamed))
        return restore(0);
    for (size_t i = 0; i < edit.links.size(); ++i) {
        const PagePatch &link = edit.links[i];
        // A link half written is put back as well.
        if (!file.writeAt(link.offset, link.bytes.data(), link.bytes.size())) return restore(i + 1);
    }
    return Error::None;
}

}  // namespace vyk
