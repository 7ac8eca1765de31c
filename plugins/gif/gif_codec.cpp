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

// Reads records from where `gif` stands, the beginning of frame `frame`, up to the
// image descriptor of frame `stop` (left for its pixels to be read, with its
// transparent colour, -1 for none), or through the rest of the file when `stop` is
// kEveryFrame; adds to `frames` where each frame it did not know yet begins.  Every
// record read takes at least one byte of the file or fails, so the walk ends.
Error WalkRecords(Reader &in, GifFileType *gif, size_t frame, size_t stop, GifFrames &frames, int &transparent) {
    transparent = -1;
    uint64_t begins = in.position();
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) {
            // A file that ends where a record would begin has just lost its trailer.
            bool lostTrailer = in.remaining() == 0 && in.error() != Error::ReadFailed;
            if (lostTrailer) frames.trailerAt = 0;
            return lostTrailer && stop == kEveryFrame ? Error::None : Error::Corrupt;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            frames.trailerAt = in.position() - 1;
            frames.restAt = begins;
            return stop == kEveryFrame ? Error::None : Error::BadArgument;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return Error::Corrupt;
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            if (!SkipExtension(gif, block)) return Error::Corrupt;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) return Error::Corrupt;
            if (frame == frames.starts.size()) frames.starts.push_back(begins);
            if (frame++ == stop) return Error::None;
            if (!SkipPixels(gif)) return Error::Corrupt;
            begins = in.position();
            transparent = -1;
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
             int &transparent) {
    auto walk = [&](bool &remembered) {
        frames = memory.recall(in);
        remembered = frames != nullptr;
        if (!remembered) frames = &memory.keep(in, GifFrames());
        size_t frame = 0;
        Error error = OpenForReading(in, gif);
        if (error == Error::None && !PlaceWalk(in, *frames, stop, frame)) error = Error::Corrupt;
        return error != Error::None ? error : WalkRecords(in, gif.get(), frame, stop, *frames, transparent);
    };
    bool remembered = false;
    Error error = walk(remembered);
    if (error != Error::Corrupt || !remembered) return error;
    memory.forget(in);
    return walk(remembered);
}

uint16_t DepthFor(int colours) { return colours <= 2 ? 1 : colours <= 16 ? 4 : 8; }

class GifDecoder final : public Decoder {
  public:
    explicit GifDecoder(GifReading gif) : gif_(std::move(gif)) {}

    Error decode(RowSink &rows, Progress &progress) override {
        std::vector<GifPixelType> line(static_cast<size_t>(image.width));
        std::vector<uint8_t> dib(static_cast<size_t>(DibStride(image.width, image.depth)));
        // Interlaced frames hold every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        const int32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        bool interlaced = gif_->Image.Interlace;
        int32_t done = 0;
        for (int pass = interlaced ? 0 : 3; pass < 4; ++pass) {
            int32_t start = interlaced ? starts[pass] : 0, step = interlaced ? steps[pass] : 1;
            for (int32_t y = start; y < image.height; y += step) {
                if (DGifGetLine(gif_.get(), line.data(), image.width) != GIF_OK) return Error::Corrupt;
                for (int32_t x = 0; x < image.width; ++x) {
                    uint32_t index = line[static_cast<size_t>(x)];
                    SetIndexAt(dib.data(), x, image.depth, static_cast<uint8_t>(index < image.palette.size() ? index : 0));
                }
                Error error = rows.put(y, dib.data());
                if (error == Error::None) error = progress.update(static_cast<uint64_t>(++done), static_cast<uint64_t>(image.height));
                if (error != Error::None) return error;
            }
        }
        return Error::None;
    }

  private:
    GifReading gif_;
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

Error GifCodec::open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const {
    GifReading gif;
    GifFrames *frames = nullptr;
    int transparent = -1;
    Error error = WalkTo(frames_, in, static_cast<size_t>(page), gif, frames, transparent);
    if (error != Error::None) return error;
    const GifImageDesc &frame = gif->Image;
    const ColorMapObject *map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (frame.Width <= 0 || frame.Height <= 0) return Error::Corrupt;
    Image image;
    image.width = frame.Width;
    image.height = frame.Height;
    std::vector<RGBQUAD> colours;
    if (map != nullptr) {
        for (int i = 0; i < map->ColorCount; ++i) {
            const GifColorType &c = map->Colors[i];
            colours.push_back(RGBQUAD{c.Blue, c.Green, c.Red, 255});
        }
        image.depth = DepthFor(map->ColorCount);
        image.palette = PaddedPalette(image.depth, colours);
    } else {
        image.depth = 8;
        image.palette = GreyPalette(8);
    }
    if (transparent >= 0 && static_cast<size_t>(transparent) < image.palette.size())
        image.palette[static_cast<size_t>(transparent)].rgbReserved = 0;
    auto opened = std::make_unique<GifDecoder>(std::move(gif));
    opened->subformat = frame.Interlace ? VYK_GIF_INTERLACED : 0;
    opened->image = std::move(image);
    decoder = std::move(opened);
    return Error::None;
}

Error GifCodec::countPages(Reader &in, int32_t &count) const {
    GifReading gif;
    GifFrames *frames = nullptr;
    int transparent = -1;
    Error error = WalkTo(frames_, in, kEveryFrame, gif, frames, transparent);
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
    int transparent = -1;
    if ((error = WalkTo(frames_, in, kEveryFrame, gif, frames, transparent)) != Error::None) return error;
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
        after->starts.push_back(restAt);
    }
    return Error::None;
}

void GifCodec::pageAppended(const std::optional<FileIdentity> &identity) const { frames_.edited(identity); }

}  // namespace vyk
