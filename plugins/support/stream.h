// Bytes in and out of a codec.  A codec never touches a Win32 handle: it reads a
// ByteSource and writes a ByteSink, which the plug-in glue puts over the file handle
// the library passes in, and which tests and fuzz targets put over memory.
//
// Reader and Writer are the buffered views codecs use.  A Reader knows the size of
// its source, so a read past the end is a truncated (Corrupt) file rather than a
// system failure, and every check of an offset or a count against the file's size can
// be made before anything is allocated.  Both remember their first failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/errors.h"

namespace vyk {

// One version of one file, as the system names it: the file (its volume and its index
// there), its size and the time it was last written.  Any write changes the time, so
// what a codec learned of a file under one identity still holds while the file shows
// the same one (FileMemory keeps such facts).
struct FileIdentity {
    uint32_t volume = 0;
    uint64_t file = 0;
    uint64_t size = 0;
    uint64_t lastWrite = 0;
};
inline bool SameFile(const FileIdentity &a, const FileIdentity &b) { return a.volume == b.volume && a.file == b.file; }
inline bool operator==(const FileIdentity &a, const FileIdentity &b) {
    return SameFile(a, b) && a.size == b.size && a.lastWrite == b.lastWrite;
}

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // The source's size in bytes, or -1 when it cannot be had.
    virtual int64_t size() = 0;
    virtual bool seek(uint64_t offset) = 0;
    // Bytes read into `buffer`, fewer than `count` only at the end or on failure.
    virtual size_t read(void *buffer, size_t count) = 0;
    // The identity of the file behind the source as it is now; none for a source that
    // has no such name (memory), whose bytes are then read afresh by every call.
    virtual std::optional<FileIdentity> identity() { return std::nullopt; }
};

// Where a save goes.  Besides appending, a sink over a file (or memory) can go back:
// a format whose writer patches what it wrote (libtiff writes a page's directory after
// its strips, then the offset that leads to it) writes over its own bytes, and a save
// that failed takes back what it wrote, so that no half-written file is left.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Writes all `count` bytes or fails.
    virtual bool write(const void *bytes, size_t count) = 0;
    // Writes all `count` bytes over those written from the `offset`th on (all of them
    // written before) or fails; a sink that only appends always fails.
    virtual bool writeAt(uint64_t /*offset*/, const void * /*bytes*/, size_t /*count*/) { return false; }
    // Drops everything written so far; false when that could not be done.
    virtual bool clear() { return false; }
};

class MemorySource final : public ByteSource {
  public:
    MemorySource(const uint8_t *bytes, size_t count) : bytes_(bytes), count_(count) {}
    explicit MemorySource(const std::vector<uint8_t> &bytes) : MemorySource(bytes.data(), bytes.size()) {}
    int64_t size() override { return static_cast<int64_t>(count_); }
    bool seek(uint64_t offset) override;
    size_t read(void *buffer, size_t count) override;

  private:
    const uint8_t *bytes_;
    size_t count_;
    size_t position_ = 0;
};

// Appends to `bytes`: what it held before is not the sink's to overwrite or clear.
class VectorSink final : public ByteSink {
  public:
    explicit VectorSink(std::vector<uint8_t> &bytes) : bytes_(bytes), start_(bytes.size()) {}
    bool write(const void *bytes, size_t count) override;
    bool writeAt(uint64_t offset, const void *bytes, size_t count) override;
    bool clear() override;

  private:
    std::vector<uint8_t> &bytes_;
    size_t start_;
};

class Reader;

// The bytes [offset, offset + length) of what a Reader reads, as a source of their own,
// so that a picture carried inside another file (an EPS file's TIFF preview) reaches
// its own codec as a whole file that starts at 0.  A range reaching past the Reader's
// end is cut at it.  It has no identity: what a codec learns of the range belongs to
// no file a host names.
class RangeSource final : public ByteSource {
  public:
    RangeSource(Reader &in, uint64_t offset, uint64_t length);
    int64_t size() override { return static_cast<int64_t>(length_); }
    bool seek(uint64_t offset) override;
    size_t read(void *buffer, size_t count) override;

  private:
    Reader &in_;
    uint64_t offset_;
    uint64_t length_;
    uint64_t position_ = 0;
};

// Little-endian fields of a header held in memory.
inline uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void PutLe16(uint8_t *p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutLe32(uint8_t *p, uint32_t value) {
    PutLe16(p, value);
    PutLe16(p + 2, value >> 16);
}
// Big-endian fields (PNG's chunks, Photoshop's headers).
inline uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t *p) { return static_cast<uint32_t>(Be16(p)) << 16 | Be16(p + 2); }
inline void PutBe16(uint8_t *p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}
inline void PutBe32(uint8_t *p, uint32_t value) {
    PutBe16(p, value >> 16);
    PutBe16(p + 2, value);
}

class Reader {
  public:
    explicit Reader(ByteSource &source);
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The size of the source; 0 (and error() ReadFailed) when it cannot be had.
    uint64_t size() const { return size_; }
    // The source's identity when the Reader was made, and none when it had none or
    // its size was not the size read then (a file changing under the reader).
    const std::optional<FileIdentity> &identity() const { return identity_; }
    uint64_t position() const { return position_; }
    uint64_t remaining() const { return size_ - position_; }
    // Moves to `offset`; an offset past the end fails as Corrupt.
    bool seek(uint64_t offset);
    bool skip(uint64_t count) { return count <= remaining() && seek(position_ + count); }
    // Exactly `count` bytes, or false (Corrupt past the end, ReadFailed otherwise).
    bool read(void *buffer, size_t count);
    bool byte(uint8_t &value) {
        if (next_ < end_) {
            value = buffer_[next_++];
            ++position_;
            return true;
        }
        return read(&value, 1);
    }
    // The first failure met, Error::None while there was none.
    Error error() const { return error_; }

  private:
    bool placeSource();
    bool fill();
    bool readDirect(uint8_t *out, size_t count);
    bool fail(Error error);

    ByteSource &source_;
    uint64_t size_ = 0;
    std::optional<FileIdentity> identity_;
    uint64_t position_ = 0;  // of the next byte handed out
    std::vector<uint8_t> buffer_;
    size_t next_ = 0;
    size_t end_ = 0;
    bool sourceAtPosition_ = false;  // the source stands just past buffer_[end_ - 1]
    Error error_ = Error::None;
};

class Writer {
  public:
    explicit Writer(ByteSink &sink);
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    bool write(const void *bytes, size_t count);
    // Writes over bytes already written (the sink's writeAt); `offset` counts from the
    // Writer's first byte.
    bool writeAt(uint64_t offset, const void *bytes, size_t count);
    // The number of bytes written so far, those still buffered included.
    uint64_t position() const { return flushed_ + used_; }
    bool byte(uint8_t value) {
        if (used_ < buffer_.size()) {
            buffer_[used_++] = value;
            return true;
        }
        return write(&value, 1);
    }
    // Hands everything buffered to the sink; a codec calls it once, at the end.
    bool flush();
    Error error() const { return error_; }

  private:
    bool fail();

    ByteSink &sink_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    uint64_t flushed_ = 0;  // bytes handed to the sink
    Error error_ = Error::None;
};

}  // namespace vyk
