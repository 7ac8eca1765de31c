// The first directory of a TIFF structure, read for its orientation.
#include "support/exif.h"

namespace vyk {

namespace {

constexpr uint16_t kOrientationTag = 274;
constexpr uint16_t kShortType = 3;
// libtiff's bound on a directory's entries, which a BigTIFF count could exceed.
constexpr uint64_t kMostEntries = 0xFFFF;

// The bytes of a TIFF structure, read at offsets from its start and never past its end.
class Structure {
  public:
    Structure(Reader &in, uint64_t start, uint64_t length) : in_(in), start_(start), length_(length) {}

    // `count` bytes (at most 8) at `offset` as a number in the structure's byte order.
    bool field(uint64_t offset, size_t count, uint64_t &value) {
        uint8_t bytes[8];
        if (count > sizeof bytes || offset > length_ || length_ - offset < count) return false;
        if (!in_.seek(start_ + offset) || !in_.read(bytes, count)) return false;
        value = 0;
        for (size_t i = 0; i < count; ++i) value |= uint64_t{bytes[bigEndian_ ? i : count - 1 - i]} << (8 * (count - 1 - i));
        return true;
    }
    uint64_t length() const { return length_; }
    void setBigEndian(bool bigEndian) { bigEndian_ = bigEndian; }

  private:
    Reader &in_;
    uint64_t start_;
    uint64_t length_;
    bool bigEndian_ = false;
};

}  // namespace

int32_t TiffOrientation(Reader &in, uint64_t start, uint64_t length) {
    if (start > in.size() || in.size() - start < length) length = start > in.size() ? 0 : in.size() - start;
    Structure tiff(in, start, length);
    uint64_t order = 0, version = 0;
    if (!tiff.field(0, 2, order) || (order != 0x4949 && order != 0x4D4D)) return 0;
    tiff.setBigEndian(order == 0x4D4D);
    if (!tiff.field(2, 2, version) || (version != 42 && version != 43)) return 0;
    bool big = version == 43;
    size_t offsetBytes = big ? 8 : 4, countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
    uint64_t first = 0, count = 0;
    if (!tiff.field(big ? 8 : 4, offsetBytes, first) || !tiff.field(first, countBytes, count)) return 0;
    uint64_t room = tiff.length() - first - countBytes;  // field() checked that both fit
    if (count > kMostEntries || count > room / entryBytes) return 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t entry = first + countBytes + i * entryBytes, tag = 0, type = 0, values = 0, value = 0;
        if (!tiff.field(entry, 2, tag)) return 0;
        if (tag != kOrientationTag) continue;
        if (!tiff.field(entry + 2, 2, type) || !tiff.field(entry + 4, offsetBytes, values) ||
            !tiff.field(entry + 4 + offsetBytes, 2, value))
            return 0;
        return type == kShortType && values == 1 && value >= 1 && value <= 8 ? static_cast<int32_t>(value) : 0;
    }
    return 0;
}

}  // namespace vyk
