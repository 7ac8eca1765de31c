#include <cstring>

#include "support/packbits.h"

namespace vyk {

Error UnpackBits(const uint8_t *packed, size_t packedLength, uint8_t *out, size_t outLength, size_t unit) {
    size_t in = 0, filled = 0;
    while (filled < outLength) {
        if (in >= packedLength) return Error::Corrupt;
        int8_t header = static_cast<int8_t>(packed[in++]);
        if (header == -128) continue;
        if (header >= 0) {
            size_t count = (static_cast<size_t>(header) + 1) * unit;
            if (count > packedLength - in || count > outLength - filled) return Error::Corrupt;
            std::memcpy(out + filled, packed + in, count);
            in += count;
            filled += count;
        } else {
            size_t count = static_cast<size_t>(1 - header) * unit;
            if (unit > packedLength - in || count > outLength - filled) return Error::Corrupt;
            if (unit == 1) {
                std::memset(out + filled, packed[in], count);
            } else {
                for (size_t at = 0; at < count; at += unit) std::memcpy(out + filled + at, packed + in, unit);
            }
            in += unit;
            filled += count;
        }
    }
    return Error::None;
}

namespace {

// The length of the run of bytes equal to row[at], at most 128.
size_t RunAt(const uint8_t *row, size_t length, size_t at) {
    size_t run = 1;
    while (at + run < length && run < 128 && row[at + run] == row[at]) ++run;
    return run;
}

}  // namespace

void PackBits(const uint8_t *row, size_t length, std::vector<uint8_t> &out) {
    size_t at = 0;
    while (at < length) {
        size_t run = RunAt(row, length, at);
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
            out.push_back(row[at]);
            at += run;
            continue;
        }
        // A literal stretch ends where a run of three begins, or at 128 bytes.
        size_t start = at;
        while (at < length && at - start < 128) {
            run = RunAt(row, length, at);
            if (run >= 3) break;
            at += run;
        }
        if (at - start > 128) at = start + 128;
        out.push_back(static_cast<uint8_t>(at - start - 1));
        out.insert(out.end(), row + start, row + at);
    }
}

}  // namespace vyk
