// The EPS and DCS codec: the binary header's sections, the header comments, the
// hexadecimal preview, and the TIFF preview handed to the TIFF codec.
#include "eps/eps_codec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vyk_plugin.h"
#include "wmf/wmf_codec.h"

namespace vyk {

namespace {

constexpr uint8_t kBinaryMagic[] = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr size_t kBinaryHeaderBytes = 30;
constexpr char kPostScriptMagic[] = "%!PS-Adobe-";
// What of a comment line is kept to be matched: more than any keyword and the numbers
// of %%BeginPreview need; the rest of a longer line is read past.
constexpr size_t kKeptLineBytes = 256;

// A part of the file the binary header names; absent when its length is 0.
struct Section {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool present() const { return length != 0; }
};

struct BinaryHeader {
    Section postscript;
    Section metafile;
    Section tiff;
    bool postscriptCut = false;  // the PostScript ran past the file's end: it is what there is of it
};

// A section as a file of its own: the source over its bytes and the Reader over that.
struct Part {
    std::unique_ptr<RangeSource> source;
    std::unique_ptr<Reader> reader;
};

Part PartOf(Reader &in, const Section &section) {
    Part part;
    part.source = std::make_unique<RangeSource>(in, section.offset, section.length);
    part.reader = std::make_unique<Reader>(*part.source);
    return part;
}

// The sections of a binary header of `count` bytes in a file of `fileSize`: Corrupt for
// a header cut short, a section that starts inside the header, or a preview that ends
// past the file (ends taken in 64 bits, so no length wraps them).  PostScript that runs
// past the file is cut to it: a file cut short, or whose PostScript length counts more
// than was written, still holds a whole preview, which is the picture.
Error ParseBinaryHeader(const uint8_t *head, size_t count, uint64_t fileSize, BinaryHeader &header) {
    if (count < kBinaryHeaderBytes) return Error::Corrupt;
    Section *sections[] = {&header.postscript, &header.metafile, &header.tiff};
    for (size_t i = 0; i < 3; ++i) {
        Section &section = *sections[i];
        section.offset = Le32(head + 4 + 8 * i);
        section.length = Le32(head + 8 + 8 * i);
        if (!section.present()) continue;
        if (section.offset < kBinaryHeaderBytes) return Error::Corrupt;
        if (section.offset + section.length <= fileSize) continue;
        if (&section != &header.postscript) return Error::Corrupt;
        header.postscriptCut = true;
        section.length = fileSize - std::min(section.offset, fileSize);
    }
    return Error::None;
}

bool StartsWith(const std::string &line, const char *prefix) { return line.rfind(prefix, 0) == 0; }

// The next line of `in` (ended by CR or LF, so CR LF is a line and a blank one),
// stopping at `limit`; `line` keeps its first kKeptLineBytes bytes.  False at the end
// of the stream (or of the search) with nothing read, or when the read failed.
bool ReadLine(Reader &in, uint64_t limit, std::string &line) {
    line.clear();
    if (in.position() >= limit || in.remaining() == 0) return false;
    uint8_t c = 0;
    while (in.position() < limit && in.remaining() > 0) {
        if (!in.byte(c)) return false;
        if (c == '\r' || c == '\n') break;
        if (line.size() < kKeptLineBytes) line.push_back(static_cast<char>(c));
    }
    return true;
}

// What the PostScript's comments say.
struct Comments {
    bool plates = false;       // they name colour plates: a DCS file
    bool lightIsOne = false;   // %%Creator names ImageMagick, whose previews have 1 for white
    bool preview = false;      // %%BeginPreview met: the Reader stands after its line
    bool ended = false;        // the comments ended (or the search did) before the PostScript
    std::string dimensions;    // the rest of the %%BeginPreview line
    std::string boundingBox;   // the rest of the %%BoundingBox line
};

bool NamesPlate(const std::string &line) {
    for (const char *keyword : {"%%CyanPlate:", "%%MagentaPlate:", "%%YellowPlate:", "%%BlackPlate:", "%%PlateFile:"}) {
        if (StartsWith(line, keyword)) return true;
    }
    return false;
}

// Where the comments a preview may follow are over: PostScript code, or the prolog,
// the setup, the first page or the trailer.
bool EndsComments(const std::string &line) {
    if (line[0] != '%') return true;
    for (const char *keyword : {"%%BeginProlog", "%%BeginSetup", "%%Page:", "%%Trailer", "%%EOF"}) {
        if (StartsWith(line, keyword)) return true;
    }
    return false;
}

// Reads the comments of `postscript` from its start, up to %%BeginPreview, the end of
// the comments or kCommentSearchBytes.
Error ScanComments(Reader &postscript, Comments &comments) {
    std::string line;
    while (ReadLine(postscript, kCommentSearchBytes, line)) {
        if (line.empty()) continue;
        if (StartsWith(line, "%%BeginPreview:")) {
            comments.preview = comments.ended = true;
            comments.dimensions = line.substr(std::strlen("%%BeginPreview:"));
            return Error::None;
        }
        if (NamesPlate(line)) comments.plates = true;
        if (StartsWith(line, "%%BoundingBox:")) comments.boundingBox = line.substr(std::strlen("%%BoundingBox:"));
        if (StartsWith(line, "%%Creator:") && line.find("ImageMagick") != std::string::npos) comments.lightIsOne = true;
        if (EndsComments(line)) {
            comments.ended = true;
            return Error::None;
        }
    }
    if (postscript.error() != Error::None) return postscript.error();
    comments.ended = postscript.position() >= kCommentSearchBytes;
    return Error::None;
}

// The first `count` whole numbers of `text` (a minus sign allowed), separated by
// blanks; false when there are fewer or one is beyond 32 bits.
template <size_t count>
bool ParseNumbers(const std::string &text, int32_t (&values)[count]) {
    size_t at = 0;
    for (int32_t &value : values) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        bool negative = at < text.size() && text[at] == '-';
        if (negative) ++at;
        if (at == text.size() || text[at] < '0' || text[at] > '9') return false;
        int64_t number = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            number = number * 10 + (text[at] - '0');
            if (number > INT32_MAX) return false;
        }
        value = static_cast<int32_t>(negative ? -number : number);
    }
    return true;
}

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes the digits of a preview's data lines spell, read as one stream of digits
// whatever the lengths of the lines (a byte may be split across two), each line "%"
// and digits (anything else on it skipped).
class HexData {
  public:
    explicit HexData(Reader &in) : in_(in) {}

    // The next `count` bytes.  Corrupt when the data end first: the file's end, or a
    // line that is not a data line (a DSC comment such as %%EndPreview, PostScript).
    Error take(uint8_t *out, size_t count) {
        for (size_t done = 0; done < count;) {
            uint8_t c = 0;
            if (!in_.byte(c)) return in_.error();
            if (c == '\r' || c == '\n') {
                at_ = At::LineStart;
                continue;
            }
            if (at_ == At::LineStart) {
                if (c != '%') return Error::Corrupt;
                at_ = At::Marked;
                continue;
            }
            if (at_ == At::Marked && c == '%') return Error::Corrupt;
            at_ = At::Data;
            int value = HexValue(c);
            if (value < 0) continue;
            if (!half_) {
                high_ = static_cast<uint8_t>(value << 4);
            } else {
                out[done++] = static_cast<uint8_t>(high_ | value);
            }
            half_ = !half_;
        }
        return Error::None;
    }

    // After the last byte: the rest of its line, then data lines without digits and
    // blank lines (ImageMagick ends a preview whose data fill their last line with an
    // empty "%  " line), then %%EndPreview.  Corrupt for anything else before it: a
    // digit there is data the preview's size has no room for.
    Error finish() {
        uint8_t c = 0;
        while (at_ != At::LineStart) {
            if (!in_.byte(c)) return in_.error();
            if (c == '\r' || c == '\n') at_ = At::LineStart;
        }
        for (;;) {
            do {
                if (!in_.byte(c)) return in_.error();
            } while (c == '\r' || c == '\n');
            if (c != '%') return Error::Corrupt;
            if (!in_.byte(c)) return in_.error();
            if (c == '%') return expect("EndPreview");
            while (c != '\r' && c != '\n') {
                if (HexValue(c) >= 0) return Error::Corrupt;
                if (!in_.byte(c)) return in_.error();
            }
        }
    }

  private:
    enum class At { LineStart, Marked, Data };  // Marked: just after a line's "%"

    // The next bytes spell `word` (Corrupt otherwise).
    Error expect(const char *word) {
        for (const char *w = word; *w != '\0'; ++w) {
            uint8_t c = 0;
            if (!in_.byte(c)) return in_.error();
            if (c != static_cast<uint8_t>(*w)) return Error::Corrupt;
        }
        return Error::None;
    }

    Reader &in_;
    At at_ = At::LineStart;
    bool half_ = false;  // a byte's first digit has been read, into high_
    uint8_t high_ = 0;
};

struct HexLayout {
    uint16_t depth = 0;  // of the preview's pixels: 1, 2, 4 or 8
    uint64_t dataStart = 0;
};

class HexPreviewDecoder final : public Decoder {
  public:
    HexPreviewDecoder(Part part, const HexLayout &layout) : part_(std::move(part)), layout_(layout) {}

    Error decode(RowSink &rows, Progress &progress) override {
        Reader &in = *part_.reader;
        if (!in.seek(layout_.dataStart)) return in.error();
        HexData data(in);
        std::vector<uint8_t> packed(static_cast<size_t>(PackedRowBytes(image.width, layout_.depth)));
        std::vector<uint8_t> row(static_cast<size_t>(DibStride(image.width, image.depth)), 0);
        for (int32_t y = 0; y < image.height; ++y) {
            Error error = data.take(packed.data(), packed.size());
            if (error != Error::None) return error;
            if (layout_.depth == 2) {
                for (int32_t x = 0; x < image.width; ++x) SetIndexAt(row.data(), x, 4, IndexAt(packed.data(), x, 2));
            } else {
                std::copy(packed.begin(), packed.end(), row.begin());
            }
            if ((error = rows.put(y, row.data())) != Error::None) return error;
            if ((error = progress.update(static_cast<uint64_t>(y) + 1, static_cast<uint64_t>(image.height))) !=
                Error::None) {
                return error;
            }
        }
        return data.finish();
    }

  private:
    Part part_;
    HexLayout layout_;
};

// The hexadecimal preview whose %%BeginPreview line `comments` met in `postscript`.
Error OpenHexPreview(Part postscript, const Comments &comments, std::unique_ptr<Decoder> &decoder) {
    int32_t numbers[4];  // width, height, depth, lines (not needed, as the digits run across lines)
    if (!ParseNumbers(comments.dimensions, numbers) || numbers[0] < 1 || numbers[1] < 1) return Error::Corrupt;
    // Before the digits' length is judged, which refuses a cut bomb only as damaged.
    if (Error error = CheckLimits(numbers[0], numbers[1], 0); error != Error::None) return error;
    HexLayout layout;
    if (numbers[2] != 1 && numbers[2] != 2 && numbers[2] != 4 && numbers[2] != 8) return Error::Unsupported;
    layout.depth = static_cast<uint16_t>(numbers[2]);
    layout.dataStart = postscript.reader->position();
    // Two digits a byte at least: a preview larger than the rest of the file is cut short.
    auto rowBytes = static_cast<uint64_t>(PackedRowBytes(numbers[0], layout.depth));
    if (!FitsIn(static_cast<uint64_t>(numbers[1]), 2 * rowBytes, postscript.reader->remaining())) return Error::Corrupt;
    Image image;
    image.width = numbers[0];
    image.height = numbers[1];
    image.depth = layout.depth == 2 ? 4 : layout.depth;
    std::vector<RGBQUAD> greys = GreyPalette(layout.depth);  // black to white
    if (!comments.lightIsOne) std::reverse(greys.begin(), greys.end());
    image.palette = PaddedPalette(image.depth, greys);
    auto opened = std::make_unique<HexPreviewDecoder>(std::move(postscript), layout);
    opened->image = std::move(image);
    opened->subformat = VYK_EPS_HEX_PREVIEW;
    decoder = std::move(opened);
    return Error::None;
}

// A preview in a format of its own, read by that format's decoder over the preview's
// bytes, which it reads through the Part it holds.
class EmbeddedDecoder final : public Decoder {
  public:
    EmbeddedDecoder(Part part, std::unique_ptr<Decoder> inner) : part_(std::move(part)), inner_(std::move(inner)) {
        image = inner_->image;
    }
    Error decode(RowSink &rows, Progress &progress) override { return inner_->decode(rows, progress); }

  private:
    Part part_;
    std::unique_ptr<Decoder> inner_;  // after part_, so it goes first
};

// The metafile codec rendering into the picture's bounding box (a point a pixel, the
// larger side at most the codec's largest), or into its own box when the comments give
// none.
void RenderInBoundingBox(const std::string &boundingBox, WmfCodec &metafile) {
    int32_t corners[4];  // lower left x and y, upper right x and y
    if (!ParseNumbers(boundingBox, corners)) return;
    int64_t width = int64_t{corners[2]} - corners[0], height = int64_t{corners[3]} - corners[1];
    if (width < 1 || height < 1) return;
    int64_t larger = std::max(width, height), most = WmfCodec::kLargestSide;
    if (larger > most) {
        width = std::max<int64_t>(1, (2 * width * most + larger) / (2 * larger));
        height = std::max<int64_t>(1, (2 * height * most + larger) / (2 * larger));
    }
    metafile.setRenderBox(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

Error OpenEmbedded(const Codec &codec, Reader &in, const Section &section, int32_t subformat,
                   std::unique_ptr<Decoder> &decoder) {
    Part part = PartOf(in, section);
    std::unique_ptr<Decoder> inner;
    Error error = OpenImage(codec, *part.reader, 0, inner);
    // The header names a preview that is not one: the file contradicts itself.
    if (error == Error::NotRecognised || error == Error::BadArgument) return Error::Corrupt;
    if (error != Error::None) return error;
    auto opened = std::make_unique<EmbeddedDecoder>(std::move(part), std::move(inner));
    opened->subformat = subformat;
    decoder = std::move(opened);
    return Error::None;
}

}  // namespace

Error EpsCodec::open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const {
    uint8_t head[kBinaryHeaderBytes];
    auto count = static_cast<size_t>(std::min<uint64_t>(sizeof head, in.size()));
    if (!in.seek(0) || !in.read(head, count)) return in.error();
    bool binary = count >= sizeof kBinaryMagic && std::memcmp(head, kBinaryMagic, sizeof kBinaryMagic) == 0;
    BinaryHeader header;
    if (binary) {
        Error error = ParseBinaryHeader(head, count, in.size(), header);
        if (error != Error::None) return error;
    } else if (count < std::strlen(kPostScriptMagic) ||
               std::memcmp(head, kPostScriptMagic, std::strlen(kPostScriptMagic)) != 0) {
        return Error::NotRecognised;
    } else {
        header.postscript = {0, in.size()};
    }
    Part postscript = PartOf(in, header.postscript);
    Comments comments;
    Error error = ScanComments(*postscript.reader, comments);
    if (error != Error::None) return error;
    if (comments.plates != (family_ == Family::Dcs)) {
        // Comments cut short may have lost the plates that made the file a DCS one.
        return family_ == Family::Dcs && !comments.ended ? Error::Corrupt : Error::NotRecognised;
    }
    if (page != 0) return Error::BadArgument;
    if (header.tiff.present()) return OpenEmbedded(tiff_, in, header.tiff, VYK_EPS_TIFF_PREVIEW, decoder);
    if (header.metafile.present()) {
        WmfCodec metafile;  // its decoders keep nothing of it
        RenderInBoundingBox(comments.boundingBox, metafile);
        return OpenEmbedded(metafile, in, header.metafile, VYK_EPS_WMF_PREVIEW, decoder);
    }
    if (comments.preview) return OpenHexPreview(std::move(postscript), comments, decoder);
    // A file whose PostScript is cut short (its comments not ended, or the binary
    // header's section past the file) may have lost the preview it had.
    bool cut = binary ? header.postscriptCut : !comments.ended;
    return cut ? Error::Corrupt : Error::NoPreview;
}

Error EpsCodec::write(Writer & /*out*/, const Image & /*image*/, RowSource & /*rows*/, Progress & /*progress*/) const {
    return Error::BadDepth;
}

}  // namespace vyk
