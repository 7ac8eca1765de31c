// PICT files in and out.  A picture is a stream of QuickDraw opcodes; the reader walks
// it opcode by opcode, skipping each by the length its opcode gives (the fixed lengths,
// the counted data, regions and polygons by their size words, reserved opcodes by the
// rules their ranges have), until the first raster opcode, which it then parses down to
// its pixel rows.  Every step consumes at least the opcode itself, and every length is
// checked against what is left of the file, so no walk can spin or read past the end.
#include "pct/pct_codec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/packbits.h"

namespace vyk {

namespace {

constexpr uint64_t kMacHeaderBytes = 512;  // a Mac file's, before the picture
constexpr uint64_t kPictureHeadBytes = 10;  // picSize and picFrame
constexpr uint16_t kPixMapFlag = 0x8000;
constexpr uint16_t kRowBytesMask = 0x3FFF;  // the top two bits of rowBytes are flags
constexpr uint16_t kPlainRowsBelow = 8;     // rows of fewer bytes are stored unpacked
constexpr uint16_t kOneByteCountsUpTo = 250;
constexpr uint16_t kHeaderOp = 0x0C00;
constexpr uint16_t kExtendedHeader = 0xFFFE;
constexpr uint16_t kEndOfPicture = 0x00FF;
constexpr uint32_t kPixMapTailBytes = 36;  // a PixMap after rowBytes and bounds
constexpr uint32_t kSmallestRegion = 10;   // a region's or polygon's size word and rectangle
constexpr uint32_t kFixedOne = 0x10000;
constexpr RGBQUAD kWhite = {255, 255, 255, 255};
constexpr RGBQUAD kBlack = {0, 0, 0, 255};

uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t *p) { return static_cast<uint32_t>(Be16(p)) << 16 | Be16(p + 2); }

struct Rect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool empty() const { return width() <= 0 || height() <= 0; }
};

Rect RectAt(const uint8_t *p) {
    auto at = [p](int i) { return static_cast<int32_t>(static_cast<int16_t>(Be16(p + 2 * i))); };
    return Rect{at(0), at(1), at(2), at(3)};
}

// The failure of a read the Reader refused: its own error, or a file cut short.
Error Failed(const Reader &in) { return in.error() != Error::None ? in.error() : Error::Corrupt; }

bool ReadBe16(Reader &in, uint16_t &value) {
    uint8_t bytes[2];
    if (!in.read(bytes, sizeof bytes)) return false;
    value = Be16(bytes);
    return true;
}

bool ReadRect(Reader &in, Rect &rect) {
    uint8_t bytes[8];
    if (!in.read(bytes, sizeof bytes)) return false;
    rect = RectAt(bytes);
    return true;
}

// --- The opcodes before the raster --------------------------------------------------

// What follows an opcode.
enum class Data {
    Fixed,     // `bytes` bytes
    Counted,   // `bytes` bytes, then a length of `lengthBytes` bytes and that many bytes
    Sized,     // a region or a polygon, whose first word is its size, the word included
    PixPat,    // a pixel pattern
    Raster,    // the pixels this reader delivers
    End,       // OpEndPic
    QuickTime  // compressed or uncompressed QuickTime data
};

struct OpcodeData {
    Data kind;
    uint32_t bytes = 0;
    uint32_t lengthBytes = 0;
};

constexpr OpcodeData Fixed(uint32_t bytes) { return {Data::Fixed, bytes, 0}; }
constexpr OpcodeData Counted(uint32_t before, uint32_t lengthBytes) { return {Data::Counted, before, lengthBytes}; }

// The opcodes 0x00 to 0x2F: state, patterns, colours, lines and text.
constexpr OpcodeData kFirstOpcodes[0x30] = {
    Fixed(0), {Data::Sized}, Fixed(8), Fixed(2), Fixed(1), Fixed(2), Fixed(4), Fixed(4),                // 00-07
    Fixed(2), Fixed(8), Fixed(8), Fixed(4), Fixed(4), Fixed(2), Fixed(4), Fixed(4),                     // 08-0F
    Fixed(8), Fixed(2), {Data::PixPat}, {Data::PixPat}, {Data::PixPat}, Fixed(2), Fixed(2), Fixed(0),   // 10-17
    Fixed(0), Fixed(0), Fixed(6), Fixed(6), Fixed(0), Fixed(6), Fixed(0), Fixed(6),                     // 18-1F
    Fixed(8), Fixed(4), Fixed(6), Fixed(2), Counted(0, 2), Counted(0, 2), Counted(0, 2), Counted(0, 2), // 20-27
    Counted(4, 1), Counted(1, 1), Counted(1, 1), Counted(2, 1), Counted(0, 2), Counted(0, 2),           // 28-2D
    Counted(0, 2), Counted(0, 2),                                                                       // 2E-2F
};

// What follows `opcode` in a picture of version 2 (version 1's one-byte opcodes are the
// same below 0x100, but for the version opcode's single byte).
OpcodeData DataOf(uint16_t opcode, bool version2) {
    if (opcode == 0x0011) return Fixed(version2 ? 2 : 1);
    if (opcode < 0x30) return kFirstOpcodes[opcode];
    if (opcode < 0x90) {
        // Rectangles, rounded rectangles, ovals, arcs, polygons, regions: eight
        // opcodes with their shape, then eight "same" ones without (reserved alike).
        bool same = (opcode & 0x08) != 0;
        switch (opcode >> 4) {
        case 0x6: return Fixed(same ? 4 : 12);
        case 0x7:
        case 0x8: return same ? Fixed(0) : OpcodeData{Data::Sized};
        default: return Fixed(same ? 0 : 8);
        }
    }
    if (opcode < 0xA0) {
        bool raster = opcode <= 0x91 || (opcode >= 0x98 && opcode <= 0x9B);
        return raster ? OpcodeData{Data::Raster} : Counted(0, 2);
    }
    if (opcode == 0xA0) return Fixed(2);        // ShortComment
    if (opcode == 0xA1) return Counted(2, 2);   // LongComment
    if (opcode < 0xB0) return Counted(0, 2);
    if (opcode < 0xD0) return Fixed(0);
    if (opcode < 0xFF) return Counted(0, 4);
    if (opcode == kEndOfPicture) return {Data::End};
    if (opcode == 0x02FF) return Fixed(2);      // Version
    if (opcode < 0x8000) return Fixed(2u * (opcode >> 8));  // HeaderOp (0x0C00) among them
    if (opcode < 0x8100) return Fixed(0);
    if (opcode == 0x8200 || opcode == 0x8201) return {Data::QuickTime};
    return Counted(0, 4);
}

Error SkipCounted(Reader &in, const OpcodeData &data) {
    uint8_t length[4] = {};
    if (!in.skip(data.bytes) || !in.read(length, data.lengthBytes)) return Failed(in);
    uint32_t count = data.lengthBytes == 1 ? length[0] : data.lengthBytes == 2 ? Be16(length) : Be32(length);
    return in.skip(count) ? Error::None : Failed(in);
}

Error SkipSized(Reader &in) {
    uint16_t size = 0;
    if (!ReadBe16(in, size)) return Failed(in);
    if (size < kSmallestRegion) return Error::Corrupt;
    return in.skip(size - 2u) ? Error::None : Failed(in);
}

// The bytes of an unpacked row of `width` pixels of `bits` bits.
uint64_t RowBytesFor(int64_t width, uint16_t bits) { return (static_cast<uint64_t>(width) * bits + 7) / 8; }

// The fields of a BitMap or PixMap this reader uses (the baseAddr, where there is
// one, already passed).
struct PixMap {
    uint16_t rowBytes = 0;
    bool pixMap = false;  // else a BitMap: 1 bit, 0 white and 1 black
    Rect bounds;
    uint16_t packType = 0;
    uint32_t hRes = 0, vRes = 0;  // 16.16 fixed point
    uint16_t pixelSize = 1;
    uint16_t cmpCount = 1;
};

Error ReadPixMap(Reader &in, PixMap &map) {
    uint16_t rowBytes = 0;
    if (!ReadBe16(in, rowBytes) || !ReadRect(in, map.bounds)) return Failed(in);
    map.pixMap = (rowBytes & kPixMapFlag) != 0;
    map.rowBytes = rowBytes & kRowBytesMask;
    if (map.bounds.empty()) return Error::Corrupt;
    if (map.pixMap) {
        uint8_t tail[kPixMapTailBytes];
        if (!in.read(tail, sizeof tail)) return Failed(in);
        map.packType = Be16(tail + 2);
        map.hRes = Be32(tail + 8);
        map.vRes = Be32(tail + 12);
        map.pixelSize = Be16(tail + 18);
        map.cmpCount = Be16(tail + 20);
    }
    if (map.pixMap && map.pixelSize > 8) return Error::None;  // direct pixels: their opcode checks them
    if (map.pixelSize != 1 && map.pixelSize != 2 && map.pixelSize != 4 && map.pixelSize != 8) {
        return Error::Unsupported;
    }
    return map.rowBytes < RowBytesFor(map.bounds.width(), map.pixelSize) ? Error::Corrupt : Error::None;
}

// A 16-bit colour channel as 8 bits, 0..65535 onto 0..255 rounded down, as ImageMagick
// reads it (a channel written as c * 257 is c again).
uint8_t ChannelByte(const uint8_t *p) { return static_cast<uint8_t>(Be16(p) / 257u); }

// A colour table into `colours` (2^pixelSize entries); `known` marks the entries it set.
// Entries are placed by their value, or by their position in a device table.
Error ReadColourTable(Reader &in, std::vector<RGBQUAD> &colours, std::vector<bool> &known) {
    uint8_t head[8];
    if (!in.read(head, sizeof head)) return Failed(in);
    bool device = (Be16(head + 4) & 0x8000) != 0;
    uint32_t count = Be16(head + 6) + 1u;
    if (!FitsIn(count, 8, in.remaining())) return Error::Corrupt;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[8];
        if (!in.read(entry, sizeof entry)) return Failed(in);
        uint32_t index = device ? i : Be16(entry);
        if (index >= colours.size()) continue;  // no pixel can name it
        colours[index] = RGBQUAD{ChannelByte(entry + 6), ChannelByte(entry + 4), ChannelByte(entry + 2), 255};
        known[index] = true;
    }
    return Error::None;
}

// Passes over `height` rows of `rowBytes` bytes, packed (each with its byte count) when
// `packed` and the rows are long enough to be.
Error SkipRows(Reader &in, uint16_t rowBytes, int32_t height, bool packed) {
    if (!packed || rowBytes < kPlainRowsBelow) {
        return in.skip(static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height)) ? Error::None : Failed(in);
    }
    uint32_t countBytes = rowBytes > kOneByteCountsUpTo ? 2 : 1;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t count[2] = {};
        if (!in.read(count, countBytes)) return Failed(in);
        if (!in.skip(countBytes == 2 ? Be16(count) : count[0])) return Failed(in);
    }
    return Error::None;
}

// A pixel pattern: its type, the 8-byte pattern, then an RGB colour (dither pattern,
// type 2) or a pixel map with its colour table and packed rows (type 1).
Error SkipPixPat(Reader &in) {
    uint16_t type = 0;
    if (!ReadBe16(in, type) || !in.skip(8)) return Failed(in);
    if (type == 2) return in.skip(6) ? Error::None : Failed(in);
    if (type != 1) return Error::Corrupt;
    PixMap map;
    Error error = ReadPixMap(in, map);
    if (error != Error::None) return error;
    if (map.pixMap) {
        std::vector<RGBQUAD> colours(size_t{1} << std::min<uint16_t>(map.pixelSize, 8));
        std::vector<bool> known(colours.size());
        if ((error = ReadColourTable(in, colours, known)) != Error::None) return error;
    }
    return SkipRows(in, map.rowBytes, map.bounds.height(), true);
}

// --- The raster -------------------------------------------------------------------

// How the rows of the raster are stored.
enum class Rows { Plain, Bytes, Words };  // unpacked; PackBits; PackBits over 16-bit words
enum class Pixels { Indexed, Rgb555, Rgb32 };

// The frame pixels along one axis that the raster draws, [begin, end), and the raster
// pixel (from its bounds' start) drawn at `begin`.
struct Span {
    int32_t begin = 0, end = 0;
    int32_t source = 0;
    bool contains(int32_t at) const { return at >= begin && at < end; }
};

// Along one axis, each a [start, end) pair of QuickDraw coordinates: the source
// rectangle is drawn at the destination's start one pixel for one, as far as both it
// and the destination reach, and only where the raster's bounds have pixels.
Span DrawnSpan(int32_t frameStart, int32_t frameEnd, int32_t dstStart, int32_t dstEnd, int32_t srcStart,
               int32_t srcEnd, int32_t boundsStart, int32_t boundsEnd) {
    int64_t shift = int64_t{srcStart} - dstStart;  // source coordinate minus destination coordinate
    int64_t from = std::max<int64_t>({frameStart, dstStart, boundsStart - shift});
    int64_t to = std::min<int64_t>({frameEnd, dstEnd, dstStart + (int64_t{srcEnd} - srcStart), boundsEnd - shift});
    Span span;
    if (to <= from) return span;
    span.begin = static_cast<int32_t>(from - frameStart);
    span.end = static_cast<int32_t>(to - frameStart);
    span.source = static_cast<int32_t>(from + shift - boundsStart);
    return span;
}

struct PctLayout {
    uint64_t dataAt = 0;  // the first row
    Rows rows = Rows::Plain;
    uint32_t storedRow = 0;    // bytes of a Plain row in the file
    uint32_t unpackedRow = 0;  // bytes of a row once unpacked
    uint32_t countBytes = 1;   // of a packed row's byte count
    Pixels pixels = Pixels::Indexed;
    uint16_t pixelSize = 1;
    // Where the red of a 32-bit pixel lies in an unpacked row, the bytes from one pixel
    // to the next and from its red to its green and blue.
    uint32_t redAt = 0, pixelStep = 0, channelStep = 0;
    Span x, y;
    std::vector<RGBQUAD> colours;  // of an indexed raster drawn as 24 bits
    uint8_t background = 0;        // the palette index of white, for an indexed DIB
};

// How a direct raster's rows are stored, or Unsupported for a packing it does not have.
Error DirectRows(const PixMap &map, PctLayout &layout) {
    const auto width = static_cast<uint32_t>(map.bounds.width());
    bool plain = map.rowBytes < kPlainRowsBelow;
    if (map.pixelSize == 16) {
        if (map.cmpCount != 3 && map.cmpCount != 1) return Error::Unsupported;
        layout.pixels = Pixels::Rgb555;
        layout.unpackedRow = map.rowBytes & ~1u;  // whole words, the row's padding among them
        if (map.packType == 1) plain = true;
        else if (map.packType != 0 && map.packType != 3) return Error::Unsupported;
        layout.rows = plain ? Rows::Plain : Rows::Words;
        layout.storedRow = map.rowBytes;
        return layout.unpackedRow < 2 * width ? Error::Corrupt : Error::None;
    }
    if (map.pixelSize != 32 || (map.cmpCount != 3 && map.cmpCount != 4)) return Error::Unsupported;
    layout.pixels = Pixels::Rgb32;
    // Unpacked pixels: 32 bits (a pad or alpha byte, red, green, blue), or 24 without the pad (packType 2).
    layout.redAt = 1, layout.pixelStep = 4, layout.channelStep = 1;
    layout.unpackedRow = layout.storedRow = map.rowBytes;
    if (!plain && map.packType == 2) {
        layout.redAt = 0, layout.pixelStep = 3;
        layout.unpackedRow = layout.storedRow = 3 * width;
    } else if (!plain && map.packType != 1) {
        if (map.packType != 0 && map.packType != 4) return Error::Unsupported;
        // Each row packed as its components one after another (alpha first, when there is one).
        layout.rows = Rows::Bytes;
        layout.redAt = (map.cmpCount - 3u) * width, layout.pixelStep = 1, layout.channelStep = width;
        layout.unpackedRow = map.cmpCount * width;
        return Error::None;
    }
    return layout.storedRow < RowBytesFor(width, layout.pixelStep * 8) ? Error::Corrupt : Error::None;
}

// The palette entry the parts of the frame no pixel covers show: white where the palette
// has it or an entry no pixel names; without one, the picture is drawn at 24 bits.
void PlaceBackground(const std::vector<bool> &known, PctLayout &layout, Image &image) {
    for (size_t i = 0; i < image.palette.size(); ++i) {
        bool free = i >= known.size() || !known[i];
        const RGBQUAD &c = image.palette[i];
        if (!free && (c.rgbRed != 255 || c.rgbGreen != 255 || c.rgbBlue != 255)) continue;
        image.palette[i] = kWhite;
        layout.background = static_cast<uint8_t>(i);
        return;
    }
    layout.colours = image.palette;
    image.palette.clear();
    image.depth = 24;
}

// Whether the first packed row unpacks to exactly the row with counts of `countBytes`
// bytes: it fills the row, and needs its last byte to.  Nothing is read past the end,
// so the Reader meets no failure but the system's.
bool RowUnpacksExactly(Reader &in, const PctLayout &layout, uint32_t countBytes) {
    uint8_t count[2] = {};
    if (!in.seek(layout.dataAt) || in.remaining() < countBytes || !in.read(count, countBytes)) return false;
    const size_t length = countBytes == 2 ? Be16(count) : count[0];
    if (length == 0 || length > in.remaining()) return false;
    std::vector<uint8_t> packed(length), row(layout.unpackedRow);
    if (!in.read(packed.data(), length)) return false;
    const size_t unit = layout.rows == Rows::Words ? 2 : 1;
    return UnpackBits(packed.data(), length, row.data(), row.size(), unit) == Error::None &&
           UnpackBits(packed.data(), length - 1, row.data(), row.size(), unit) != Error::None;
}

// The size of a packed row's byte count.  QuickDraw's counts are 2 bytes when rowBytes is
// over 250; ImageMagick's when the row it packs is over 200 bytes (the indices of
// rowBytes, 2 bytes a pixel at 16 bits, the components of 32-bit pixels), so a few
// widths of its pictures count in the other size.  Where the two rules differ, the
// first row tells which its writer followed.
Error ChooseCountBytes(Reader &in, const PixMap &map, PctLayout &layout) {
    constexpr uint32_t kMagickOneByteCountsUpTo = 200;
    const auto width = static_cast<uint64_t>(map.bounds.width());
    const uint64_t magickRow = map.pixelSize == 16 ? 2 * width : map.pixelSize == 32 ? map.cmpCount * width
                                                                                     : map.rowBytes;
    const uint32_t quickDraw = map.rowBytes > kOneByteCountsUpTo ? 2 : 1;
    const uint32_t magick = magickRow > kMagickOneByteCountsUpTo ? 2 : 1;
    layout.countBytes = quickDraw;
    if (magick != quickDraw && !RowUnpacksExactly(in, layout, quickDraw) && RowUnpacksExactly(in, layout, magick)) {
        layout.countBytes = magick;
    }
    return in.error();
}

uint32_t DpiOf(uint32_t fixed) { return (fixed + kFixedOne / 2) / kFixedOne; }

// The raster opcode `opcode` (the opcode itself read) down to its first row.
Error ParseRaster(Reader &in, uint16_t opcode, const Rect &frame, PctLayout &layout, Image &image) {
    bool direct = opcode >= 0x9A;
    if (direct && !in.skip(4)) return Failed(in);  // baseAddr
    PixMap map;
    Error error = ReadPixMap(in, map);
    if (error != Error::None) return error;
    if (direct != (map.pixMap && map.pixelSize > 8)) return direct ? Error::Corrupt : Error::Unsupported;

    std::vector<RGBQUAD> colours;
    std::vector<bool> known;
    if (direct) {
        if ((error = DirectRows(map, layout)) != Error::None) return error;
        image.depth = 24;
    } else {
        if (map.pixMap) {
            colours.assign(size_t{1} << map.pixelSize, kBlack);
            known.assign(colours.size(), false);
            if ((error = ReadColourTable(in, colours, known)) != Error::None) return error;
        } else {
            colours = {kWhite, kBlack};
            known = {true, true};
        }
        layout.pixelSize = map.pixelSize;
        layout.unpackedRow = layout.storedRow = map.rowBytes;  // packed with the row's padding
        bool packed = opcode >= 0x98 && map.rowBytes >= kPlainRowsBelow;
        layout.rows = packed ? Rows::Bytes : Rows::Plain;
        image.depth = map.pixelSize == 1 ? 1 : map.pixelSize <= 4 ? 4 : 8;
        image.palette = PaddedPalette(image.depth, colours);
    }

    Rect src, dst;
    if (!ReadRect(in, src) || !ReadRect(in, dst) || !in.skip(2)) return Failed(in);  // the mode too
    if ((opcode & 1) != 0 && (error = SkipSized(in)) != Error::None) return error;    // the mask region
    layout.dataAt = in.position();
    if (layout.rows != Rows::Plain) {
        if ((error = ChooseCountBytes(in, map, layout)) != Error::None) return error;
        if (!in.seek(layout.dataAt)) return Failed(in);
    }
    const auto height = static_cast<uint64_t>(map.bounds.height());
    bool fits = layout.rows == Rows::Plain ? FitsIn(height, layout.storedRow, in.remaining())
                                           : FitsIn(height, layout.countBytes, in.remaining());
    if (!fits) return Error::Corrupt;

    layout.x = DrawnSpan(frame.left, frame.right, dst.left, dst.right, src.left, src.right, map.bounds.left,
                         map.bounds.right);
    layout.y = DrawnSpan(frame.top, frame.bottom, dst.top, dst.bottom, src.top, src.bottom, map.bounds.top,
                         map.bounds.bottom);
    bool covered = layout.x.begin == 0 && layout.x.end == image.width && layout.y.begin == 0 &&
                   layout.y.end == image.height;
    if (!direct && !covered) PlaceBackground(known, layout, image);
    if (map.pixMap && map.hRes != 0) {
        image.xDpi = DpiOf(map.hRes);
        image.yDpi = DpiOf(map.vRes);
    }
    return Error::None;
}

// Where the picture starts: after the 512-byte header of a Mac file, or at the file's
// start (a picture from a resource); its version, from the version opcode after picSize
// and picFrame (0x0011 0x02FF for version 2, the one-byte 0x11 0x01 for version 1).
Error FindPicture(Reader &in, uint64_t &start, bool &version2) {
    for (uint64_t at : {kMacHeaderBytes, uint64_t{0}}) {
        uint8_t head[kPictureHeadBytes + 4] = {};
        if (in.size() < at + kPictureHeadBytes + 2 || !in.seek(at)) continue;
        if (!in.read(head, static_cast<size_t>(std::min<uint64_t>(sizeof head, in.size() - at)))) return Failed(in);
        const uint8_t *version = head + kPictureHeadBytes;
        version2 = Be32(version) == 0x001102FF;
        if (version2 || Be16(version) == 0x1101) {
            start = at;
            return Error::None;
        }
    }
    return Error::NotRecognised;
}

bool NextOpcode(Reader &in, uint64_t start, bool version2, uint16_t &opcode) {
    if (!version2) {
        uint8_t byte = 0;
        if (!in.byte(byte)) return false;
        opcode = byte;
        return true;
    }
    // Version 2 opcodes start at even offsets from the picture's start.
    if ((in.position() - start) % 2 != 0 && !in.skip(1)) return false;
    return ReadBe16(in, opcode);
}

Error ParsePicture(Reader &in, PctLayout &layout, Image &image) {
    uint64_t start = 0;
    bool version2 = false;
    Error error = FindPicture(in, start, version2);
    if (error != Error::None) return error;
    uint8_t head[kPictureHeadBytes];
    if (!in.seek(start) || !in.read(head, sizeof head) || !in.skip(version2 ? 4 : 2)) return Failed(in);
    Rect frame = RectAt(head + 2);
    if (frame.empty()) return Error::Corrupt;
    image.width = frame.width();
    image.height = frame.height();

    uint32_t headerDpi[2] = {};
    for (;;) {
        uint16_t opcode = 0;
        if (!NextOpcode(in, start, version2, opcode)) return Failed(in);
        OpcodeData data = DataOf(opcode, version2);
        switch (data.kind) {
        case Data::Fixed:
            if (opcode == kHeaderOp && version2) {
                uint8_t header[24];
                if (!in.read(header, sizeof header)) return Failed(in);
                if (Be16(header) == kExtendedHeader) {
                    headerDpi[0] = DpiOf(Be32(header + 4));
                    headerDpi[1] = DpiOf(Be32(header + 8));
                }
            } else if (!in.skip(data.bytes)) {
                return Failed(in);
            }
            break;
        case Data::Counted: error = SkipCounted(in, data); break;
        case Data::Sized: error = SkipSized(in); break;
        case Data::PixPat: error = SkipPixPat(in); break;
        case Data::End:
        case Data::QuickTime: return Error::Unsupported;
        case Data::Raster:
            image.xDpi = headerDpi[0];
            image.yDpi = headerDpi[1];
            return ParseRaster(in, opcode, frame, layout, image);
        }
        if (error != Error::None) return error;
    }
}

class PctDecoder final : public LayoutDecoder<PctLayout> {
  public:
    using LayoutDecoder::LayoutDecoder;
    Error decode(RowSink &rows, Progress &progress) override;

  private:
    Error readRow();
    void draw(uint8_t *dib) const;
    void putColour(uint8_t *dib, int32_t x, uint8_t red, uint8_t green, uint8_t blue) const;

    std::vector<uint8_t> stored_;  // a row as the file has it
    std::vector<uint8_t> row_;     // the same unpacked
    PixelMasks masks_ = Masks555();
};

Error PctDecoder::readRow() {
    if (layout_.rows == Rows::Plain) return in_.read(row_.data(), row_.size()) ? Error::None : Failed(in_);
    uint8_t count[2] = {};
    if (!in_.read(count, layout_.countBytes)) return Failed(in_);
    size_t length = layout_.countBytes == 2 ? Be16(count) : count[0];
    if (!in_.read(stored_.data(), length)) return Failed(in_);
    return UnpackBits(stored_.data(), length, row_.data(), row_.size(), layout_.rows == Rows::Words ? 2 : 1);
}

void PctDecoder::putColour(uint8_t *dib, int32_t x, uint8_t red, uint8_t green, uint8_t blue) const {
    uint8_t *pixel = dib + 3 * static_cast<size_t>(x);
    pixel[0] = blue, pixel[1] = green, pixel[2] = red;
}

// The raster's pixels of the unpacked row into the frame's DIB row, over the drawn span.
void PctDecoder::draw(uint8_t *dib) const {
    const Span &span = layout_.x;
    for (int32_t x = span.begin; x < span.end; ++x) {
        int32_t at = span.source + (x - span.begin);
        switch (layout_.pixels) {
        case Pixels::Indexed: {
            uint8_t index = IndexAt(row_.data(), at, layout_.pixelSize);
            if (image.depth == 24) {
                const RGBQUAD &c = layout_.colours[index];
                putColour(dib, x, c.rgbRed, c.rgbGreen, c.rgbBlue);
            } else {
                SetIndexAt(dib, x, image.depth, index);
            }
            break;
        }
        case Pixels::Rgb555: {
            RGBQUAD c = masks_.decode(Be16(row_.data() + 2 * static_cast<size_t>(at)));
            putColour(dib, x, c.rgbRed, c.rgbGreen, c.rgbBlue);
            break;
        }
        case Pixels::Rgb32: {
            const uint8_t *red = row_.data() + layout_.redAt + static_cast<size_t>(at) * layout_.pixelStep;
            putColour(dib, x, red[0], red[layout_.channelStep], red[2 * layout_.channelStep]);
            break;
        }
        }
    }
}

Error PctDecoder::decode(RowSink &rows, Progress &progress) {
    if (!in_.seek(layout_.dataAt)) return Failed(in_);
    row_.assign(layout_.rows == Rows::Plain ? layout_.storedRow : layout_.unpackedRow, 0);
    if (layout_.rows != Rows::Plain) stored_.assign(0xFFFF, 0);
    // The row of the parts no pixel covers: white, or the palette's background entry.
    const auto stride = static_cast<size_t>(DibStride(image.width, image.depth));
    std::vector<uint8_t> background(stride, 0xFF), dib(stride);
    if (image.depth <= 8) {
        for (int32_t x = 0; x < image.width; ++x) SetIndexAt(background.data(), x, image.depth, layout_.background);
    }
    int64_t rowsRead = 0;  // of the raster's bounds, from its top
    for (int32_t y = 0; y < image.height; ++y) {
        std::memcpy(dib.data(), background.data(), stride);
        if (layout_.y.contains(y)) {
            int64_t wanted = layout_.y.source + int64_t{y - layout_.y.begin};
            for (; rowsRead <= wanted; ++rowsRead) {
                Error error = readRow();
                if (error != Error::None) return error;
            }
            draw(dib.data());
        }
        Error error = rows.put(y, dib.data());
        if (error == Error::None) error = progress.update(static_cast<uint64_t>(y) + 1, image.height);
        if (error != Error::None) return error;
    }
    return Error::None;
}

// --- Writing ----------------------------------------------------------------------

// Big-endian fields out, counting the picture's bytes (for the even alignment of its opcodes).
class PictureWriter {
  public:
    explicit PictureWriter(Writer &out) : out_(out) {}
    void bytes(const uint8_t *data, size_t count) {
        out_.write(data, count);
        written_ += count;
    }
    void be16(uint32_t value) {
        const uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        bytes(data, sizeof data);
    }
    void be32(uint32_t value) {
        be16(value >> 16);
        be16(value);
    }
    // The rectangle (0, 0) to (height, width), QuickDraw's order: top, left, bottom, right.
    void rect(const Image &image) {
        be32(0);
        be16(static_cast<uint32_t>(image.height));
        be16(static_cast<uint32_t>(image.width));
    }
    // The pad byte that starts the next opcode at an even offset.
    void align() {
        const uint8_t pad = 0;
        if (written_ % 2 != 0) bytes(&pad, 1);
    }

  private:
    Writer &out_;
    uint64_t written_ = 0;
};

// A PixMap's fields after rowBytes and bounds.
void PutPixMapTail(PictureWriter &out, uint16_t packType, uint32_t dpi[2], uint16_t pixelType, uint16_t pixelSize,
                   uint16_t cmpCount, uint16_t cmpSize) {
    out.be16(0);  // pmVersion
    out.be16(packType);
    out.be32(0);  // packSize
    out.be32(dpi[0] * kFixedOne);
    out.be32(dpi[1] * kFixedOne);
    out.be16(pixelType);
    out.be16(pixelSize);
    out.be16(cmpCount);
    out.be16(cmpSize);
    out.be32(0);  // planeBytes
    out.be32(0);  // pmTable
    out.be32(0);  // pmReserved
}

// The palette as a colour table, each 8-bit channel c as the 16-bit c * 257 that reads
// back as c exactly.
void PutColourTable(PictureWriter &out, const std::vector<RGBQUAD> &palette) {
    out.be32(0);  // ctSeed
    out.be16(0);  // ctFlags: entries placed by their values
    out.be16(static_cast<uint32_t>(palette.size() - 1));
    for (size_t i = 0; i < palette.size(); ++i) {
        out.be16(static_cast<uint32_t>(i));
        for (uint8_t channel : {palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue}) out.be16(channel * 257u);
    }
}

// A packed row after its byte count.
void PutPacked(PictureWriter &out, const std::vector<uint8_t> &packed, uint32_t rowBytes) {
    if (rowBytes > kOneByteCountsUpTo) {
        out.be16(static_cast<uint32_t>(packed.size()));
    } else {
        const auto count = static_cast<uint8_t>(packed.size());
        out.bytes(&count, 1);
    }
    out.bytes(packed.data(), packed.size());
}

// One DIB row as the raster stores it: a palette row as its indices, a 24-bit row as
// 32-bit pixels, plain when the row is short, else packed (a direct row as its red,
// green and blue components, each packed on its own).
void PutRow(PictureWriter &out, const Image &image, uint32_t rowBytes, std::vector<uint8_t> &dib,
            std::vector<uint8_t> &stored, std::vector<uint8_t> &packed) {
    const auto width = static_cast<size_t>(image.width);
    if (image.depth <= 8) {
        // The bits and bytes past the pixels are the host's padding: zeros in the file.
        size_t used = static_cast<size_t>(PackedRowBytes(image.width, image.depth));
        if (image.width % 8 != 0 && image.depth == 1) dib[used - 1] &= static_cast<uint8_t>(0xFF00 >> (image.width % 8));
        std::fill(dib.begin() + static_cast<std::ptrdiff_t>(used), dib.end(), 0);
        stored.assign(dib.begin(), dib.begin() + rowBytes);
    } else if (rowBytes < kPlainRowsBelow) {
        stored.assign(rowBytes, 0);
        for (size_t x = 0; x < width; ++x) {
            for (size_t c = 0; c < 3; ++c) stored[4 * x + 1 + c] = dib[3 * x + 2 - c];
        }
    } else {
        stored.resize(3 * width);
        for (size_t x = 0; x < width; ++x) {
            for (size_t c = 0; c < 3; ++c) stored[c * width + x] = dib[3 * x + 2 - c];
        }
    }
    if (rowBytes < kPlainRowsBelow) {
        out.bytes(stored.data(), stored.size());
        return;
    }
    packed.clear();
    size_t components = image.depth == 24 ? 3 : 1, each = stored.size() / components;
    for (size_t c = 0; c < components; ++c) PackBits(stored.data() + c * each, each, packed);
    PutPacked(out, packed, rowBytes);
}

}  // namespace

Error PctCodec::open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const {
    return OpenSingleImage<PctDecoder, PctLayout>(in, page, decoder, ParsePicture);
}

Error PctCodec::write(Writer &writer, const Image &image, RowSource &rows, Progress &progress) const {
    // QuickDraw's coordinates are 16-bit, rowBytes 14 bits.
    constexpr int32_t kLargestSide = 0x7FFF;
    const auto width = static_cast<uint32_t>(image.width);
    uint32_t rowBytes = image.depth == 24 ? 4 * width : image.depth == 1 ? (width + 15) / 16 * 2 : width + width % 2;
    if (image.width > kLargestSide || image.height > kLargestSide || rowBytes > kRowBytesMask) return Error::BadDepth;
    constexpr uint32_t kLargestDpi = 0x7FFF;
    uint32_t dpi[2] = {std::min(image.xDpi != 0 ? image.xDpi : 72, kLargestDpi),
                       std::min(image.yDpi != 0 ? image.yDpi : 72, kLargestDpi)};
    const bool direct = image.depth == 24;

    const uint8_t macHeader[kMacHeaderBytes] = {};
    writer.write(macHeader, sizeof macHeader);
    PictureWriter out(writer);
    out.be16(0);  // picSize: a version 2 picture's readers do not rely on it
    out.rect(image);
    out.be32(0x001102FF);
    out.be16(kHeaderOp);
    out.be16(kExtendedHeader);
    out.be16(0);
    out.be32(dpi[0] * kFixedOne);
    out.be32(dpi[1] * kFixedOne);
    out.rect(image);  // the picture at its own resolution
    out.be32(0);
    out.be16(0x0001);  // Clip: the frame
    out.be16(kSmallestRegion);
    out.rect(image);

    out.be16(direct ? 0x009A : 0x0098);  // DirectBitsRect or PackBitsRect
    if (direct) out.be32(0xFF);          // baseAddr, as QuickDraw writes it
    out.be16(kPixMapFlag | rowBytes);
    out.rect(image);
    if (direct) {
        PutPixMapTail(out, 4, dpi, 16, 32, 3, 8);  // RGBDirect, components packed apart
    } else {
        PutPixMapTail(out, 0, dpi, 0, image.depth, 1, image.depth);
        PutColourTable(out, image.palette);
    }
    out.rect(image);  // srcRect
    out.rect(image);  // dstRect
    out.be16(0);      // srcCopy

    std::vector<uint8_t> dib(static_cast<size_t>(DibStride(image.width, image.depth))), stored, packed;
    for (int32_t y = 0; y < image.height; ++y) {
        Error error = rows.get(y, dib.data());
        if (error != Error::None) return error;
        PutRow(out, image, rowBytes, dib, stored, packed);
        if ((error = progress.update(static_cast<uint64_t>(y) + 1, image.height)) != Error::None) return error;
    }
    out.align();
    out.be16(kEndOfPicture);
    return writer.error();
}

}  // namespace vyk
