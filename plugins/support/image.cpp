// DIB geometry, palettes, row conversions and the block sinks and sources.
#include "support/image.h"

#include <algorithm>
#include <cstring>

#include "support/stream.h"

namespace vyk {

int64_t DibStride(int32_t width, uint16_t depth) {
    return (static_cast<int64_t>(width) * depth + 31) / 32 * 4;
}

int64_t PackedRowBytes(int32_t width, uint16_t depth) { return (static_cast<int64_t>(width) * depth + 7) / 8; }

bool IsDeliverable(const Image &image) {
    switch (image.depth) {
    case 1:
    case 4:
    case 8:
        if (image.palette.size() != (size_t{1} << image.depth)) return false;
        break;
    case 16:
    case 24:
    case 32:
        if (!image.palette.empty()) return false;
        break;
    default: return false;
    }
    if (image.width < 1 || image.height < 1) return false;
    return FitsOneBlock(image);
}

bool FitsOneBlock(const Image &image) { return DibStride(image.width, image.depth) * image.height <= kMaxPixelBytes; }

std::vector<RGBQUAD> PaddedPalette(uint16_t depth, const std::vector<RGBQUAD> &colours) {
    std::vector<RGBQUAD> palette(size_t{1} << depth, RGBQUAD{0, 0, 0, 255});
    for (size_t i = 0; i < colours.size() && i < palette.size(); ++i) {
        palette[i] = colours[i];
        palette[i].rgbReserved = 255;
    }
    return palette;
}

std::vector<RGBQUAD> GreyPalette(uint16_t depth) {
    std::vector<RGBQUAD> palette(size_t{1} << depth);
    for (size_t i = 0; i < palette.size(); ++i) {
        auto grey = ScaleToByte(static_cast<uint32_t>(i), depth);
        palette[i] = RGBQUAD{grey, grey, grey, 255};
    }
    return palette;
}

bool IsGreyRamp(const std::vector<RGBQUAD> &palette) {
    for (uint16_t depth : {1, 4, 8}) {
        if (palette.size() != (size_t{1} << depth)) continue;
        std::vector<RGBQUAD> greys = GreyPalette(depth);
        return std::equal(palette.begin(), palette.end(), greys.begin(), [](const RGBQUAD &a, const RGBQUAD &b) {
            return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed;
        });
    }
    return false;
}

uint8_t ScaleToByte(uint32_t value, unsigned bits) {
    // Rounded to nearest at every width, wider channels too (10- and 11-bit masks):
    // dropping their low bits would darken every value but the extremes.
    uint64_t top = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((value * uint64_t{255} + top / 2) / top);
}

uint8_t IndexAt(const uint8_t *row, int32_t x, uint16_t depth) {
    unsigned perByte = 8 / depth;
    unsigned shift = (perByte - 1 - static_cast<unsigned>(x) % perByte) * depth;
    return static_cast<uint8_t>((row[x / perByte] >> shift) & ((1u << depth) - 1));
}

void SetIndexAt(uint8_t *row, int32_t x, uint16_t depth, uint8_t index) {
    unsigned perByte = 8 / depth;
    unsigned shift = (perByte - 1 - static_cast<unsigned>(x) % perByte) * depth;
    unsigned mask = ((1u << depth) - 1) << shift;
    uint8_t &byte = row[x / perByte];
    byte = static_cast<uint8_t>((byte & ~mask) | ((static_cast<unsigned>(index) << shift) & mask));
}

PixelMasks::Channel PixelMasks::channelOf(uint32_t mask) {
    if (mask == 0) return Channel{0, 0, 0};
    unsigned shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    unsigned bits = 0;
    while (shift + bits < 32 && (mask >> (shift + bits)) != 0) ++bits;
    return Channel{mask, shift, bits};
}

uint8_t PixelMasks::valueOf(const Channel &channel, uint32_t word) {
    if (channel.mask == 0) return 0;
    return ScaleToByte((word & channel.mask) >> channel.shift, channel.bits);
}

PixelMasks::PixelMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
    : red_(channelOf(red)), green_(channelOf(green)), blue_(channelOf(blue)), alpha_(channelOf(alpha)) {}

RGBQUAD PixelMasks::decode(uint32_t word) const {
    return RGBQUAD{valueOf(blue_, word), valueOf(green_, word), valueOf(red_, word),
                   hasAlpha() ? valueOf(alpha_, word) : uint8_t{255}};
}

PixelMasks Masks555() { return PixelMasks(0x7C00, 0x03E0, 0x001F, 0); }

int64_t LayoutStride(const Image &image, RowLayout layout) {
    switch (layout) {
    case RowLayout::Dib: return DibStride(image.width, image.depth);
    case RowLayout::Bgra: return static_cast<int64_t>(image.width) * 4;
    case RowLayout::Alpha: return DibStride(image.width, 8);
    }
    return 0;
}

RGBQUAD PixelAt(const Image &image, const uint8_t *row, int32_t x) {
    switch (image.depth) {
    case 1:
    case 4:
    case 8: return image.palette[IndexAt(row, x, image.depth)];
    case 16: {
        uint16_t word = Le16(row + 2 * x);
        return RGBQUAD{ScaleToByte(word & 31, 5), ScaleToByte((word >> 5) & 63, 6), ScaleToByte(word >> 11, 5), 255};
    }
    case 24: return RGBQUAD{row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
    default: {
        const uint8_t *p = row + 4 * x;
        return RGBQUAD{p[0], p[1], p[2], image.alpha ? p[3] : uint8_t{255}};
    }
    }
}

void ConvertRow(const Image &image, const uint8_t *row, RowLayout layout, uint8_t *out) {
    if (layout == RowLayout::Dib) {
        std::memcpy(out, row, static_cast<size_t>(DibStride(image.width, image.depth)));
        return;
    }
    for (int32_t x = 0; x < image.width; ++x) {
        RGBQUAD pixel = PixelAt(image, row, x);
        if (layout == RowLayout::Alpha) {
            out[x] = pixel.rgbReserved;
        } else {
            std::memcpy(out + 4 * x, &pixel, 4);
        }
    }
}

Error CheckBlockFits(const Image &image, RowLayout layout, size_t blockSize, int64_t pixelOffset) {
    if (pixelOffset < 0) return Error::BadBuffer;
    uint64_t needed = static_cast<uint64_t>(pixelOffset) +
                      static_cast<uint64_t>(LayoutStride(image, layout)) * static_cast<uint64_t>(image.height);
    return needed <= blockSize ? Error::None : Error::BadBuffer;
}

BlockSink::BlockSink(const Image &image, RowLayout layout, uint8_t *block, int64_t pixelOffset)
    : image_(image), layout_(layout), pixels_(block + pixelOffset),
      stride_(static_cast<size_t>(LayoutStride(image, layout))) {}

Error BlockSink::put(int32_t rowFromTop, const uint8_t *row) {
    if (rowFromTop < 0 || rowFromTop >= image_.height) return Error::Internal;
    uint8_t *out = pixels_ + static_cast<size_t>(image_.height - 1 - rowFromTop) * stride_;
    if (out == row) return Error::None;  // built in place (rowInPlace)
    if (layout_ == RowLayout::Alpha) std::memset(out, 0, stride_);  // the row's padding
    ConvertRow(image_, row, layout_, out);
    return Error::None;
}

uint8_t *BlockSink::rowInPlace(int32_t rowFromTop) {
    if (layout_ != RowLayout::Dib || rowFromTop < 0 || rowFromTop >= image_.height) return nullptr;
    return pixels_ + static_cast<size_t>(image_.height - 1 - rowFromTop) * stride_;
}

namespace {

// Offset of a source row in a DIB block: bottom-up unless topDown.
int64_t RowOffset(int64_t pixelOffset, int64_t stride, int32_t height, bool topDown, int32_t rowFromTop) {
    int64_t index = topDown ? rowFromTop : height - 1 - static_cast<int64_t>(rowFromTop);
    return pixelOffset + index * stride;
}

}  // namespace

BlockSource::BlockSource(const Image &image, bool topDown, const uint8_t *block, size_t blockSize,
                         int64_t pixelOffset)
    : block_(block), blockSize_(blockSize), pixelOffset_(pixelOffset),
      stride_(DibStride(image.width, image.depth)), height_(image.height), topDown_(topDown) {}

void ToRgbRow(const Image &image, const uint8_t *dib, uint8_t *out) {
    const size_t bytes = image.depth / 8;
    for (int32_t x = 0; x < image.width; ++x, dib += bytes, out += bytes) {
        out[0] = dib[2];
        out[1] = dib[1];
        out[2] = dib[0];
        if (bytes == 4) out[3] = dib[3];
    }
}

Error RowOf(RowSource &rows, int32_t rowFromTop, uint8_t *buffer, const uint8_t *&row) {
    row = rows.rowAt(rowFromTop);
    if (row != nullptr) return Error::None;
    row = buffer;
    return rows.get(rowFromTop, buffer);
}

const uint8_t *BlockSource::rowAt(int32_t rowFromTop) {
    if (pixelOffset_ < 0 || rowFromTop < 0 || rowFromTop >= height_) return nullptr;
    auto offset = static_cast<uint64_t>(RowOffset(pixelOffset_, stride_, height_, topDown_, rowFromTop));
    return offset + static_cast<uint64_t>(stride_) <= blockSize_ ? block_ + offset : nullptr;
}

Error BlockSource::get(int32_t rowFromTop, uint8_t *out) {
    const uint8_t *row = rowAt(rowFromTop);
    if (row == nullptr) return Error::BadBuffer;
    std::memcpy(out, row, static_cast<size_t>(stride_));
    return Error::None;
}

Error OpaqueUnlessAlpha::decide() {
    opaque_ = false;
    if (image_.depth != 32) return Error::None;
    std::vector<uint8_t> row(static_cast<size_t>(DibStride(image_.width, 32)));
    for (int32_t y = 0; y < image_.height; ++y) {
        Error error = rows_.get(y, row.data());
        if (error != Error::None) return error;
        for (size_t x = 3; x < row.size(); x += 4) {
            if (row[x] != 0) return Error::None;
        }
    }
    opaque_ = true;
    return Error::None;
}

Error OpaqueUnlessAlpha::get(int32_t rowFromTop, uint8_t *out) {
    Error error = rows_.get(rowFromTop, out);
    if (error != Error::None || !opaque_) return error;
    auto stride = static_cast<size_t>(DibStride(image_.width, 32));
    for (size_t x = 3; x < stride; x += 4) out[x] = 255;
    return Error::None;
}

StreamSource::StreamSource(const Image &image, bool topDown, ByteSource &stream, int64_t pixelOffset)
    : stream_(stream), pixelOffset_(pixelOffset), stride_(DibStride(image.width, image.depth)),
      height_(image.height), topDown_(topDown) {}

Error StreamSource::get(int32_t rowFromTop, uint8_t *out) {
    if (pixelOffset_ < 0 || rowFromTop < 0 || rowFromTop >= height_) return Error::BadBuffer;
    auto offset = static_cast<uint64_t>(RowOffset(pixelOffset_, stride_, height_, topDown_, rowFromTop));
    if (!stream_.seek(offset)) return Error::ReadFailed;
    auto stride = static_cast<size_t>(stride_);
    return stream_.read(out, stride) == stride ? Error::None : Error::ReadFailed;
}

}  // namespace vyk
