// The Win32 build's metafile player: GDI plays the records into a 24-bit DIB section.
// The window starts as the picture's frame and the viewport as the whole picture (in
// MM_ANISOTROPIC), so a metafile that sets its own window lands where its placeable
// header or first window said, and one that sets none is drawn in pixels.  The records
// are played one at a time (EnumMetaFile, PlayMetaFileRecord), the host's waiting
// callback asked between them, and a record that strokes with a pen wider on the
// device than WidestPen allows is drawn with a narrower one, so no record holds the
// play for long.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "wmf/wmf_codec.h"

namespace vyk {

namespace {

// The owners of what a play makes, each released on every way out.
struct MemoryDc {
    HDC dc = CreateCompatibleDC(nullptr);
    ~MemoryDc() {
        if (dc != nullptr) DeleteDC(dc);
    }
};
struct GdiObject {
    HGDIOBJ object;
    ~GdiObject() {
        if (object != nullptr) DeleteObject(object);
    }
};
struct Selection {
    HDC dc;
    HGDIOBJ previous;
    ~Selection() {
        if (previous != nullptr) SelectObject(dc, previous);
    }
};
struct Metafile {
    HMETAFILE handle;
    ~Metafile() {
        if (handle != nullptr) DeleteMetaFile(handle);
    }
};

// For one record: when the DC's pen is wider on the device than `widest` pixels (its
// logical width taken through the mapping as GDI takes it), a pen like it as wide as
// that, selected until the record has played.  Nothing when the pen is narrow enough
// or is not a plain pen.
class NarrowedPen {
  public:
    NarrowedPen(HDC dc, int64_t widest) : dc_(dc) {
        LOGPEN pen;
        HGDIOBJ current = GetCurrentObject(dc, OBJ_PEN);
        if (current == nullptr || GetObjectW(current, sizeof pen, &pen) != sizeof pen) return;
        POINT ends[2] = {{0, 0}, {pen.lopnWidth.x, 0}};
        if (!LPtoDP(dc, ends, 2)) return;
        double device = std::hypot(double(ends[1].x) - ends[0].x, double(ends[1].y) - ends[0].y);
        if (device <= double(widest)) return;
        double logical = std::fabs(double(pen.lopnWidth.x)) * double(widest) / device;
        pen.lopnWidth.x = static_cast<LONG>(std::max(1.0, std::floor(logical)));
        narrow_ = CreatePenIndirect(&pen);
        if (narrow_ != nullptr) previous_ = SelectObject(dc, narrow_);
    }
    ~NarrowedPen() {
        if (previous_ != nullptr) SelectObject(dc_, previous_);
        if (narrow_ != nullptr) DeleteObject(narrow_);
    }
    NarrowedPen(const NarrowedPen &) = delete;
    NarrowedPen &operator=(const NarrowedPen &) = delete;

  private:
    HDC dc_;
    HPEN narrow_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

// What the records' play carries from one record to the next.
struct Playing {
    RecordProgress progress;
    int32_t width;
    int32_t height;
    Error error = Error::None;
};

// EnumMetaFile's callback: plays one record (its pen narrowed when it strokes) and asks
// the host; 0, which ends the play, when the host stops it.
int CALLBACK PlayRecord(HDC dc, HANDLETABLE *table, METARECORD *record, int objects, LPARAM context) {
    auto &playing = *reinterpret_cast<Playing *>(context);
    {
        uint64_t segments = StrokedSegments(record->rdFunction, reinterpret_cast<const uint8_t *>(record->rdParm),
                                            record->rdSize >= 3 ? record->rdSize - 3 : 0);
        std::optional<NarrowedPen> narrowed;
        if (segments != 0) narrowed.emplace(dc, WidestPen(segments, playing.width, playing.height));
        // A record GDI cannot draw (a font it lacks, an escape) fails alone: what the
        // others draw is still the picture.
        PlayMetaFileRecord(dc, table, record, static_cast<UINT>(objects));
    }
    playing.error = playing.progress.played(uint64_t{record->rdSize} * 2);
    return playing.error == Error::None ? 1 : 0;
}

// Sets up the mapping of `frame` onto the width x height picture.
void MapFrame(HDC dc, const MetafileFrame &frame, int32_t width, int32_t height) {
    SetMapMode(dc, MM_ANISOTROPIC);
    if (frame.given) {
        SetWindowOrgEx(dc, frame.left, frame.top, nullptr);
        SetWindowExtEx(dc, frame.width, frame.height, nullptr);
    } else {
        SetWindowExtEx(dc, width, height, nullptr);
    }
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetViewportExtEx(dc, width, height, nullptr);
}

class GdiPlayer final : public MetafilePlayer {
  public:
    bool plays(uint16_t /*function*/) const override { return true; }

    Error play(const std::vector<uint8_t> &records, const MetafileFrame &frame, int32_t width, int32_t height,
               std::vector<uint8_t> &pixels, Progress &progress) const override {
        Metafile metafile{SetMetaFileBitsEx(static_cast<UINT>(records.size()), records.data())};
        if (metafile.handle == nullptr) return Error::Corrupt;
        MemoryDc memory;
        if (memory.dc == nullptr) return Error::NoMemory;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down, as `pixels` is
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        GdiObject section{CreateDIBSection(memory.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0)};
        if (section.object == nullptr || bits == nullptr) return Error::NoMemory;
        std::memcpy(bits, pixels.data(), pixels.size());  // white
        Selection selected{memory.dc, SelectObject(memory.dc, section.object)};
        if (selected.previous == nullptr) return Error::NoMemory;
        MapFrame(memory.dc, frame, width, height);
        Playing playing{RecordProgress(progress, records), width, height};
        EnumMetaFile(memory.dc, metafile.handle, PlayRecord, reinterpret_cast<LPARAM>(&playing));
        GdiFlush();
        if (playing.error != Error::None) return playing.error;
        std::memcpy(pixels.data(), bits, pixels.size());
        return Error::None;
    }
};

}  // namespace

const MetafilePlayer &BuildPlayer() {
    static const GdiPlayer player;
    return player;
}

}  // namespace vyk
