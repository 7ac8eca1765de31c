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

Error ApplyPageEdit(PageFile &file, uint64_t oldSize, const PageEdit &edit) {
    if (edit.tailOffset > oldSize) return Error::Internal;
    std::vector<uint8_t> overwritten(static_cast<size_t>(oldSize - edit.tailOffset));
    if (!file.seek(edit.tailOffset) || file.read(overwritten.data(), overwritten.size()) != overwritten.size())
        return Error::ReadFailed;
    if (!file.writeAt(edit.tailOffset, edit.tail.data(), edit.tail.size()) ||
        !file.truncate(edit.tailOffset + edit.tail.size())) {
        // Best effort: the old pages as they were.
        file.writeAt(edit.tailOffset, overwritten.data(), overwritten.size());
        file.truncate(oldSize);
        return Error::WriteFailed;
    }
    for (const PagePatch &link : edit.links) {
        if (link.offset + link.bytes.size() > edit.tailOffset) return Error::Internal;
        if (!file.writeAt(link.offset, link.bytes.data(), link.bytes.size())) return Error::WriteFailed;
    }
    return Error::None;
}

PageEdit DifferenceEdit(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after) {
    PageEdit edit;
    size_t kept = std::min(before.size(), after.size());
    edit.tailOffset = kept;
    edit.tail.assign(after.begin() + static_cast<std::ptrdiff_t>(kept), after.end());
    for (size_t i = 0; i < kept;) {
        if (before[i] == after[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < kept && before[end] != after[end]) ++end;
        edit.links.push_back({i, std::vector<uint8_t>(after.begin() + static_cast<std::ptrdiff_t>(i),
                                                      after.begin() + static_cast<std::ptrdiff_t>(end))});
        i = end;
    }
    return edit;
}

}  // namespace vyk
