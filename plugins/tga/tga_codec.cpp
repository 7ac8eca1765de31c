// TGA files in and out.  TGA has no signature, and every plug-in's header reader is
// asked about files of other formats while the library probes, so the header is
// held to everything the format allows (types, map entry sizes, depths, reserved
// bits) and to the file's size before a file counts as TGA.  RLE packets may run on
// into the next row, as TGA 1.0 allows.
#include "tga/tga_codec.h"

#include <cstring>
#include <vector>

namespace vyk {

namespace {

constexpr size_t kHeaderBytes = 18;
constexpr uint8_t kColourMapped = 1;
constexpr uint8_t kTrueColour = 2;
constexpr uint8_t kGrey = 3;
constexpr uint8_t kRleFlag = 8;
constexpr uint8_t kAlphaBitsMask = 0x0F;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kTopOrigin = 0x20;
constexpr uint8_t kReservedBits = 0xC0;
constexpr uint8_t kRunPacket = 0x80;
constexpr size_t kLongestPacket = 128;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";

struct TgaLayout {
    size_t pixelBytes = 0;
    uint8_t pixelBits = 0;
    bool rle = false;
    bool topDown = false;
    bool rightToLeft = false;
    bool greyAlpha = false;  // 16-bit grey pixels: grey, then alpha
    uint64_t pixelOffset = 0;
};

// One pixel (or map entry) of 15, 16, 24 or 32 bits as blue, green, red, alpha.
RGBQUAD ColourOf(const uint8_t *p, uint8_t bits, bool withAlpha) {
    switch (bits) {
    case 15:
    case 16: return Masks555().decode(Le16(p));
    case 24: return RGBQUAD{p[0], p[1], p[2], 255};
    default: return RGBQUAD{p[0], p[1], p[2], withAlpha ? p[3] : uint8_t{255}};
    }
}

bool IsColourBits(uint8_t bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// NotRecognised unless the pixel depth is one the image type allows; Unsupported for
// the allowed ones not read here (16-bit indices).
Error CheckPixelBits(uint8_t type, uint8_t bits) {
    if (type == kTrueColour) return IsColourBits(bits) ? Error::None : Error::NotRecognised;
    if (bits == 8 || (type == kGrey && bits == 16)) return Error::None;
    return bits == 16 ? Error::Unsupported : Error::NotRecognised;
}

Error ReadColourMap(Reader &in, uint16_t first, uint16_t length, uint8_t bits, bool withAlpha, Image &image) {
    image.palette.assign(256, RGBQUAD{0, 0, 0, 255});
    size_t entryBytes = (bits + 7u) / 8;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t entry[4];
        if (!in.read(entry, entryBytes)) return in.error();
        if (first + i < 256) image.palette[first + i] = ColourOf(entry, bits, withAlpha);
    }
    return Error::None;
}

Error ParseHeader(Reader &in, TgaLayout &layout, Image &image) {
    uint8_t h[kHeaderBytes];
    if (!in.read(h, sizeof h)) return Error::NotRecognised;
    uint8_t idLength = h[0], mapType = h[1], type = static_cast<uint8_t>(h[2] & ~kRleFlag);
    uint16_t mapFirst = Le16(h + 3), mapLength = Le16(h + 5);
    uint8_t mapBits = h[7], descriptor = h[17];
    layout.pixelBits = h[16];
    layout.rle = (h[2] & kRleFlag) != 0;
    image.width = Le16(h + 12);
    image.height = Le16(h + 14);
    // Before the data's length is judged, which refuses a cut bomb only as damaged.
    if (Error error = CheckLimits(image.width, image.height, 0); error != Error::None) return error;
    uint8_t alphaBits = descriptor & kAlphaBitsMask;

    if (mapType > 1 || (type != kColourMapped && type != kTrueColour && type != kGrey)) return Error::NotRecognised;
    if ((descriptor & kReservedBits) != 0 || alphaBits > 8) return Error::NotRecognised;
    if ((mapType == 1 && !IsColourBits(mapBits)) || (type == kColourMapped && (mapType != 1 || mapLength == 0))) {
        return Error::NotRecognised;
    }
    if (image.width == 0 || image.height == 0) return Error::NotRecognised;
    Error error = CheckPixelBits(type, layout.pixelBits);
    if (error != Error::None) return error;

    layout.pixelBytes = (layout.pixelBits + 7u) / 8;
    layout.topDown = (descriptor & kTopOrigin) != 0;
    layout.rightToLeft = (descriptor & kRightToLeft) != 0;
    uint64_t mapBytes = mapType == 1 ? static_cast<uint64_t>(mapLength) * ((mapBits + 7u) / 8) : 0;
    layout.pixelOffset = kHeaderBytes + idLength + mapBytes;
    if (layout.pixelOffset > in.size()) return Error::Corrupt;
    // The least room the pixels can take: all of them raw, or in the longest packets.
    uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
    uint64_t least = layout.rle ? (pixels + kLongestPacket - 1) / kLongestPacket * (1 + layout.pixelBytes)
                                : pixels * layout.pixelBytes;
    if (in.size() - layout.pixelOffset < least) return Error::Corrupt;

    if (type == kColourMapped) {
        if (!in.skip(idLength)) return in.error();
        error = ReadColourMap(in, mapFirst, mapLength, mapBits, alphaBits > 0, image);
        if (error != Error::None) return error;
        image.depth = 8;
    } else if (type == kGrey && layout.pixelBits == 16) {
        // The second byte of a 16-bit grey pixel is its alpha, whatever the alpha bits
        // say (Pillow reads and writes it so).
        layout.greyAlpha = true;
        image.alpha = true;
        image.depth = 32;
    } else if (type == kGrey) {
        image.palette = GreyPalette(8);
        image.depth = 8;
    } else {
        image.alpha = layout.pixelBits == 32 && alphaBits > 0;
        image.depth = image.alpha ? 32 : 24;
    }
    return Error::None;
}

class TgaDecoder final : public LayoutDecoder<TgaLayout> {
  public:
    using LayoutDecoder::LayoutDecoder;
    Error decode(RowSink &rows, Progress &progress) override;

  private:
    bool readPackedRow(uint8_t *row);
    void toDib(const uint8_t *row, uint8_t *dib) const;

    size_t packetLeft_ = 0;
    bool packetIsRun_ = false;
    uint8_t runPixel_[4] = {};
};

bool TgaDecoder::readPackedRow(uint8_t *row) {
    const size_t bytes = layout_.pixelBytes;
    for (int32_t x = 0; x < image.width; ++x) {
        if (packetLeft_ == 0) {
            uint8_t packet = 0;
            if (!in_.byte(packet)) return false;
            packetLeft_ = (packet & (kRunPacket - 1)) + 1u;
            packetIsRun_ = (packet & kRunPacket) != 0;
            if (packetIsRun_ && !in_.read(runPixel_, bytes)) return false;
        }
        uint8_t *out = row + bytes * static_cast<size_t>(x);
        if (packetIsRun_) {
            std::memcpy(out, runPixel_, bytes);
        } else if (!in_.read(out, bytes)) {
            return false;
        }
        --packetLeft_;
    }
    return true;
}

void TgaDecoder::toDib(const uint8_t *row, uint8_t *dib) const {
    const size_t inBytes = layout_.pixelBytes;
    const size_t outBytes = image.depth / 8;
    for (int32_t x = 0; x < image.width; ++x) {
        int32_t from = layout_.rightToLeft ? image.width - 1 - x : x;
        const uint8_t *in = row + inBytes * static_cast<size_t>(from);
        uint8_t *out = dib + outBytes * static_cast<size_t>(x);
        if (layout_.greyAlpha) {
            out[0] = out[1] = out[2] = in[0];
            out[3] = in[1];
        } else if (inBytes == 2) {
            RGBQUAD pixel = ColourOf(in, layout_.pixelBits, false);
            std::memcpy(out, &pixel, outBytes);
        } else {
            std::memcpy(out, in, outBytes);
        }
    }
}

Error TgaDecoder::decode(RowSink &rows, Progress &progress) {
    if (!in_.seek(layout_.pixelOffset)) return in_.error();
    std::vector<uint8_t> row(layout_.pixelBytes * static_cast<size_t>(image.width));
    std::vector<uint8_t> dib(static_cast<size_t>(DibStride(image.width, image.depth)));
    for (int32_t i = 0; i < image.height; ++i) {
        bool read = layout_.rle ? readPackedRow(row.data()) : in_.read(row.data(), row.size());
        if (!read) return in_.error();
        toDib(row.data(), dib.data());
        Error error = rows.put(layout_.topDown ? i : image.height - 1 - i, dib.data());
        if (error == Error::None) error = progress.update(static_cast<uint64_t>(i) + 1, image.height);
        if (error != Error::None) return error;
    }
    return Error::None;
}

// One row of `count` pixels of `bytes` bytes as run and raw packets (none crossing
// into the next row, as TGA 2.0 asks).
void EncodeRow(Writer &out, const uint8_t *pixels, size_t count, size_t bytes) {
    auto same = [&](size_t a, size_t b) { return std::memcmp(pixels + a * bytes, pixels + b * bytes, bytes) == 0; };
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        while (i + run < count && run < kLongestPacket && same(i, i + run)) ++run;
        if (run > 1) {
            out.byte(static_cast<uint8_t>(kRunPacket | (run - 1)));
            out.write(pixels + i * bytes, bytes);
            i += run;
            continue;
        }
        size_t raw = 1;
        while (i + raw < count && raw < kLongestPacket && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) ++raw;
        out.byte(static_cast<uint8_t>(raw - 1));
        out.write(pixels + i * bytes, raw * bytes);
        i += raw;
    }
}

}  // namespace

Error TgaCodec::open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const {
    return OpenSingleImage<TgaDecoder, TgaLayout>(in, page, decoder, ParseHeader);
}

int32_t TgaCodec::setSaveOption(int32_t option) {
    if (option != 0 && option != 1) return 0;
    rle_ = option == 1;
    return 1;
}

Error TgaCodec::write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const {
    if (image.width > 0xFFFF || image.height > 0xFFFF) return Error::BadDepth;
    bool grey = image.depth == 8 && IsGreyRamp(image.palette);
    bool mapped = image.depth == 8 && !grey;
    uint8_t type = grey ? kGrey : mapped ? kColourMapped : kTrueColour;
    uint8_t h[kHeaderBytes] = {0, mapped ? uint8_t{1} : uint8_t{0}, static_cast<uint8_t>(type | (rle_ ? kRleFlag : 0))};
    if (mapped) {
        PutLe16(h + 5, 256);
        h[7] = 24;
    }
    PutLe16(h + 12, static_cast<uint32_t>(image.width));
    PutLe16(h + 14, static_cast<uint32_t>(image.height));
    h[16] = static_cast<uint8_t>(image.depth);
    h[17] = image.depth == 32 ? 8 : 0;  // alpha bits; bottom-left origin
    out.write(h, sizeof h);
    if (mapped) {
        for (const RGBQUAD &colour : image.palette) out.write(&colour, 3);
    }

    const size_t bytes = image.depth / 8;
    std::vector<uint8_t> row(static_cast<size_t>(DibStride(image.width, image.depth)));
    for (int32_t i = 0; i < image.height; ++i) {
        Error error = rows.get(image.height - 1 - i, row.data());
        if (error != Error::None) return error;
        if (rle_) {
            EncodeRow(out, row.data(), static_cast<size_t>(image.width), bytes);
        } else {
            out.write(row.data(), bytes * static_cast<size_t>(image.width));
        }
        if ((error = progress.update(static_cast<uint64_t>(i) + 1, image.height)) != Error::None) return error;
    }
    uint8_t footer[8] = {};  // no extension area, no developer directory
    out.write(footer, sizeof footer);
    out.write(kFooterSignature, sizeof kFooterSignature);
    return out.error();
}

}  // namespace vyk
