// The memory source and sink, and the buffered Reader and Writer codecs work through.
#include "support/stream.h"

#include <algorithm>
#include <cstring>

namespace vyk {

namespace {
constexpr size_t kBufferBytes = 64 * 1024;
}

bool MemorySource::seek(uint64_t offset) {
    if (offset > count_) return false;
    position_ = static_cast<size_t>(offset);
    return true;
}

size_t MemorySource::read(void *buffer, size_t count) {
    size_t n = std::min(count, count_ - position_);
    if (n > 0) std::memcpy(buffer, bytes_ + position_, n);
    position_ += n;
    return n;
}

RangeSource::RangeSource(Reader &in, uint64_t offset, uint64_t length)
    : in_(in), offset_(std::min(offset, in.size())), length_(std::min(length, in.size() - offset_)) {}

bool RangeSource::seek(uint64_t offset) {
    if (offset > length_) return false;
    position_ = offset;
    return true;
}

size_t RangeSource::read(void *buffer, size_t count) {
    auto n = static_cast<size_t>(std::min<uint64_t>(count, length_ - position_));
    if (n == 0 || !in_.seek(offset_ + position_) || !in_.read(buffer, n)) return 0;
    position_ += n;
    return n;
}

bool VectorSink::write(const void *bytes, size_t count) {
    const auto *first = static_cast<const uint8_t *>(bytes);
    bytes_.insert(bytes_.end(), first, first + count);
    return true;
}

bool VectorSink::writeAt(uint64_t offset, const void *bytes, size_t count) {
    uint64_t written = bytes_.size() - start_;
    if (offset > written || count > written - offset) return false;
    if (count > 0) std::memcpy(bytes_.data() + start_ + static_cast<size_t>(offset), bytes, count);
    return true;
}

bool VectorSink::clear() {
    bytes_.resize(start_);
    return true;
}

Reader::Reader(ByteSource &source) : source_(source), buffer_(kBufferBytes) {
    int64_t size = source_.size();
    if (size < 0) {
        fail(Error::ReadFailed);
        return;
    }
    size_ = static_cast<uint64_t>(size);
    identity_ = source_.identity();
    if (identity_ && identity_->size != size_) identity_.reset();
}

bool Reader::fail(Error error) {
    if (error_ == Error::None) error_ = error;
    return false;
}

bool Reader::seek(uint64_t offset) {
    if (offset > size_) return fail(Error::Corrupt);
    // Within what is buffered, only the cursor moves.
    uint64_t bufferStart = position_ - next_;
    if (offset >= bufferStart && offset <= bufferStart + end_) {
        next_ = static_cast<size_t>(offset - bufferStart);
        position_ = offset;
        return true;
    }
    next_ = end_ = 0;
    position_ = offset;
    sourceAtPosition_ = false;
    return true;
}

bool Reader::placeSource() {
    if (!sourceAtPosition_) {
        if (!source_.seek(position_)) return fail(Error::ReadFailed);
        sourceAtPosition_ = true;
    }
    return true;
}

bool Reader::fill() {
    if (!placeSource()) return false;
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), remaining()));
    size_t got = source_.read(buffer_.data(), wanted);
    next_ = 0;
    end_ = got;
    return got == wanted || fail(Error::ReadFailed);
}

bool Reader::readDirect(uint8_t *out, size_t count) {
    if (!placeSource()) return false;
    size_t got = source_.read(out, count);
    next_ = end_ = 0;
    position_ += got;
    return got == count || fail(Error::ReadFailed);
}

bool Reader::read(void *buffer, size_t count) {
    if (error_ != Error::None) return false;
    if (count > remaining()) return fail(Error::Corrupt);
    auto *out = static_cast<uint8_t *>(buffer);
    while (count > 0) {
        // A read at least as large as the buffer goes straight into the caller's
        // memory: passing it through the buffer would only copy it once more.
        if (next_ == end_ && count >= buffer_.size()) return readDirect(out, count);
        if (next_ == end_ && !fill()) return false;
        size_t n = std::min(count, end_ - next_);
        std::memcpy(out, buffer_.data() + next_, n);
        next_ += n;
        position_ += n;
        out += n;
        count -= n;
    }
    return true;
}

Writer::Writer(ByteSink &sink) : sink_(sink), buffer_(kBufferBytes) {}

bool Writer::fail() {
    if (error_ == Error::None) error_ = Error::WriteFailed;
    return false;
}

bool Writer::write(const void *bytes, size_t count) {
    if (error_ != Error::None) return false;
    const auto *in = static_cast<const uint8_t *>(bytes);
    // What fills the buffer at least once goes to the sink as it is, after what is buffered:
    // passing it through the buffer would only copy it once more.
    if (count >= buffer_.size()) {
        if (!flush()) return false;
        if (!sink_.write(in, count)) return fail();
        flushed_ += count;
        return true;
    }
    while (count > 0) {
        if (used_ == buffer_.size() && !flush()) return false;
        size_t n = std::min(count, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, in, n);
        used_ += n;
        in += n;
        count -= n;
    }
    return true;
}

bool Writer::writeAt(uint64_t offset, const void *bytes, size_t count) {
    if (error_ != Error::None) return false;
    if (offset > position() || count > position() - offset) return fail();
    // Bytes still buffered are patched where they wait; the sink goes back only for
    // bytes it has.
    if (offset >= flushed_) {
        if (count > 0) std::memcpy(buffer_.data() + static_cast<size_t>(offset - flushed_), bytes, count);
        return true;
    }
    if (!flush()) return false;
    return sink_.writeAt(offset, bytes, count) || fail();
}

bool Writer::flush() {
    if (error_ != Error::None) return false;
    if (used_ > 0 && !sink_.write(buffer_.data(), used_)) return fail();
    flushed_ += used_;
    used_ = 0;
    return true;
}

}  // namespace vyk
