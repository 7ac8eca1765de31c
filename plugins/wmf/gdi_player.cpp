// The Win32 build's metafile player: GDI plays the records into a 24-bit DIB section.
// The window starts as the picture's frame and the viewport as the whole picture (in
// MM_ANISOTROPIC), so a metafile that sets its own window lands where its placeable
// header or first window said, and one that sets none is drawn in pixels.
#include <windows.h>

#include <cstring>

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
               std::vector<uint8_t> &pixels) const override {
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
        // GDI plays what it can of a metafile and reports a record it could not draw
        // (a font it lacks, an escape) as a failure: what it drew is still the picture.
        PlayMetaFile(memory.dc, metafile.handle);
        GdiFlush();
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
