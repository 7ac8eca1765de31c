#include "dib/thumbnail_sampling.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "davora_dib.h"

namespace davora {

ThumbnailSize FitThumbnail(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight) {
    int32_t boxWidth = std::min(width, maxWidth);
    int32_t boxHeight = std::min(height, maxHeight);
    auto scaleX = static_cast<float>(static_cast<double>(boxWidth) / width);
    double scaleY = boxHeight / static_cast<double>(static_cast<float>(height));
    float scale = scaleX < scaleY ? scaleX : static_cast<float>(scaleY);
    // scale <= 1, so length * scale + 0.5 stays within int32_t.
    auto side = [scale](int32_t length) {
        auto scaled = static_cast<int32_t>(static_cast<double>(length) * scale + 0.5);
        return std::max(1, std::min(scaled, length));
    };
    return ThumbnailSize{side(width), side(height), scale};
}

float SamplingStep(float scale) { return static_cast<float>(1.0 / scale); }

void BuildIndexTable(int32_t *table, int32_t count, int32_t sourceLength, float step) {
    const double end = static_cast<float>(sourceLength);
    const int32_t last = sourceLength - 1;
    double position = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Past 2^24 the float step can carry the position onto sourceLength itself.
        table[i] = position < last ? static_cast<int32_t>(position) : last;
        position += step;
        if (!(position < end)) position = end;
    }
}

namespace {

// A palette pixel stores its entry's whole 4-byte word; the fourth byte is overwritten
// by the next pixel, or lands in the work row's spare bytes.
inline void PutEntry(uint8_t *work, const RGBQUAD &entry) { std::memcpy(work, &entry, 4); }

inline uint8_t Expand5(unsigned value) { return static_cast<uint8_t>(255 * value / 31); }
inline uint8_t Expand6(unsigned value) { return static_cast<uint8_t>(255 * value / 63); }

void Unpack1(const uint8_t *row, int32_t width, const RGBQUAD *colours, uint8_t *work) {
    const int32_t whole = width / 8;
    for (int32_t i = 0; i < whole; ++i, work += 24) {
        const unsigned byte = row[i];
        for (int bit = 0; bit < 8; ++bit) PutEntry(work + 3 * bit, colours[(byte >> (7 - bit)) & 1]);
    }
    for (int bit = 0; bit < width % 8; ++bit) PutEntry(work + 3 * bit, colours[(row[whole] >> (7 - bit)) & 1]);
}

void Unpack4(const uint8_t *row, int32_t width, const RGBQUAD *colours, uint8_t *work) {
    const int32_t whole = width / 2;
    for (int32_t i = 0; i < whole; ++i, work += 6) {
        PutEntry(work, colours[row[i] >> 4]);
        PutEntry(work + 3, colours[row[i] & 15]);
    }
    if (width % 2) PutEntry(work, colours[row[whole] >> 4]);  // the last low nibble is padding
}

void Unpack8(const uint8_t *row, int32_t width, const RGBQUAD *colours, uint8_t *work) {
    for (int32_t x = 0; x < width; ++x) PutEntry(work + 3 * static_cast<size_t>(x), colours[row[x]]);
}

void Unpack16(const uint8_t *row, int32_t width, const RGBQUAD * /*colours*/, uint8_t *work) {
    for (int32_t x = 0; x < width; ++x, row += 2, work += 3) {
        const unsigned word = row[0] | row[1] << 8u;
        work[0] = Expand5(word & 31);
        work[1] = Expand6(word >> 5 & 63);
        work[2] = Expand5(word >> 11);
    }
}

void Unpack24(const uint8_t *row, int32_t width, const RGBQUAD * /*colours*/, uint8_t *work) {
    std::memcpy(work, row, static_cast<size_t>(BytesPerLine(24, width)));
}

void Unpack32(const uint8_t *row, int32_t width, const RGBQUAD * /*colours*/, uint8_t *work) {
    for (int32_t x = 0; x < width; ++x, row += 4, work += 3) std::memcpy(work, row, 4);  // byte 3 overwritten next
}

void Unpack48(const uint8_t *row, int32_t width, const RGBQUAD * /*colours*/, uint8_t *work) {
    for (int32_t x = 0; x < width; ++x, row += 6, work += 3) {
        work[0] = row[0];
        work[1] = row[2];
        work[2] = row[4];
    }
}

void SampleRow(const uint8_t *work, const int32_t *columns, int32_t width, uint8_t *out) {
    for (int32_t i = 0; i < width; ++i, out += 3) std::memcpy(out, work + 3 * static_cast<size_t>(columns[i]), 3);
}

}  // namespace

RowUnpacker RowUnpackerFor(uint16_t bits) {
    switch (bits) {
    case 1: return Unpack1;
    case 4: return Unpack4;
    case 8: return Unpack8;
    case 16: return Unpack16;
    case 24: return Unpack24;
    case 32: return Unpack32;
    case 48: return Unpack48;
    default: return nullptr;
    }
}

void SampleThumbnail(const ThumbnailJob &job) {
    const auto thumbnailStride = static_cast<size_t>(BytesPerLine(24, job.width));
    uint8_t *out = job.thumbnail;
    for (int32_t y = 0; y < job.height; ++y, out += thumbnailStride) {
        const uint8_t *row = job.source + static_cast<size_t>(job.rows[y]) * job.sourceStride;
        job.unpack(row, job.sourceWidth, job.colours, job.work);
        SampleRow(job.work, job.columns, job.width, out);
    }
}

}  // namespace davora
