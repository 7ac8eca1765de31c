// Windows metafiles in and out.  A metafile is a program for GDI, and GDI reads each
// record's parameters where the record says they are without asking how long the
// record is, so nothing reaches a player until every record has been held to its size:
// a count of points, characters, colours or bitmap bytes that runs past its record
// fails the file here, before it can make GDI read past the records it was given.
#include "wmf/wmf_codec.h"

#include <algorithm>
#include <cstring>

#include "support/host_records.h"

namespace vyk {

namespace {

// The settings file's section and keys of the render box, which the library's metafile
// dialog writes (the settings file's names, documented with the plug-ins).
constexpr const char kSettingsSection[] = "WMF";
constexpr const char kWidthKey[] = "Width";
constexpr const char kHeightKey[] = "Height";

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableBytes = 22;
constexpr size_t kMetaHeaderBytes = 18;
constexpr uint16_t kMetaHeaderWords = 9;
constexpr size_t kRecordHeaderBytes = 6;  // rdSize (words), rdFunction
constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint16_t kColourOnColour = 3;
constexpr uint16_t kDibRgbColours = 0;
constexpr uint16_t kDibPalColours = 1;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint16_t kDefaultUnitsPerInch = 96;

enum Function : uint16_t {
    kEof = 0x0000,
    kSetStretchBltMode = 0x0107,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kLineTo = 0x0213,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kRoundRect = 0x061C,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
    kTextOut = 0x0521,
    kBitBlt = 0x0922,
    kStretchBlt = 0x0B23,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kEscape = 0x0626,
    kExtTextOut = 0x0A32,
    kSetDibToDev = 0x0D33,
    kAnimatePalette = 0x0436,
    kSetPalEntries = 0x0037,
    kPolyPolygon = 0x0538,
    kDibBitBlt = 0x0940,
    kDibStretchBlt = 0x0B41,
    kDibCreatePatternBrush = 0x0142,
    kStretchDib = 0x0F43,
    kCreatePalette = 0x00F7,
    kCreatePatternBrush = 0x01F9,
    kCreateFontIndirect = 0x02FB,
    kCreateRegion = 0x06FF,
};

// The parameters of one record: 16-bit words after the record's header.
struct Params {
    const uint8_t *bytes;
    uint64_t words;
    uint16_t at(uint64_t i) const { return Le16(bytes + 2 * i); }
    int16_t signedAt(uint64_t i) const { return static_cast<int16_t>(at(i)); }
    uint32_t dwordAt(uint64_t i) const { return Le32(bytes + 2 * i); }
};

// The fixed parameter words GDI reads of the records that have them (how many the
// record's function needs before anything of variable length).  Functions not listed
// take none or are checked by a rule of their own below.
uint64_t FixedWords(uint16_t function) {
    switch (function) {
    case 0x0102: case 0x0103: case 0x0104: case 0x0105: case 0x0106: case 0x0107: case 0x0108:
    case 0x0127: case 0x012A: case 0x012B: case 0x012C: case 0x012D: case 0x012E: case 0x0139:
    case 0x01F0: case 0x0234:
        return 1;
    case 0x0201: case 0x0209: case 0x020A: case 0x020B: case 0x020C: case 0x020D: case 0x020E:
    case 0x020F: case 0x0211: case 0x0213: case 0x0214: case 0x0220: case 0x0228: case 0x0231:
    case 0x0149:
        return 2;
    case 0x0410: case 0x0412: case 0x0415: case 0x0416: case 0x0418: case 0x0419: case 0x041B:
    case 0x041F: case 0x0429: case 0x02FC:
        return 4;
    case 0x02FA: case 0x0548:
        return 5;
    case 0x061C: case 0x061D:
        return 6;
    case 0x0817: case 0x081A: case 0x0830:
        return 8;
    default:
        return 0;
    }
}

// Bytes of a DIB's colour table and pixels that GDI reads after its header.
bool DibBodyBytes(const BITMAPINFOHEADER &info, uint16_t usage, uint64_t &bytes) {
    uint16_t bits = info.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    uint32_t compression = info.biCompression;
    bool rle = (compression == kBiRle8 && bits == 8) || (compression == kBiRle4 && bits == 4);
    bool fields = compression == kBiBitfields && (bits == 16 || bits == 32);
    if (compression != kBiRgb && !rle && !fields) return false;
    uint64_t entries = bits <= 8 ? (uint64_t{1} << bits) : 0;
    if (info.biClrUsed != 0) {
        if (bits <= 8 && info.biClrUsed > entries) return false;
        entries = info.biClrUsed;
    }
    uint64_t table = entries * (usage == kDibPalColours ? 2 : 4) + (fields && info.biSize == 40 ? 12 : 0);
    int64_t height = info.biHeight < 0 ? -int64_t{info.biHeight} : int64_t{info.biHeight};
    if (info.biWidth <= 0 || height == 0) return false;
    uint64_t pixels = rle ? info.biSizeImage : static_cast<uint64_t>(DibStride(info.biWidth, bits)) * height;
    bytes = info.biSize + table + pixels;
    return true;
}

// A DIB (BITMAPINFOHEADER or a larger version of it, its colour table, its pixels) at
// parameter word `at` that ends within its record.
bool DibFits(const Params &params, uint64_t at, uint16_t usage) {
    if (usage != kDibRgbColours && usage != kDibPalColours) return false;
    if (params.words < at || (params.words - at) * 2 < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER info;
    std::memcpy(&info, params.bytes + 2 * at, sizeof info);
    uint64_t available = (params.words - at) * 2;
    uint64_t bytes = 0;
    return info.biSize >= sizeof info && DibBodyBytes(info, usage, bytes) && bytes <= available;
}

// A device-dependent bitmap (BITMAP16: type, width, height, width in bytes, planes,
// bits per pixel, a pointer) and its bits at word `at`, within the record.
bool Bitmap16Fits(const Params &params, uint64_t at) {
    constexpr uint64_t kBitmap16Words = 7;
    if (params.words < at + kBitmap16Words) return false;
    int64_t width = params.signedAt(at + 1);
    int64_t height = params.signedAt(at + 2);
    uint64_t widthBytes = params.at(at + 3);
    uint8_t planes = params.bytes[2 * (at + 4)];
    uint8_t bits = params.bytes[2 * (at + 4) + 1];
    if (width <= 0 || height <= 0 || planes == 0 || bits == 0) return false;
    uint64_t rowBytes = std::max<uint64_t>(widthBytes, (static_cast<uint64_t>(width) * bits + 15) / 16 * 2);
    return rowBytes * static_cast<uint64_t>(height) * planes <= (params.words - at - kBitmap16Words) * 2;
}

// A region's scans (each: a count of edges, top, bottom, the edges, the count again)
// within the record after the region's 11-word header.
bool RegionFits(const Params &params) {
    constexpr uint64_t kRegionHeaderWords = 11;
    if (params.words < kRegionHeaderWords) return false;
    uint64_t at = kRegionHeaderWords;
    for (uint16_t scan = 0, scans = params.at(5); scan < scans; ++scan) {
        if (at >= params.words) return false;
        uint64_t edges = params.at(at);
        if (edges % 2 != 0 || at + edges + 3 >= params.words || params.at(at + edges + 3) != edges) return false;
        at += edges + 4;
    }
    return true;
}

// Whether a LOGFONT16 (18 bytes, then a face name of up to 32) ends within the record:
// its face name must be ended there unless all 32 bytes of it are.
bool FontFits(const Params &params) {
    constexpr uint64_t kFixedBytes = 18;
    constexpr uint64_t kFaceBytes = 32;
    uint64_t bytes = params.words * 2;
    if (bytes < kFixedBytes) return false;
    if (bytes >= kFixedBytes + kFaceBytes) return true;
    return std::memchr(params.bytes + kFixedBytes, 0, bytes - kFixedBytes) != nullptr;
}

// Whether the variable parts GDI reads of the record stay within it.
bool RecordFits(uint16_t function, const Params &params) {
    const uint64_t words = params.words;
    if (words < FixedWords(function)) return false;
    switch (function) {
    case kTextOut:
        return words >= 1 && words >= 1 + (uint64_t{params.at(0)} + 1) / 2 + 2;
    case kExtTextOut: {
        if (words < 4) return false;
        uint64_t rect = (params.at(3) & 0x0006) != 0 ? 4 : 0;  // ETO_OPAQUE, ETO_CLIPPED
        return words >= 4 + rect + (uint64_t{params.at(2)} + 1) / 2;
    }
    case kPolygon:
    case kPolyline:
        return words >= 1 && words >= 1 + 2 * uint64_t{params.at(0)};
    case kPolyPolygon: {
        if (words < 1) return false;
        uint64_t polygons = params.at(0);
        if (words < 1 + polygons) return false;
        uint64_t points = 0;
        for (uint64_t i = 0; i < polygons; ++i) points += params.at(1 + i);
        return words >= 1 + polygons + 2 * points;
    }
    case kEscape:
        return words >= 2 && words >= 2 + (uint64_t{params.at(1)} + 1) / 2;
    case kCreatePalette:
    case kSetPalEntries:
    case kAnimatePalette:
        return words >= 2 && words >= 2 + 2 * uint64_t{params.at(1)};
    case kCreateFontIndirect:
        return FontFits(params);
    case kCreateRegion:
        return RegionFits(params);
    case kCreatePatternBrush:
        return Bitmap16Fits(params, 0);
    // The block transfers without a bitmap are shorter than any with one (a pattern
    // fill), so their size tells GDI which it is; a stretch of a DIB always has one.
    case kBitBlt:
        return words >= 9 && (words == 9 || Bitmap16Fits(params, 8));
    case kStretchBlt:
        return words >= 11 && (words == 11 || Bitmap16Fits(params, 10));
    case kDibBitBlt:
        return words >= 9 && (words == 9 || DibFits(params, 8, kDibRgbColours));
    case kDibStretchBlt:
        return DibFits(params, 10, kDibRgbColours);
    case kSetDibToDev:
        return words >= 9 && DibFits(params, 9, params.at(0));
    case kStretchDib:
        return words >= 11 && DibFits(params, 11, params.at(2));
    case kDibCreatePatternBrush:
        return words >= 2 && DibFits(params, 2, params.at(1));
    default:
        return true;
    }
}

// Whether the objects a record selects, deletes or fills with are within the handle
// table the METAHEADER declares (`objects` entries).
bool ObjectsExist(uint16_t function, const Params &params, uint16_t objects) {
    switch (function) {
    case 0x012D: case 0x01F0: case 0x0234: case 0x012A: case 0x012B:  // select, delete, palette, invert, paint
        return params.at(0) < objects;
    case 0x0228: case 0x0429:  // fill and frame a region with a brush
        return params.at(0) < objects && params.at(1) < objects;
    default:
        return true;
    }
}

struct WmfLayout {
    std::vector<uint8_t> records;  // the METAHEADER and every record up to the end record
    MetafileFrame frame;
    uint16_t unitsPerInch = 0;  // 0: no placeable header
};

// The placeable header at the file's start, when it has one: key, checksum (the XOR of
// its first ten words), a bounding box of positive extent and nonzero units per inch.
Error ReadPlaceable(Reader &in, WmfLayout &layout, bool &placeable) {
    uint8_t h[kPlaceableBytes];
    placeable = false;
    if (in.size() < 4) return Error::NotRecognised;
    if (!in.read(h, 4)) return in.error();
    if (Le32(h) != kPlaceableKey) return in.seek(0) ? Error::None : in.error();
    placeable = true;
    if (!in.read(h + 4, kPlaceableBytes - 4)) return in.error();
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) checksum ^= Le16(h + i);
    if (checksum != Le16(h + 20)) return Error::Corrupt;
    auto field = [&](size_t at) { return static_cast<int32_t>(static_cast<int16_t>(Le16(h + at))); };
    int32_t left = field(6), top = field(8), right = field(10), bottom = field(12);
    layout.unitsPerInch = Le16(h + 14);
    if (right <= left || bottom <= top || layout.unitsPerInch == 0) return Error::Corrupt;
    layout.frame = {left, top, right - left, bottom - top, true};
    return Error::None;
}

// The METAHEADER and every record behind it, read whole and walked: NotRecognised for
// a plain file whose header is no METAHEADER, Corrupt for any record that does not fit.
Error ReadRecords(Reader &in, const MetafilePlayer &player, bool placeable, WmfLayout &layout) {
    const Error notOurs = placeable ? Error::Corrupt : Error::NotRecognised;
    uint8_t h[kMetaHeaderBytes];
    if (in.remaining() < kMetaHeaderBytes) return notOurs;
    if (!in.read(h, sizeof h)) return in.error();
    uint16_t type = Le16(h), headerWords = Le16(h + 2), version = Le16(h + 4);
    if ((type != 1 && type != 2) || headerWords != kMetaHeaderWords || (version != 0x0100 && version != 0x0300)) {
        return notOurs;
    }
    uint64_t bytes = uint64_t{Le32(h + 6)} * 2;
    uint64_t largestRecord = Le32(h + 12);
    uint16_t objects = Le16(h + 10);
    if (bytes < kMetaHeaderBytes + kRecordHeaderBytes || bytes - kMetaHeaderBytes > in.remaining()) {
        return Error::Corrupt;
    }
    if (!FitsIn(bytes, 1, static_cast<uint64_t>(kMaxPixelBytes))) return Error::NoMemory;
    std::vector<uint8_t> &records = layout.records;
    records.resize(static_cast<size_t>(bytes));
    std::memcpy(records.data(), h, sizeof h);
    if (!in.read(records.data() + kMetaHeaderBytes, records.size() - kMetaHeaderBytes)) return in.error();

    bool windowOrigin = false, windowExtent = false;
    for (uint64_t at = kMetaHeaderBytes;;) {
        if (bytes - at < kRecordHeaderBytes) return Error::Corrupt;  // no end record
        uint64_t words = Le32(records.data() + at);
        uint16_t function = Le16(records.data() + at + 4);
        if (words < 3 || words > largestRecord || words * 2 > bytes - at) return Error::Corrupt;
        if (function == kEof) {
            // What follows the end record is not played; the header says where it ends.
            records.resize(static_cast<size_t>(at + words * 2));
            PutLe32(records.data() + 6, static_cast<uint32_t>(records.size() / 2));
            return Error::None;
        }
        Params params{records.data() + at + kRecordHeaderBytes, words - 3};
        if (!RecordFits(function, params) || !ObjectsExist(function, params, objects)) return Error::Corrupt;
        // An extent is signed: a negative one mirrors that axis (drawings in y-up units
        // set one, as GDI does for them).  Only 0 maps nothing.
        if (function == kSetWindowExt && (params.signedAt(0) == 0 || params.signedAt(1) == 0)) return Error::Corrupt;
        if (!player.plays(function)) return Error::Unsupported;
        if (function == kSetWindowOrg && !placeable && !windowOrigin) {
            windowOrigin = true;
            layout.frame.left = params.signedAt(1);
            layout.frame.top = params.signedAt(0);
        }
        if (function == kSetWindowExt && !placeable && !windowExtent) {
            windowExtent = true;
            layout.frame.width = params.signedAt(1);
            layout.frame.height = params.signedAt(0);
            layout.frame.given = true;
        }
        at += words * 2;
    }
}

// The largest picture of the frame's aspect within the box, at least 1 x 1.
void FitInBox(const MetafileFrame &frame, int32_t boxWidth, int32_t boxHeight, Image &image) {
    image.width = boxWidth;
    image.height = boxHeight;
    if (!frame.given) return;
    int64_t w = frame.width < 0 ? -int64_t{frame.width} : frame.width;
    int64_t h = frame.height < 0 ? -int64_t{frame.height} : frame.height;
    if (w * boxHeight >= h * boxWidth) {
        image.height = static_cast<int32_t>(std::max<int64_t>(1, (2 * h * boxWidth + w) / (2 * w)));
    } else {
        image.width = static_cast<int32_t>(std::max<int64_t>(1, (2 * w * boxHeight + h) / (2 * h)));
    }
}

class WmfDecoder final : public Decoder {
  public:
    WmfDecoder(WmfLayout layout, const MetafilePlayer &player) : layout_(std::move(layout)), player_(player) {}

    Error decode(RowSink &rows, Progress &progress) override {
        auto stride = static_cast<size_t>(DibStride(image.width, image.depth));
        std::vector<uint8_t> pixels(stride * static_cast<size_t>(image.height), 0xFF);
        // Playing is the work; handing the rows over is a copy.
        Error error = player_.play(layout_.records, layout_.frame, image.width, image.height, pixels, progress);
        for (int32_t y = 0; y < image.height && error == Error::None; ++y) {
            error = rows.put(y, pixels.data() + static_cast<size_t>(y) * stride);
        }
        return error;
    }

  private:
    WmfLayout layout_;
    const MetafilePlayer &player_;
};

// One record's header into `out`.
void PutRecordHeader(Writer &out, uint32_t words, uint16_t function) {
    uint8_t h[kRecordHeaderBytes];
    PutLe32(h, words);
    PutLe16(h + 4, function);
    out.write(h, sizeof h);
}

// A record of up to four word parameters, as GDI stores them (last argument first).
void PutRecord(Writer &out, uint16_t function, std::initializer_list<uint16_t> params) {
    PutRecordHeader(out, static_cast<uint32_t>(3 + params.size()), function);
    for (uint16_t param : params) {
        uint8_t p[2];
        PutLe16(p, param);
        out.write(p, sizeof p);
    }
}

}  // namespace

RecordProgress::RecordProgress(Progress &progress, const std::vector<uint8_t> &records)
    : progress_(progress), total_(records.size() - kMetaHeaderBytes), asked_(std::chrono::steady_clock::now()) {}

Error RecordProgress::played(uint64_t bytes) {
    done_ += bytes;
    Error error = progress_.update(done_, total_);
    auto now = std::chrono::steady_clock::now();
    if (error != Error::None || now - asked_ < kAskEvery) return error;
    asked_ = now;
    return progress_.ask();
}

uint64_t StrokedSegments(uint16_t function, const uint8_t *params, uint64_t words) {
    Params p{params, words};
    switch (function) {
    case kLineTo:
        return 1;
    case kRectangle:
        return 4;
    case kPolyline:
    case kPolygon:
        return words >= 1 ? p.at(0) : 0;
    case kPolyPolygon: {
        uint64_t points = 0;
        for (uint64_t i = 0; words >= 1 && i < p.at(0) && 1 + i < words; ++i) points += p.at(1 + i);
        return points;
    }
    case kArc:
    case kPie:
    case kChord:
    case kEllipse:
    case kRoundRect:
        return kCurveSegments;
    default:
        return 0;
    }
}

int64_t WidestPen(uint64_t segments, int32_t width, int32_t height) {
    const int64_t sides = int64_t{width} + height;
    const int64_t byWork = static_cast<int64_t>(kPenWork / std::max<uint64_t>(segments, 1));
    return std::clamp(byWork, sides, 2 * sides);
}

Error WmfCodec::open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const {
    WmfLayout layout;
    bool placeable = false;
    Error error = ReadPlaceable(in, layout, placeable);
    if (error == Error::None) error = ReadRecords(in, player_, placeable, layout);
    if (error != Error::None) return error;
    if (page != 0) return Error::BadArgument;
    Image image;
    image.depth = 24;
    FitInBox(layout.frame, boxWidth_, boxHeight_, image);
    if (layout.unitsPerInch != 0) {
        // The rendered pixels per inch: the box scales the file's units.
        int64_t w = layout.frame.width;
        auto dpi = static_cast<uint32_t>((2 * int64_t{layout.unitsPerInch} * image.width + w) / (2 * w));
        image.xDpi = dpi;
        image.yDpi = dpi;
    }
    auto opened = std::make_unique<WmfDecoder>(std::move(layout), player_);
    opened->image = std::move(image);
    decoder = std::move(opened);
    return Error::None;
}

Error WmfCodec::write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const {
    // The bounding box and the record's rectangles are 16-bit.
    if (image.width > 0x7FFF || image.height > 0x7FFF) return Error::BadDepth;
    const uint64_t stride = static_cast<uint64_t>(DibStride(image.width, image.depth));
    const uint64_t tableBytes = image.palette.size() * sizeof(RGBQUAD);
    const uint64_t dibBytes = sizeof(BITMAPINFOHEADER) + tableBytes + stride * static_cast<uint64_t>(image.height);
    const uint64_t stretchWords = 3 + 11 + dibBytes / 2;
    const uint64_t totalWords = kMetaHeaderWords + 5 + 5 + 4 + stretchWords + 3;
    if (totalWords > UINT32_MAX) return Error::BadDepth;
    const auto width = static_cast<uint16_t>(image.width);
    const auto height = static_cast<uint16_t>(image.height);
    const uint16_t unitsPerInch =
        image.xDpi >= 1 && image.xDpi <= 0xFFFF ? static_cast<uint16_t>(image.xDpi) : kDefaultUnitsPerInch;

    uint8_t placeable[kPlaceableBytes] = {};
    PutLe32(placeable, kPlaceableKey);
    PutLe16(placeable + 10, width);  // box: 0, 0, width, height
    PutLe16(placeable + 12, height);
    PutLe16(placeable + 14, unitsPerInch);
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) checksum ^= Le16(placeable + i);
    PutLe16(placeable + 20, checksum);
    out.write(placeable, sizeof placeable);

    uint8_t header[kMetaHeaderBytes] = {};
    PutLe16(header, 1);
    PutLe16(header + 2, kMetaHeaderWords);
    PutLe16(header + 4, 0x0300);
    PutLe32(header + 6, static_cast<uint32_t>(totalWords));
    PutLe32(header + 12, static_cast<uint32_t>(stretchWords));
    out.write(header, sizeof header);
    PutRecord(out, kSetWindowOrg, {0, 0});
    PutRecord(out, kSetWindowExt, {height, width});
    PutRecord(out, kSetStretchBltMode, {kColourOnColour});

    PutRecordHeader(out, static_cast<uint32_t>(stretchWords), kStretchDib);
    uint8_t p[22];
    PutLe32(p, kSrcCopy);
    const uint16_t fields[] = {kDibRgbColours, height, width, 0, 0, height, width, 0, 0};
    for (size_t i = 0; i < 9; ++i) PutLe16(p + 4 + 2 * i, fields[i]);
    out.write(p, sizeof p);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = image.width;
    info.biHeight = image.height;
    info.biPlanes = 1;
    info.biBitCount = image.depth;
    info.biCompression = kBiRgb;
    info.biSizeImage = static_cast<uint32_t>(stride * static_cast<uint64_t>(image.height));
    info.biXPelsPerMeter = static_cast<int32_t>(static_cast<uint64_t>(unitsPerInch) * 10000 / 254);
    info.biYPelsPerMeter = info.biXPelsPerMeter;
    // Said although a full table is the default: libwmf draws a table it is not told
    // the size of as greys.
    info.biClrUsed = static_cast<uint32_t>(image.palette.size());
    out.write(&info, sizeof info);
    for (RGBQUAD colour : image.palette) {
        colour.rgbReserved = 0;
        out.write(&colour, sizeof colour);
    }
    std::vector<uint8_t> row(static_cast<size_t>(stride));
    for (int32_t i = 0; i < image.height; ++i) {
        Error error = rows.get(image.height - 1 - i, row.data());
        if (error != Error::None) return error;
        // GDI draws a BI_RGB DIB's fourth bytes as nothing; libwmf blends with them as
        // alpha.  The metafile holds the picture, opaque.
        if (image.depth == 32) {
            for (size_t x = 3; x < row.size(); x += 4) row[x] = 0xFF;
        }
        out.write(row.data(), row.size());
        if ((error = progress.update(static_cast<uint64_t>(i) + 1, image.height)) != Error::None) return error;
    }
    PutRecordHeader(out, 3, kEof);
    return out.error();
}

void WmfCodec::useReadSettings(const Settings &settings) {
    setRenderBox(settings.integer(kSettingsSection, kWidthKey, kDefaultWidth),
                 settings.integer(kSettingsSection, kHeightKey, kDefaultHeight));
}

void WmfCodec::setRenderBox(int32_t width, int32_t height) {
    boxWidth_ = width >= 1 && width <= kLargestSide ? width : kDefaultWidth;
    boxHeight_ = height >= 1 && height <= kLargestSide ? height : kDefaultHeight;
}

// The portable player.
namespace {

// A DIB of a META_STRETCHDIB record, its rows as blue, green, red, alpha.
class RecordDib {
  public:
    // Unsupported for a DIB the portable player does not draw.
    Error parse(const Params &params) {
        SaveRequest request;
        const uint8_t *dib = params.bytes + 22;
        size_t available = static_cast<size_t>((params.words - 11) * 2);
        Error error = RequestFromPackedDib(dib, available, request);
        if (error != Error::None || request.image.depth == 16) return Error::Unsupported;
        BITMAPINFOHEADER info;
        std::memcpy(&info, dib, sizeof info);
        image_ = std::move(request.image);
        topDown_ = request.topDown;
        uint64_t table = image_.depth <= 8 ? (info.biClrUsed != 0 ? info.biClrUsed : uint64_t{1} << image_.depth) : 0;
        pixels_ = dib + info.biSize + table * 4;
        stride_ = static_cast<size_t>(DibStride(image_.width, image_.depth));
        bgra_.resize(static_cast<size_t>(image_.width) * 4);
        return Error::None;
    }
    const Image &image() const { return image_; }
    bool topDown() const { return topDown_; }
    // Row `y` from the top as blue, green, red, alpha.
    const uint8_t *rowFromTop(int32_t y) {
        int32_t stored = topDown_ ? y : image_.height - 1 - y;
        ConvertRow(image_, pixels_ + static_cast<size_t>(stored) * stride_, RowLayout::Bgra, bgra_.data());
        return bgra_.data();
    }

  private:
    Image image_;
    bool topDown_ = false;
    const uint8_t *pixels_ = nullptr;
    size_t stride_ = 0;
    std::vector<uint8_t> bgra_;
};

// Logical to device coordinates along one axis: (value - origin) * device / extent.
struct Axis {
    int64_t origin;
    int64_t extent;
    int64_t device;
    int64_t map(int64_t value) const { return (value - origin) * device / extent; }
};

class Portable final : public MetafilePlayer {
  public:
    bool plays(uint16_t function) const override {
        return function == kSetWindowOrg || function == kSetWindowExt || function == kSetStretchBltMode ||
               function == kStretchDib;
    }

    Error play(const std::vector<uint8_t> &records, const MetafileFrame &frame, int32_t width, int32_t height,
               std::vector<uint8_t> &pixels, Progress &progress) const override {
        Axis x{frame.left, frame.given ? frame.width : width, width};
        Axis y{frame.top, frame.given ? frame.height : height, height};
        RecordProgress played(progress, records);
        for (size_t at = kMetaHeaderBytes; at + kRecordHeaderBytes <= records.size();) {
            uint64_t words = Le32(records.data() + at);
            uint16_t function = Le16(records.data() + at + 4);
            Params params{records.data() + at + kRecordHeaderBytes, words - 3};
            if (function == kSetWindowOrg) {
                x.origin = params.signedAt(1);
                y.origin = params.signedAt(0);
            } else if (function == kSetWindowExt) {
                x.extent = params.signedAt(1);
                y.extent = params.signedAt(0);
            } else if (function == kStretchDib) {
                Error error = drawStretchDib(params, x, y, width, height, pixels);
                if (error != Error::None) return error;
            }
            at += static_cast<size_t>(words * 2);
            if (Error error = played.played(words * 2); error != Error::None) return error;
        }
        return Error::None;
    }

  private:
    static Error drawStretchDib(const Params &params, const Axis &x, const Axis &y, int32_t width, int32_t height,
                                std::vector<uint8_t> &pixels) {
        if (params.dwordAt(0) != kSrcCopy || params.at(2) != kDibRgbColours) return Error::Unsupported;
        RecordDib dib;
        if (Error error = dib.parse(params); error != Error::None) return error;
        int64_t srcHeight = params.signedAt(3), srcWidth = params.signedAt(4);
        int64_t srcY = params.signedAt(5), srcX = params.signedAt(6);
        int64_t dstHeight = params.signedAt(7), dstWidth = params.signedAt(8);
        int64_t dstY = params.signedAt(9), dstX = params.signedAt(10);
        if (srcWidth <= 0 || srcHeight <= 0) return Error::Unsupported;
        int64_t left = x.map(dstX), right = x.map(dstX + dstWidth);
        int64_t top = y.map(dstY), bottom = y.map(dstY + dstHeight);
        if (left == right || top == bottom) return Error::None;
        // A bottom-up DIB's source rectangle is measured from its bottom row.
        const Image &source = dib.image();
        int64_t srcTop = dib.topDown() ? srcY : source.height - srcY - srcHeight;
        const auto stride = static_cast<size_t>(DibStride(width, 24));
        const int64_t firstRow = std::max<int64_t>(0, std::min(top, bottom));
        const int64_t endRow = std::min<int64_t>(height, std::max(top, bottom));
        const int64_t firstColumn = std::max<int64_t>(0, std::min(left, right));
        const int64_t endColumn = std::min<int64_t>(width, std::max(left, right));
        for (int64_t py = firstRow; py < endRow; ++py) {
            // The source pixel under the centre of each destination pixel.
            int64_t sy = srcTop + ((py - top) * 2 + 1) * srcHeight / (2 * (bottom - top));
            if (sy < 0 || sy >= source.height) continue;
            const uint8_t *bgra = dib.rowFromTop(static_cast<int32_t>(sy));
            uint8_t *out = pixels.data() + static_cast<size_t>(py) * stride;
            for (int64_t px = firstColumn; px < endColumn; ++px) {
                int64_t sx = srcX + ((px - left) * 2 + 1) * srcWidth / (2 * (right - left));
                if (sx < 0 || sx >= source.width) continue;
                std::memcpy(out + px * 3, bgra + sx * 4, 3);
            }
        }
        return Error::None;
    }
};

}  // namespace

const MetafilePlayer &PortablePlayer() {
    static const Portable player;
    return player;
}

#ifndef _WIN32
// Natively there is no GDI: the portable player is the build's (gdi_player.cpp is the
// Win32 build's).
const MetafilePlayer &BuildPlayer() { return PortablePlayer(); }
#endif

}  // namespace vyk
