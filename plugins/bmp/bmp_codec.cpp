// BMP files in and out.  Every offset and count of the header is checked against the
// file's size before it is used; RLE runs and deltas that leave the image are
// clipped, and RLE data that ends before its end-of-bitmap marker is a truncated file.
#include "bmp/bmp_codec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "davora_dib.h"

namespace vyk {

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionRle4 = 2;
constexpr uint32_t kCompressionBitfields = 3;
constexpr uint32_t kCompressionAlphaBitfields = 6;

// How the file's pixels become DIB rows.
enum class PixelForm {
    Copy,    // the file's rows are DIB rows already
    Widen2,  // 2-bit indices into 4-bit rows
    Masks,   // 16- or 32-bit words unpacked through masks into 24 or 32 bits
    Rle8,
    Rle4,
};

struct BmpLayout {
    int32_t width = 0;
    int32_t height = 0;  // rows, positive
    bool topDown = false;
    uint16_t bits = 0;   // of the file's pixels
    uint64_t pixelOffset = 0;
    PixelForm form = PixelForm::Copy;
    uint32_t masks[4] = {};  // red, green, blue, alpha
};

bool IsWindowsHeaderSize(uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool BitsFitCompression(uint16_t bits, uint32_t compression) {
    switch (compression) {
    case kCompressionRgb:
        return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case kCompressionRle8: return bits == 8;
    case kCompressionRle4: return bits == 4;
    case kCompressionBitfields:
    case kCompressionAlphaBitfields: return bits == 16 || bits == 24 || bits == 32;
    default: return false;
    }
}

// The colour table's entries: the count the header gives (0: 2^bits), never more than
// the depth allows.
uint32_t ColourCount(uint16_t bits, uint32_t colourCount) {
    uint32_t most = 1u << bits;
    return colourCount == 0 || colourCount > most ? most : colourCount;
}

// The palette from the reader's position: `count` entries, as many as fit before the
// pixels, or before the file's end where the pixels start inside the header.
Error ReadColours(Reader &in, const BmpLayout &layout, uint32_t count, bool core, std::vector<RGBQUAD> &out) {
    uint32_t entryBytes = core ? 3 : 4;
    uint64_t end = layout.pixelOffset > in.position() ? layout.pixelOffset : in.size();
    uint64_t room = (end - std::min(end, in.position())) / entryBytes;
    if (count > room) count = static_cast<uint32_t>(room);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[4];
        if (!in.read(entry, entryBytes)) return in.error();
        out.push_back(RGBQUAD{entry[0], entry[1], entry[2], 255});
    }
    return Error::None;
}

// Whether every pixel of a 32-bit file without masks has 0 in its fourth byte.  GDI
// writes them so (GetDIBits, screen grabs: BI_RGB keeps no alpha), and such a file
// holds a 24-bit image; a file with any other fourth byte carries alpha there.
Error FourthBytesAllZero(Reader &in, const BmpLayout &layout, bool &allZero) {
    allZero = true;
    int64_t stride = DibStride(layout.width, 32);
    if (stride > kMaxPixelBytes) return Error::NoMemory;
    if (!in.seek(layout.pixelOffset)) return in.error();
    std::vector<uint8_t> row(static_cast<size_t>(stride));
    for (int32_t y = 0; y < layout.height && allZero; ++y) {
        if (!in.read(row.data(), row.size())) return in.error();
        for (size_t x = 3; x < row.size() && allZero; x += 4) allZero = row[x] == 0;
    }
    return Error::None;
}

// The form of a 16-, 24- or 32-bit file with these masks, and the DIB depth it becomes.
void ChooseWordForm(BmpLayout &layout, Image &image, bool bitfields) {
    uint32_t *m = layout.masks;
    bool dibLayout = false;
    if (layout.bits == 16) {
        if (!bitfields) {
            m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F, m[3] = 0;
        }
        dibLayout = m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F && m[3] == 0;
    } else if (layout.bits == 24) {
        dibLayout = m[0] == 0x00FF0000 && m[1] == 0x0000FF00 && m[2] == 0x000000FF && m[3] == 0;
    } else {
        // Without alpha the image is 24-bit (its smallest exact depth): only blue, green,
        // red and alpha in DIB order are the DIB's own 32-bit pixels.
        dibLayout = m[0] == 0x00FF0000 && m[1] == 0x0000FF00 && m[2] == 0x000000FF && m[3] == 0xFF000000;
    }
    if (dibLayout) {
        layout.form = PixelForm::Copy;
        image.depth = layout.bits;
        image.alpha = m[3] != 0;
        return;
    }
    layout.form = PixelForm::Masks;
    image.depth = m[3] != 0 ? 32 : 24;
    image.alpha = m[3] != 0;
}

uint32_t DpiOf(int32_t pelsPerMetre) { return pelsPerMetre > 0 ? davora::DotsPerInch(pelsPerMetre) : 0; }

Error ParseHeader(Reader &in, BmpLayout &layout, Image &image) {
    uint8_t file[kFileHeaderBytes];
    uint8_t info[124] = {};
    if (!in.read(file, sizeof file) || !in.read(info, 4)) return Error::NotRecognised;
    if (file[0] != 'B' || file[1] != 'M') return Error::NotRecognised;
    uint32_t headerSize = Le32(info);
    bool core = headerSize == 12;
    bool os2 = headerSize >= 16 && headerSize <= 64 && !IsWindowsHeaderSize(headerSize);
    if (!core && !os2 && !IsWindowsHeaderSize(headerSize)) return Error::Unsupported;
    if (!in.read(info + 4, headerSize - 4)) return in.error();

    uint32_t compression = kCompressionRgb;
    uint32_t colourCount = 0;
    if (core) {
        layout.width = Le16(info + 4);
        layout.height = Le16(info + 6);
        layout.bits = Le16(info + 10);
    } else {
        layout.width = static_cast<int32_t>(Le32(info + 4));
        layout.height = static_cast<int32_t>(Le32(info + 8));
        layout.bits = Le16(info + 14);
        compression = Le32(info + 16);
        image.xDpi = DpiOf(static_cast<int32_t>(Le32(info + 24)));
        image.yDpi = DpiOf(static_cast<int32_t>(Le32(info + 28)));
        colourCount = Le32(info + 32);
    }
    // OS/2 2.x gives 3 and 4 to Huffman 1D and RLE24, which are not read here.
    if (os2 && compression > kCompressionRle4) return Error::Unsupported;
    if (!BitsFitCompression(layout.bits, compression)) return Error::Unsupported;
    if (layout.width < 1 || layout.height == 0 || layout.height == INT32_MIN) return Error::Corrupt;
    layout.topDown = layout.height < 0;
    if (layout.topDown) layout.height = -layout.height;
    // Before the data's length is judged, which refuses a cut bomb only as damaged.
    if (Error error = CheckLimits(layout.width, layout.height, 0); error != Error::None) return error;
    bool rle = compression == kCompressionRle8 || compression == kCompressionRle4;
    if (rle && layout.topDown) return Error::Unsupported;

    bool bitfields = compression == kCompressionBitfields || compression == kCompressionAlphaBitfields;
    if (bitfields && headerSize >= 52) {
        for (int i = 0; i < 3; ++i) layout.masks[i] = Le32(info + 40 + 4 * i);
        if (headerSize >= 56) layout.masks[3] = Le32(info + 52);
    } else if (bitfields) {
        uint8_t masks[16];
        int count = compression == kCompressionAlphaBitfields ? 4 : 3;
        if (!in.read(masks, 4 * static_cast<size_t>(count))) return in.error();
        for (int i = 0; i < count; ++i) layout.masks[i] = Le32(masks + 4 * i);
    }

    // The pixels start where bfOffBits says, after a gap or inside a header larger than
    // the fields a writer filled in, as other readers take it; 0, which some writers
    // leave, puts them after the header and colour table (Pillow reads it so), and an
    // offset inside the 14 bytes of the file header is a damaged file.
    uint32_t colours = layout.bits <= 8 ? ColourCount(layout.bits, colourCount) : 0;
    uint32_t offBits = Le32(file + 10);
    if (offBits != 0 && offBits < kFileHeaderBytes) return Error::Corrupt;
    layout.pixelOffset = offBits != 0 ? offBits : in.position() + uint64_t{colours} * (core ? 3 : 4);
    if (layout.pixelOffset > in.size()) return Error::Corrupt;
    uint64_t dataBytes = in.size() - layout.pixelOffset;
    auto fileStride = static_cast<uint64_t>(DibStride(layout.width, layout.bits));
    if (rle ? dataBytes < 2 : static_cast<uint64_t>(layout.height) > dataBytes / fileStride) return Error::Corrupt;

    if (layout.bits <= 8) {
        std::vector<RGBQUAD> table;
        Error error = ReadColours(in, layout, colours, core, table);
        if (error != Error::None) return error;
        image.depth = layout.bits == 2 ? 4 : layout.bits;
        image.palette = PaddedPalette(image.depth, table);
        layout.form = compression == kCompressionRle8   ? PixelForm::Rle8
                      : compression == kCompressionRle4 ? PixelForm::Rle4
                      : layout.bits == 2                ? PixelForm::Widen2
                                                        : PixelForm::Copy;
    } else if (layout.bits == 24 && !bitfields) {
        image.depth = 24;
    } else {
        if (layout.bits == 32 && !bitfields) {
            bool opaque = true;
            Error error = FourthBytesAllZero(in, layout, opaque);
            if (error != Error::None) return error;
            uint32_t defaults[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, opaque ? 0 : 0xFF000000};
            std::copy(defaults, defaults + 4, layout.masks);
            bitfields = true;
        }
        ChooseWordForm(layout, image, bitfields);
    }
    image.width = layout.width;
    image.height = layout.height;
    return Error::None;
}

class BmpDecoder final : public LayoutDecoder<BmpLayout> {
  public:
    using LayoutDecoder::LayoutDecoder;
    Error decode(RowSink &rows, Progress &progress) override;

  private:
    Error decodeRows(RowSink &rows, Progress &progress);
    Error decodeRle(RowSink &rows, Progress &progress);
    void unpack(const uint8_t *fileRow, uint8_t *dibRow) const;
};

Error BmpDecoder::decode(RowSink &rows, Progress &progress) {
    if (!in_.seek(layout_.pixelOffset)) return in_.error();
    bool rle = layout_.form == PixelForm::Rle8 || layout_.form == PixelForm::Rle4;
    return rle ? decodeRle(rows, progress) : decodeRows(rows, progress);
}

void BmpDecoder::unpack(const uint8_t *fileRow, uint8_t *dibRow) const {
    if (layout_.form == PixelForm::Widen2) {
        for (int32_t x = 0; x < image.width; ++x) SetIndexAt(dibRow, x, 4, IndexAt(fileRow, x, 2));
        return;
    }
    PixelMasks masks(layout_.masks[0], layout_.masks[1], layout_.masks[2], layout_.masks[3]);
    size_t pixelBytes = image.depth / 8;
    for (int32_t x = 0; x < image.width; ++x) {
        auto at = static_cast<size_t>(x);
        const uint8_t *p = fileRow + layout_.bits / 8 * at;
        uint32_t word = layout_.bits == 16 ? Le16(p) : layout_.bits == 24 ? (Le16(p) | uint32_t{p[2]} << 16) : Le32(p);
        RGBQUAD pixel = masks.decode(word);
        std::memcpy(dibRow + pixelBytes * static_cast<size_t>(x), &pixel, pixelBytes);
    }
}

Error BmpDecoder::decodeRows(RowSink &rows, Progress &progress) {
    // A file's row may be wider than its DIB row (32-bit pixels without alpha become 24).
    int64_t fileStride = DibStride(layout_.width, layout_.bits);
    if (fileStride > kMaxPixelBytes) return Error::NoMemory;
    std::vector<uint8_t> fileRow(static_cast<size_t>(fileStride));
    std::vector<uint8_t> dibRow(static_cast<size_t>(DibStride(image.width, image.depth)));
    for (int32_t i = 0; i < image.height; ++i) {
        if (!in_.read(fileRow.data(), fileRow.size())) return in_.error();
        const uint8_t *row = fileRow.data();
        if (layout_.form != PixelForm::Copy) {
            unpack(fileRow.data(), dibRow.data());
            row = dibRow.data();
        }
        Error error = rows.put(layout_.topDown ? i : image.height - 1 - i, row);
        if (error == Error::None) error = progress.update(static_cast<uint64_t>(i) + 1, image.height);
        if (error != Error::None) return error;
    }
    return Error::None;
}

// RLE8 and RLE4.  Runs, line ends and deltas only ever move on (right, or up a row),
// so each row is finished when the position leaves it; pixels no run reaches stay 0.
Error BmpDecoder::decodeRle(RowSink &rows, Progress &progress) {
    bool rle4 = layout_.form == PixelForm::Rle4;
    std::vector<uint8_t> row(static_cast<size_t>(DibStride(image.width, image.depth)));
    int64_t x = 0;
    int32_t y = 0;  // from the bottom
    auto finishRowsBelow = [&](int64_t to) {
        for (; y < to && y < image.height; ++y) {
            Error error = rows.put(image.height - 1 - y, row.data());
            if (error == Error::None) error = progress.update(static_cast<uint64_t>(y) + 1, image.height);
            if (error != Error::None) return error;
            std::fill(row.begin(), row.end(), 0);
        }
        return Error::None;
    };
    auto put = [&](uint8_t index) {
        if (x < image.width) SetIndexAt(row.data(), static_cast<int32_t>(x), image.depth, index);
        ++x;
    };
    auto nibbleOrByte = [&](uint8_t byte, int i) {
        return rle4 ? static_cast<uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 15) : byte;
    };
    uint8_t literal[256];
    Error error = Error::None;
    while (y < image.height && error == Error::None) {
        uint8_t count = 0;
        uint8_t value = 0;
        if (!in_.byte(count) || !in_.byte(value)) return in_.error();
        if (count > 0) {
            for (int i = 0; i < count; ++i) put(nibbleOrByte(value, i));
        } else if (value == 0) {  // end of line
            error = finishRowsBelow(static_cast<int64_t>(y) + 1);
            x = 0;
        } else if (value == 1) {  // end of bitmap
            error = finishRowsBelow(image.height);
        } else if (value == 2) {  // delta: right and up
            uint8_t dx = 0;
            uint8_t dy = 0;
            if (!in_.byte(dx) || !in_.byte(dy)) return in_.error();
            error = finishRowsBelow(static_cast<int64_t>(y) + dy);
            x += dx;
        } else {  // a literal run of `value` pixels, padded to a 16-bit boundary
            size_t bytes = rle4 ? (value + 1u) / 2 : value;
            if (!in_.read(literal, bytes + bytes % 2)) return in_.error();
            for (int i = 0; i < value; ++i) put(nibbleOrByte(literal[rle4 ? i / 2 : i], i));
        }
    }
    return error;
}

}  // namespace

Error BmpCodec::open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const {
    return OpenSingleImage<BmpDecoder, BmpLayout>(in, page, decoder, ParseHeader);
}

Error BmpCodec::write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const {
    auto stride = static_cast<size_t>(DibStride(image.width, image.depth));
    auto colours = static_cast<uint32_t>(image.palette.size());
    uint32_t pixelOffset = kFileHeaderBytes + kInfoHeaderBytes + 4 * colours;
    uint64_t fileSize = pixelOffset + static_cast<uint64_t>(stride) * static_cast<uint64_t>(image.height);
    if (fileSize > UINT32_MAX) return Error::BadDepth;

    uint8_t header[kFileHeaderBytes + kInfoHeaderBytes] = {'B', 'M'};
    PutLe32(header + 2, static_cast<uint32_t>(fileSize));
    PutLe32(header + 10, pixelOffset);
    uint8_t *info = header + kFileHeaderBytes;
    PutLe32(info, kInfoHeaderBytes);
    PutLe32(info + 4, static_cast<uint32_t>(image.width));
    PutLe32(info + 8, static_cast<uint32_t>(image.height));
    PutLe16(info + 12, 1);
    PutLe16(info + 14, image.depth);
    PutLe32(info + 20, static_cast<uint32_t>(fileSize - pixelOffset));
    PutLe32(info + 24, static_cast<uint32_t>(davora::PelsPerMetre(image.xDpi, image.depth)));
    PutLe32(info + 28, static_cast<uint32_t>(davora::PelsPerMetre(image.yDpi, image.depth)));
    PutLe32(info + 32, colours);
    out.write(header, sizeof header);
    for (const RGBQUAD &colour : image.palette) {
        uint8_t entry[4] = {colour.rgbBlue, colour.rgbGreen, colour.rgbRed, 0};
        out.write(entry, sizeof entry);
    }

    std::vector<uint8_t> row(stride);
    auto used = static_cast<size_t>(PackedRowBytes(image.width, image.depth));
    for (int32_t i = 0; i < image.height; ++i) {
        Error error = rows.get(image.height - 1 - i, row.data());
        if (error != Error::None) return error;
        std::memset(row.data() + used, 0, stride - used);
        if (!out.write(row.data(), row.size())) return out.error();
        if ((error = progress.update(static_cast<uint64_t>(i) + 1, image.height)) != Error::None) return error;
    }
    return out.error();
}

}  // namespace vyk
