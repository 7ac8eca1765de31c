// GIF through giflib: its decoder reads through a function over the codec's Reader,
// record by record, so that frames before the one asked for are skipped without being
// decoded (or, where the frame is remembered, not read at all: the Reader is moved to
// it under giflib, which holds nothing of the file between records); its encoder writes
// into memory, from which a page to append is cut.
#include "gif/gif_codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "vyk_plugin.h"

namespace vyk {

namespace {

constexpr int kDelayHundredths = 10;
constexpr size_t kHeaderBytes = 13;  // signature, version and logical screen, no global table
// The most a page's canvas may take (a byte a pixel for palette pages, four for 32-bit
// ones), as libtiff's buffers are bounded in the TIFF codec: a larger page is refused
// as too large (NoMemory) before anything is decoded.
constexpr int64_t kLargestCanvas = int64_t{512} << 20;

int ReadFromReader(GifFileType *gif, GifByteType *buffer, int count) {
    auto &in = *static_cast<Reader *>(gif->UserData);
    auto n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(std::max(count, 0)), in.remaining()));
    return n == 0 || in.read(buffer, n) ? static_cast<int>(n) : 0;
}

int WriteToMemory(GifFileType *gif, const GifByteType *bytes, int count) {
    auto &out = *static_cast<std::vector<uint8_t> *>(gif->UserData);
    try {
        out.insert(out.end(), bytes, bytes + count);
    } catch (const std::bad_alloc &) {
        return 0;  // never through giflib's C frames
    }
    return count;
}

struct DecoderCloser {
    void operator()(GifFileType *gif) const { DGifCloseFile(gif, nullptr); }
};
using GifReading = std::unique_ptr<GifFileType, DecoderCloser>;

struct EncoderCloser {
    void operator()(GifFileType *gif) const { EGifCloseFile(gif, nullptr); }
};
using GifWriting = std::unique_ptr<GifFileType, EncoderCloser>;

Error OpenForReading(Reader &in, GifReading &gif) {
    uint8_t signature[6];
    if (!in.seek(0) || !in.read(signature, sizeof signature) || std::memcmp(signature, "GIF8", 4) != 0 ||
        (signature[4] != '7' && signature[4] != '9') || signature[5] != 'a' || !in.seek(0))
        return in.error() != Error::None && in.error() != Error::Corrupt ? in.error() : Error::NotRecognised;
    int error = 0;
    gif.reset(DGifOpen(&in, ReadFromReader, &error));
    return gif ? Error::None : Error::Corrupt;
}

constexpr size_t kEveryFrame = std::numeric_limits<size_t>::max();

// Skips the data sub-blocks of an extension or of a frame's pixels.  Each sub-block
// read takes at least its length byte from the file or fails, so the loops end.
bool SkipExtension(GifFileType *gif, GifByteType *block) {
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}
bool SkipPixels(GifFileType *gif) {
    int codeSize = 0;
    GifByteType *block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
    while (block != nullptr) {
        if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

const ColorMapObject *TableOf(const GifFileType *gif) {
    return gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
}

// Which colour table `map` is: a hash of its entries (FNV-1a), so that frames with
// local tables alike, or alike the global one, are known to share one; 0 for none.
uint64_t TableId(const ColorMapObject *map) {
    if (map == nullptr) return 0;
    uint64_t hash = 14695981039346656037u;
    auto mix = [&hash](uint32_t value) { hash = (hash ^ value) * 1099511628211u; };
    mix(static_cast<uint32_t>(map->ColorCount));
    for (int i = 0; i < map->ColorCount; ++i) {
        const GifColorType &c = map->Colors[i];
        mix(static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue);
    }
    return hash | 1;
}

// The frame whose image descriptor `gif` has just read, under `control`.  A frame
// without a colour table is drawn in 256 greys.
GifFrameFacts FactsOf(const GifFileType *gif, const GraphicsControlBlock &control) {
    const GifImageDesc &d = gif->Image;
    const ColorMapObject *map = TableOf(gif);
    int colours = map != nullptr ? map->ColorCount : 256;
    // A transparent index past the table names no pixel's colour: the frame has none.
    int transparent = control.TransparentColor < colours ? control.TransparentColor : NO_TRANSPARENT_COLOR;
    return GifFrameFacts{d.Left, d.Top, d.Width, d.Height, control.DisposalMode, transparent, colours, TableId(map)};
}

constexpr GraphicsControlBlock kNoControl{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};

// Reads records from where `gif` stands, the beginning of frame `frame`, up to the
// image descriptor of frame `stop` (left for its pixels to be read, with its graphic
// control in `control`), or through the rest of the file when `stop` is kEveryFrame;
// adds to `frames` (when given) where each frame it did not know yet begins, and its
// facts.  Extensions of any label are skipped by their sub-blocks.  Every record read
// takes at least one byte of the file or fails, so the walk ends.
Error WalkRecords(Reader &in, GifFileType *gif, size_t frame, size_t stop, GifFrames *frames,
                  GraphicsControlBlock &control) {
    control = kNoControl;
    uint64_t begins = in.position();
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) {
            // A file that ends where a record would begin has just lost its trailer.
            bool lostTrailer = in.remaining() == 0 && in.error() != Error::ReadFailed;
            if (lostTrailer && frames != nullptr) frames->trailerAt = 0;
            return lostTrailer && stop == kEveryFrame ? Error::None : Error::Corrupt;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            if (frames != nullptr) {
                frames->trailerAt = in.position() - 1;
                frames->restAt = begins;
            }
            return stop == kEveryFrame ? Error::None : Error::BadArgument;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return Error::Corrupt;
            GraphicsControlBlock read = kNoControl;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK)
                control = read;
            if (!SkipExtension(gif, block)) return Error::Corrupt;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) return Error::Corrupt;
            if (frames != nullptr && frame == frames->starts.size()) {
                frames->starts.push_back(begins);
                frames->facts.push_back(FactsOf(gif, control));
            }
            if (frame++ == stop) return Error::None;
            if (!SkipPixels(gif)) return Error::Corrupt;
            begins = in.position();
            control = kNoControl;
        } else {
            return Error::Corrupt;
        }
    }
}

// Where a walk to frame `stop` begins: at that frame when `frames` knows where it
// begins, else at the last it knows (walked again to get past it), else at the first,
// where DGifOpen left `in` (after the header and the global colour table).
bool PlaceWalk(Reader &in, const GifFrames &frames, size_t stop, size_t &frame) {
    frame = 0;
    if (frames.starts.empty()) return true;
    frame = std::min(stop, frames.starts.size() - 1);
    return frames.starts[frame] < in.size() && in.seek(frames.starts[frame]);
}

// Opens the file `in` reads and walks its records to frame `stop` (kEveryFrame: to the
// end), from the frame nearest it that `memory` remembers of the file, whose facts
// `frames` then are.  When a walk from remembered frames meets what is no GIF record
// there, the file is walked once more from its first frame.
Error WalkTo(FileMemory<GifFrames> &memory, Reader &in, size_t stop, GifReading &gif, GifFrames *&frames,
             GraphicsControlBlock &control) {
    auto walk = [&](bool &remembered) {
        frames = memory.recall(in);
        remembered = frames != nullptr;
        if (!remembered) frames = &memory.keep(in, GifFrames());
        size_t frame = 0;
        Error error = OpenForReading(in, gif);
        if (error == Error::None && !PlaceWalk(in, *frames, stop, frame)) error = Error::Corrupt;
        return error != Error::None ? error : WalkRecords(in, gif.get(), frame, stop, frames, control);
    };
    bool remembered = false;
    Error error = walk(remembered);
    if (error != Error::Corrupt || !remembered) return error;
    memory.forget(in);
    return walk(remembered);
}

uint16_t DepthFor(int colours) { return colours <= 2 ? 1 : colours <= 16 ? 4 : 8; }

// The page's canvas: the logical screen, grown to the first frame where that frame is
// larger (as Pillow takes it), so that a screen left 0 x 0 still shows its frames.
void CanvasSize(const GifFileType *gif, const GifFrameFacts &first, int32_t &width, int32_t &height) {
    width = std::max<int32_t>(gif->SWidth, first.left + first.width);
    height = std::max<int32_t>(gif->SHeight, first.top + first.height);
}

bool CoversScreen(const GifFrameFacts &frame, int32_t width, int32_t height) {
    return frame.left == 0 && frame.top == 0 && frame.width >= width && frame.height >= height &&
           frame.transparent < 0;
}

// The frame page `page` is composed from: the last one up to it that covers the
// screen with no transparent index and, when a later frame follows, does not give back
// by its disposal what lay under it; else the first.
size_t ComposeStart(const std::vector<GifFrameFacts> &facts, size_t page, int32_t width, int32_t height) {
    for (size_t k = page; k > 0; --k) {
        if (CoversScreen(facts[k], width, height) && (k == page || facts[k].disposal != DISPOSE_PREVIOUS)) return k;
    }
    return 0;
}

// The DIB a page becomes.
struct PageForm {
    bool palette = false;  // else 32 bits with alpha
    int transparent = -1;  // the palette's transparent index, -1 for none
    int colours = 0;       // the palette's entries: the table, and the spare transparent one
    uint32_t clear = 0;    // the cell of a pixel nothing was drawn on
};

// A palette page where frames start..page share a table and a transparent index: the
// index is that one, or, where pixels may be left transparent (the first frame does not
// cover the screen, or a disposal clears or restores) and the frames name none, the
// entry after the table; a full table of 256 leaves no entry, and such pixels show the
// screen's background colour, as ImageMagick and Pillow show them (the page stays a
// palette page, which the library's page reads take).  Otherwise 32 bits.
PageForm FormOf(const std::vector<GifFrameFacts> &facts, size_t start, size_t page, int32_t width, int32_t height,
                int background) {
    const GifFrameFacts &last = facts[page];
    bool cleared = !CoversScreen(facts[start], width, height);
    for (size_t k = start; k <= page; ++k) {
        const GifFrameFacts &frame = facts[k];
        if (frame.table != last.table || frame.transparent != last.transparent) return PageForm{};
        if (k < page && (frame.disposal == DISPOSE_BACKGROUND || frame.disposal == DISPOSE_PREVIOUS)) cleared = true;
    }
    int transparent = last.transparent >= 0 || !cleared ? last.transparent : last.colours < 256 ? last.colours : -1;
    int clear = transparent >= 0 ? transparent : background < last.colours ? background : 0;
    return PageForm{true, transparent, std::max(last.colours, transparent + 1), static_cast<uint32_t>(clear)};
}

// Composes frames of a file into one page and hands its rows on.  `gif` stands at the
// image descriptor of the first frame; a cell of the canvas is a palette index (palette
// pages, a byte) or blue, green, red and alpha (four bytes; 0: transparent).  Every
// step works on a frame's rectangle, clipped to the canvas, so the cost is the canvas
// and the frames' pixels.
class GifDecoder final : public Decoder {
  public:
    GifDecoder(Reader &in, GifReading gif, std::vector<GifFrameFacts> frames, PageForm form)
        : in_(in), gif_(std::move(gif)), frames_(std::move(frames)), form_(form) {}

    Error decode(RowSink &rows, Progress &progress) override {
        uint32_t clear = form_.clear;
        cells_.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * cellBytes(), 0);
        if (clear != 0) fillRect(Rect{0, 0, image.width, image.height}, clear);
        uint64_t lines = 0;
        for (const GifFrameFacts &frame : frames_) lines += static_cast<uint64_t>(std::max(frame.height, 0));
        uint64_t done = 0;
        std::vector<uint8_t> under;  // what a frame that restores the page after it covers
        for (size_t i = 0; i < frames_.size(); ++i) {
            const GifFrameFacts &frame = frames_[i];
            GraphicsControlBlock control;
            Error error = i == 0 ? Error::None : WalkRecords(in_, gif_.get(), 0, 0, nullptr, control);
            if (error != Error::None) return error == Error::BadArgument ? Error::Corrupt : error;
            bool last = i + 1 == frames_.size();
            if (!last && frame.disposal == DISPOSE_PREVIOUS) copyRect(frame, under, true);
            if ((error = draw(frame, progress, done, lines)) != Error::None) return error;
            if (!last && frame.disposal == DISPOSE_PREVIOUS) copyRect(frame, under, false);
            if (!last && frame.disposal == DISPOSE_BACKGROUND) fillRect(clipped(frame), clear);
        }
        return putRows(rows);
    }

  private:
    struct Rect {
        int32_t x0, y0, x1, y1;
    };
    Rect clipped(const GifFrameFacts &frame) const {
        return Rect{std::min(frame.left, image.width), std::min(frame.top, image.height),
                    std::min(frame.left + frame.width, image.width), std::min(frame.top + frame.height, image.height)};
    }
    size_t cellBytes() const { return form_.palette ? 1 : 4; }
    uint8_t *cellAt(int32_t x, int32_t y) {
        size_t at = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
        return cells_.data() + at * cellBytes();
    }
    uint32_t cell(int32_t x, int32_t y) { return form_.palette ? *cellAt(x, y) : Le32(cellAt(x, y)); }
    void setCell(int32_t x, int32_t y, uint32_t value) {
        if (form_.palette) {
            *cellAt(x, y) = static_cast<uint8_t>(value);
        } else {
            PutLe32(cellAt(x, y), value);
        }
    }
    // Copies the frame's rectangle of the canvas into `saved`, or back from it.
    void copyRect(const GifFrameFacts &frame, std::vector<uint8_t> &saved, bool out) {
        Rect r = clipped(frame);
        size_t bytes = static_cast<size_t>(r.x1 - r.x0) * cellBytes();
        if (out) saved.resize(bytes * static_cast<size_t>(r.y1 - r.y0));
        for (int32_t y = r.y0; y < r.y1 && bytes > 0; ++y) {
            uint8_t *line = saved.data() + bytes * static_cast<size_t>(y - r.y0);
            if (out) {
                std::memcpy(line, cellAt(r.x0, y), bytes);
            } else {
                std::memcpy(cellAt(r.x0, y), line, bytes);
            }
        }
    }
    void fillRect(const Rect &r, uint32_t value) {
        for (int32_t y = r.y0; y < r.y1; ++y) {
            for (int32_t x = r.x0; x < r.x1; ++x) setCell(x, y, value);
        }
    }
    // The cell of pixel `index` of a frame drawn with `map` (greys without one); an index
    // past the table is read as 0, as ImageMagick reads it.
    uint32_t cellOf(uint32_t index, const ColorMapObject *map, int colours) const {
        if (index >= static_cast<uint32_t>(colours)) index = 0;
        if (form_.palette) return index;
        if (map == nullptr) return index * 0x010101u | 0xFF000000u;
        const GifColorType &c = map->Colors[index];
        return uint32_t{c.Blue} | uint32_t{c.Green} << 8 | uint32_t{c.Red} << 16 | 0xFF000000u;
    }
    Error draw(const GifFrameFacts &frame, Progress &progress, uint64_t &done, uint64_t lines) {
        if (frame.width <= 0 || frame.height <= 0) return SkipPixels(gif_.get()) ? Error::None : Error::Corrupt;
        const ColorMapObject *map = TableOf(gif_.get());
        std::vector<GifPixelType> line(static_cast<size_t>(frame.width));
        // Interlaced frames hold every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        const int32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        bool interlaced = gif_->Image.Interlace;
        Rect r = clipped(frame);
        for (int pass = interlaced ? 0 : 3; pass < 4; ++pass) {
            int32_t start = interlaced ? starts[pass] : 0, step = interlaced ? steps[pass] : 1;
            for (int32_t y = start; y < frame.height; y += step) {
                if (DGifGetLine(gif_.get(), line.data(), frame.width) != GIF_OK) return Error::Corrupt;
                int32_t row = frame.top + y;
                for (int32_t x = r.x0; row < r.y1 && x < r.x1; ++x) {
                    uint32_t index = line[static_cast<size_t>(x - frame.left)];
                    if (static_cast<int>(index) != frame.transparent) setCell(x, row, cellOf(index, map, frame.colours));
                }
                Error error = progress.update(++done, lines);
                if (error != Error::None) return error;
            }
        }
        return Error::None;
    }
    Error putRows(RowSink &rows) {
        std::vector<uint8_t> dib(static_cast<size_t>(DibStride(image.width, image.depth)));
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                uint32_t value = cell(x, y);
                if (form_.palette) {
                    SetIndexAt(dib.data(), x, image.depth, static_cast<uint8_t>(value));
                } else {
                    PutLe32(dib.data() + 4 * static_cast<size_t>(x), value);
                }
            }
            Error error = rows.put(y, dib.data());
            if (error != Error::None) return error;
        }
        return Error::None;
    }

    Reader &in_;
    GifReading gif_;
    std::vector<GifFrameFacts> frames_;  // the page's frame and those it is composed over
    PageForm form_;
    std::vector<uint8_t> cells_;
};

ColorMapObject *MapOf(const Image &image) {
    std::vector<GifColorType> colours;
    for (const RGBQUAD &c : image.palette) colours.push_back(GifColorType{c.rgbRed, c.rgbGreen, c.rgbBlue});
    return GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
}
struct MapFree {
    void operator()(ColorMapObject *map) const { GifFreeMapObject(map); }
};

bool PutDelay(GifFileType *gif) {
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, kDelayHundredths, NO_TRANSPARENT_COLOR};
    GifByteType bytes[4];
    size_t length = EGifGCBToExtension(&control, bytes);
    return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes) == GIF_OK;
}

bool PutLooping(GifFileType *gif) {
    static const GifByteType name[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType forever[] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof name, name) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof forever, forever) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

enum class Framing {
    Still,      // one image, its palette global
    FirstPage,  // the same, with the looping and delay extensions of an animation
    LaterPage,  // a page's bytes for appending: no global table, a local one, a delay
};

// A whole GIF file of `image` into `bytes`.
Error Encode(const Image &image, RowSource &rows, Progress &progress, Framing framing, std::vector<uint8_t> &bytes) {
    int error = 0;
    GifWriting gif(EGifOpen(&bytes, WriteToMemory, &error));
    std::unique_ptr<ColorMapObject, MapFree> map(MapOf(image));
    if (!gif || !map) return Error::NoMemory;
    EGifSetGifVersion(gif.get(), true);
    bool local = framing == Framing::LaterPage;
    bool ok = EGifPutScreenDesc(gif.get(), image.width, image.height, 8, 0, local ? nullptr : map.get()) == GIF_OK &&
              (framing != Framing::FirstPage || PutLooping(gif.get())) &&
              (framing == Framing::Still || PutDelay(gif.get())) &&
              EGifPutImageDesc(gif.get(), 0, 0, image.width, image.height, false, local ? map.get() : nullptr) == GIF_OK;
    if (!ok) return Error::WriteFailed;
    std::vector<uint8_t> dib(static_cast<size_t>(DibStride(image.width, image.depth)));
    std::vector<GifPixelType> line(static_cast<size_t>(image.width));
    for (int32_t y = 0; y < image.height; ++y) {
        Error failed = rows.get(y, dib.data());
        if (failed != Error::None) return failed;
        for (int32_t x = 0; x < image.width; ++x) line[static_cast<size_t>(x)] = IndexAt(dib.data(), x, image.depth);
        if (EGifPutLine(gif.get(), line.data(), image.width) != GIF_OK) return Error::WriteFailed;
        if ((failed = progress.update(static_cast<uint64_t>(y) + 1, static_cast<uint64_t>(image.height))) != Error::None)
            return failed;
    }
    GifFileType *closing = gif.release();
    return EGifCloseFile(closing, &error) == GIF_OK ? Error::None : Error::WriteFailed;
}

Error CheckSize(const Image &image) {
    return image.width <= 0xFFFF && image.height <= 0xFFFF ? Error::None : Error::BadDepth;
}

}  // namespace

// The image of a page of `form` whose frame `gif` has just described.
Image PageImage(const GifFileType *gif, const PageForm &form, int32_t width, int32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    const ColorMapObject *map = TableOf(gif);
    if (!form.palette) {
        image.depth = 32;
        image.alpha = true;
    } else if (map != nullptr) {
        std::vector<RGBQUAD> colours;
        for (int i = 0; i < map->ColorCount; ++i) {
            const GifColorType &c = map->Colors[i];
            colours.push_back(RGBQUAD{c.Blue, c.Green, c.Red, 255});
        }
        image.depth = DepthFor(form.colours);
        image.palette = PaddedPalette(image.depth, colours);
    } else {
        image.depth = 8;
        image.palette = GreyPalette(8);
    }
    if (form.palette && form.transparent >= 0) image.palette[static_cast<size_t>(form.transparent)].rgbReserved = 0;
    return image;
}

Error GifCodec::open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const {
    GifReading gif;
    GifFrames *frames = nullptr;
    GraphicsControlBlock control;
    auto at = static_cast<size_t>(page);
    Error error = WalkTo(frames_, in, at, gif, frames, control);
    if (error != Error::None) return error;
    const std::vector<GifFrameFacts> &facts = frames->facts;
    if (facts.size() <= at) return Error::Internal;
    if (facts[at].width <= 0 || facts[at].height <= 0) return Error::Corrupt;
    int32_t width = 0, height = 0;
    CanvasSize(gif.get(), facts[0], width, height);
    size_t start = ComposeStart(facts, at, width, height);
    PageForm form = FormOf(facts, start, at, width, height, gif->SBackGroundColor);
    const int64_t canvasBytes = static_cast<int64_t>(width) * height * (form.palette ? 1 : 4);
    if (Error limit = CheckLimits(width, height, static_cast<uint64_t>(canvasBytes)); limit != Error::None) return limit;
    if (canvasBytes > kLargestCanvas) return Error::NoMemory;
    Image image = PageImage(gif.get(), form, width, height);
    int32_t subformat = gif->Image.Interlace ? VYK_GIF_INTERLACED : 0;
    std::vector<GifFrameFacts> composed(facts.begin() + static_cast<std::ptrdiff_t>(start),
                                        facts.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    if (start != at) {  // back to the first frame drawn
        uint64_t first = frames->starts[start];
        error = OpenForReading(in, gif);
        if (error == Error::None) error = in.seek(first) ? WalkRecords(in, gif.get(), 0, 0, nullptr, control) : in.error();
        if (error != Error::None) return error == Error::BadArgument ? Error::Corrupt : error;
    }
    auto opened = std::make_unique<GifDecoder>(in, std::move(gif), std::move(composed), form);
    opened->subformat = subformat;
    opened->image = std::move(image);
    decoder = std::move(opened);
    return Error::None;
}

Error GifCodec::countPages(Reader &in, int32_t &count) const {
    GifReading gif;
    GifFrames *frames = nullptr;
    GraphicsControlBlock control;
    Error error = WalkTo(frames_, in, kEveryFrame, gif, frames, control);
    if (error == Error::None && frames->starts.empty()) error = Error::Corrupt;
    if (error == Error::None) count = static_cast<int32_t>(std::min<size_t>(frames->starts.size(), INT32_MAX));
    return error;
}

Error GifCodec::write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const {
    std::vector<uint8_t> bytes;
    Error error = CheckSize(image);
    if (error == Error::None) error = Encode(image, rows, progress, Framing::Still, bytes);
    if (error != Error::None) return error;
    return out.write(bytes.data(), bytes.size()) ? Error::None : out.error();
}

Error GifCodec::appendPage(Reader &in, const Image &image, RowSource &rows, Progress &progress, PageEdit &edit) const {
    Error error = CheckSize(image);
    if (error != Error::None) return error;
    if (in.size() == 0) return Encode(image, rows, progress, Framing::FirstPage, edit.tail);

    // Only onto a whole GIF this codec reads, just before its trailer.
    uint8_t head[10];
    GifReading gif;
    GifFrames *frames = nullptr;
    GraphicsControlBlock control;
    if ((error = WalkTo(frames_, in, kEveryFrame, gif, frames, control)) != Error::None) return error;
    uint64_t trailerAt = frames->trailerAt, restAt = frames->restAt;
    if (trailerAt == 0 || !in.seek(0) || !in.read(head, sizeof head)) return Error::Corrupt;
    std::vector<uint8_t> bytes;
    if ((error = Encode(image, rows, progress, Framing::LaterPage, bytes)) != Error::None) return error;
    if (bytes.size() < kHeaderBytes + 1) return Error::Internal;
    edit.tailOffset = trailerAt;
    edit.tail.assign(bytes.begin() + kHeaderBytes, bytes.end());  // the page's records and the trailer
    if (head[4] != '9') edit.links.push_back({4, {'9'}});          // its extensions need GIF89a
    uint32_t width = std::max<uint32_t>(Le16(head + 6), static_cast<uint32_t>(image.width));
    uint32_t height = std::max<uint32_t>(Le16(head + 8), static_cast<uint32_t>(image.height));
    if (width != Le16(head + 6) || height != Le16(head + 8)) {
        PagePatch screen{6, std::vector<uint8_t>(4)};
        PutLe16(screen.bytes.data(), width);
        PutLe16(screen.bytes.data() + 2, height);
        edit.links.push_back(std::move(screen));
    }
    // The frames as they will be once the edit is applied (pageAppended): the new one
    // begins with the records that stood before the trailer.
    if (GifFrames *after = frames_.edit(in)) {
        std::unique_ptr<ColorMapObject, MapFree> map(MapOf(image));
        if (!map) return Error::NoMemory;
        after->starts.push_back(restAt);
        after->facts.push_back(GifFrameFacts{0, 0, image.width, image.height, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR,
                                             map->ColorCount, TableId(map.get())});
    }
    return Error::None;
}

void GifCodec::pageAppended(const std::optional<FileIdentity> &identity) const { frames_.edited(identity); }

}  // namespace vyk
