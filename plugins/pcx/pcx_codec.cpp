// PCX files in and out.  The RLE stream is decoded as one stream of scan lines (a
// run may carry over into the next line, as some writers do) and never beyond the
// start of the 256-colour palette; a stream that ends before the last line does is a
// truncated file.
#include "pcx/pcx_codec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vyk {

namespace {

constexpr uint32_t kHeaderBytes = 128;
constexpr uint32_t kHeaderPaletteAt = 16;
constexpr uint8_t kVgaVersion = 5;
constexpr uint8_t kVgaPaletteMarker = 0x0C;
constexpr uint32_t kVgaPaletteBytes = 1 + 256 * 3;
constexpr uint8_t kRunFlag = 0xC0;
constexpr uint8_t kLongestRun = 0x3F;

struct PcxLayout {
    uint8_t bits = 0;    // per plane
    uint8_t planes = 0;
    uint32_t bytesPerLine = 0;  // per plane
    uint64_t dataEnd = 0;       // where the scan lines must stop
    bool encoded = true;        // run-length encoded (1), not stored as they are (0)
};

// The DIB depth a combination of bits per plane and planes becomes, 0 if none.
uint16_t DepthOf(uint8_t bits, uint8_t planes) {
    if (planes == 0) return 0;
    if (bits == 1 && planes == 1) return 1;
    if ((bits == 1 && planes <= 4) || (planes == 1 && (bits == 2 || bits == 4))) return 4;
    if (bits == 8 && planes == 1) return 8;
    if (bits == 8 && planes == 3) return 24;
    if (bits == 8 && planes == 4) return 32;
    return 0;
}

std::vector<RGBQUAD> RgbTriples(const uint8_t *rgb, size_t count) {
    std::vector<RGBQUAD> colours(count);
    for (size_t i = 0; i < count; ++i) colours[i] = RGBQUAD{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 255};
    return colours;
}

// The colours of an 8-bit file: the palette after the pixels, which version 5 files
// always carry (without it such a file has been cut short); greys in older files.
Error ReadVgaPalette(Reader &in, uint8_t version, PcxLayout &layout, Image &image) {
    image.palette = GreyPalette(8);
    uint8_t palette[kVgaPaletteBytes] = {};
    if (in.size() >= kHeaderBytes + kVgaPaletteBytes &&
        (!in.seek(in.size() - kVgaPaletteBytes) || !in.read(palette, sizeof palette))) {
        return in.error();
    }
    if (palette[0] != kVgaPaletteMarker) return version == kVgaVersion ? Error::Corrupt : Error::None;
    image.palette = RgbTriples(palette + 1, 256);
    layout.dataEnd = in.size() - kVgaPaletteBytes;
    return Error::None;
}

Error ParseHeader(Reader &in, PcxLayout &layout, Image &image) {
    uint8_t h[kHeaderBytes];
    if (!in.read(h, sizeof h)) return Error::NotRecognised;
    bool knownVersion = h[1] == 0 || h[1] == 2 || h[1] == 3 || h[1] == 4 || h[1] == 5;
    if (h[0] != 0x0A || !knownVersion || h[2] > 1) return Error::NotRecognised;
    layout.encoded = h[2] == 1;
    layout.bits = h[3];
    layout.planes = h[65];
    layout.bytesPerLine = Le16(h + 66);
    layout.dataEnd = in.size();
    uint16_t xMin = Le16(h + 4), yMin = Le16(h + 6), xMax = Le16(h + 8), yMax = Le16(h + 10);
    if (xMax < xMin || yMax < yMin) return Error::Corrupt;
    image.width = xMax - xMin + 1;
    image.height = yMax - yMin + 1;
    // Before the stream's length is judged, which refuses a cut bomb only as damaged.
    if (Error error = CheckLimits(image.width, image.height, 0); error != Error::None) return error;
    image.depth = DepthOf(layout.bits, layout.planes);
    if (image.depth == 0) return Error::Unsupported;
    if (layout.bytesPerLine < (static_cast<uint32_t>(image.width) * layout.bits + 7) / 8) return Error::Corrupt;
    image.xDpi = Le16(h + 12);
    image.yDpi = Le16(h + 14);

    if (image.depth == 8) {
        Error error = ReadVgaPalette(in, h[1], layout, image);
        if (error != Error::None) return error;
    } else if (image.depth <= 4) {
        std::vector<RGBQUAD> colours = RgbTriples(h + kHeaderPaletteAt, size_t{1} << (layout.bits * layout.planes));
        // A 1-bit file whose two colours are the same (often both black) means black and white.
        if (image.depth == 1 && std::memcmp(h + kHeaderPaletteAt, h + kHeaderPaletteAt + 3, 3) == 0) {
            colours = GreyPalette(1);
        }
        image.palette = PaddedPalette(image.depth, colours);
    }
    image.alpha = image.depth == 32;

    // Each two bytes of an encoded stream make at most 63 bytes of scan lines.
    uint64_t lineBytes = static_cast<uint64_t>(layout.planes) * layout.bytesPerLine;
    uint64_t streamBytes = layout.dataEnd > kHeaderBytes ? layout.dataEnd - kHeaderBytes : 0;
    uint64_t mostLineBytes = layout.encoded ? streamBytes * kLongestRun / 2 : streamBytes;
    if (lineBytes * static_cast<uint64_t>(image.height) > mostLineBytes) return Error::Corrupt;
    return Error::None;
}

class PcxDecoder final : public LayoutDecoder<PcxLayout> {
  public:
    using LayoutDecoder::LayoutDecoder;
    Error decode(RowSink &rows, Progress &progress) override;

  private:
    bool nextLine(std::vector<uint8_t> &line);
    void toDib(const std::vector<uint8_t> &line, uint8_t *dib) const;

    uint8_t runValue_ = 0;
    uint32_t runLeft_ = 0;
};

bool PcxDecoder::nextLine(std::vector<uint8_t> &line) {
    if (!layout_.encoded) return in_.position() + line.size() <= layout_.dataEnd && in_.read(line.data(), line.size());
    size_t filled = 0;
    while (filled < line.size()) {
        if (runLeft_ > 0) {
            size_t n = std::min<size_t>(runLeft_, line.size() - filled);
            std::memset(line.data() + filled, runValue_, n);
            filled += n;
            runLeft_ -= static_cast<uint32_t>(n);
            continue;
        }
        uint8_t byte = 0;
        if (in_.position() >= layout_.dataEnd || !in_.byte(byte)) return false;
        if ((byte & kRunFlag) != kRunFlag) {
            line[filled++] = byte;
            continue;
        }
        runLeft_ = byte & kLongestRun;
        if (in_.position() >= layout_.dataEnd || !in_.byte(runValue_)) return false;
    }
    return true;
}

void PcxDecoder::toDib(const std::vector<uint8_t> &line, uint8_t *dib) const {
    const size_t plane = layout_.bytesPerLine;
    const auto width = static_cast<size_t>(image.width);
    switch (image.depth) {
    case 1: std::memcpy(dib, line.data(), (width + 7) / 8); break;
    case 4:
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t index = 0;
            if (layout_.bits == 1) {
                for (unsigned k = 0; k < layout_.planes; ++k) {
                    index = static_cast<uint8_t>(index | IndexAt(line.data() + k * plane, x, 1) << k);
                }
            } else {
                index = IndexAt(line.data(), x, layout_.bits);
            }
            SetIndexAt(dib, x, 4, index);
        }
        break;
    case 8: std::memcpy(dib, line.data(), width); break;
    default: {
        size_t pixelBytes = image.depth / 8;
        for (size_t x = 0; x < width; ++x) {
            uint8_t *out = dib + pixelBytes * x;
            out[0] = line[2 * plane + x];
            out[1] = line[plane + x];
            out[2] = line[x];
            if (pixelBytes == 4) out[3] = line[3 * plane + x];
        }
    }
    }
}

Error PcxDecoder::decode(RowSink &rows, Progress &progress) {
    if (!in_.seek(kHeaderBytes)) return in_.error();
    std::vector<uint8_t> line(static_cast<size_t>(layout_.planes) * layout_.bytesPerLine);
    std::vector<uint8_t> dib(static_cast<size_t>(DibStride(image.width, image.depth)));
    for (int32_t y = 0; y < image.height; ++y) {
        if (!nextLine(line)) return in_.error() != Error::None ? in_.error() : Error::Corrupt;
        toDib(line, dib.data());
        Error error = rows.put(y, dib.data());
        if (error == Error::None) error = progress.update(static_cast<uint64_t>(y) + 1, image.height);
        if (error != Error::None) return error;
    }
    return Error::None;
}

// One plane's bytes of a scan line, run-length encoded.
void EncodePlane(Writer &out, const uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        while (i + run < count && run < kLongestRun && bytes[i + run] == bytes[i]) ++run;
        if (run > 1 || (bytes[i] & kRunFlag) == kRunFlag) out.byte(static_cast<uint8_t>(kRunFlag | run));
        out.byte(bytes[i]);
        i += run;
    }
}

// A DIB row as the planes of a scan line.
void ToPlanes(const Image &image, const uint8_t *row, uint8_t planes, size_t plane, uint8_t *line) {
    const auto width = static_cast<size_t>(image.width);
    switch (image.depth) {
    case 1: std::memcpy(line, row, (width + 7) / 8); break;
    case 4:
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t index = IndexAt(row, x, 4);
            for (unsigned k = 0; k < planes; ++k) SetIndexAt(line + k * plane, x, 1, (index >> k) & 1);
        }
        break;
    case 8: std::memcpy(line, row, width); break;
    default: {
        size_t pixelBytes = image.depth / 8;
        for (size_t x = 0; x < width; ++x) {
            const uint8_t *in = row + pixelBytes * x;
            line[x] = in[2];
            line[plane + x] = in[1];
            line[2 * plane + x] = in[0];
        }
    }
    }
}

}  // namespace

Error PcxCodec::open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const {
    return OpenSingleImage<PcxDecoder, PcxLayout>(in, page, decoder, ParseHeader);
}

Error PcxCodec::write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const {
    uint8_t bits = image.depth <= 4 ? 1 : 8;
    uint8_t planes = image.depth == 4 ? 4 : image.depth >= 24 ? 3 : 1;
    size_t plane = (static_cast<size_t>(image.width) * bits + 7) / 8;
    plane += plane % 2;  // scan lines of even length, as readers expect
    if (image.width > 65536 || image.height > 65536 || plane > 0xFFFF) return Error::BadDepth;

    uint8_t h[kHeaderBytes] = {0x0A, kVgaVersion, 1, bits};
    PutLe16(h + 8, static_cast<uint32_t>(image.width - 1));
    PutLe16(h + 10, static_cast<uint32_t>(image.height - 1));
    PutLe16(h + 12, std::min<uint32_t>(image.xDpi, 0xFFFF));
    PutLe16(h + 14, std::min<uint32_t>(image.yDpi, 0xFFFF));
    if (image.depth <= 4) {
        for (size_t i = 0; i < image.palette.size(); ++i) {
            uint8_t *rgb = h + kHeaderPaletteAt + 3 * i;
            rgb[0] = image.palette[i].rgbRed, rgb[1] = image.palette[i].rgbGreen, rgb[2] = image.palette[i].rgbBlue;
        }
    }
    h[65] = planes;
    PutLe16(h + 66, static_cast<uint32_t>(plane));
    PutLe16(h + 68, image.depth == 8 && IsGreyRamp(image.palette) ? 2 : 1);
    out.write(h, sizeof h);

    std::vector<uint8_t> row(static_cast<size_t>(DibStride(image.width, image.depth)));
    std::vector<uint8_t> line(plane * planes);
    for (int32_t y = 0; y < image.height; ++y) {
        Error error = rows.get(y, row.data());
        if (error != Error::None) return error;
        std::fill(line.begin(), line.end(), 0);
        ToPlanes(image, row.data(), planes, plane, line.data());
        for (unsigned k = 0; k < planes; ++k) EncodePlane(out, line.data() + k * plane, plane);
        if ((error = progress.update(static_cast<uint64_t>(y) + 1, image.height)) != Error::None) return error;
    }
    if (image.depth == 8) {
        out.byte(kVgaPaletteMarker);
        for (const RGBQUAD &colour : image.palette) {
            uint8_t rgb[3] = {colour.rgbRed, colour.rgbGreen, colour.rgbBlue};
            out.write(rgb, sizeof rgb);
        }
    }
    return out.error();
}

}  // namespace vyk
