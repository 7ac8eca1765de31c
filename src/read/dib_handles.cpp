#include "read/dib_handles.h"

#include <cstring>

#include "dib/dib_blocks.h"
#include "dib/global_block.h"
#include "dib/thumbnail_sampling.h"
#include "davora_dib.h"
#include "read/read_entry_points.h"

namespace davora {

namespace {

constexpr uint16_t kDibBufferGlobalBlock = 1;  // DibBuffer kind: an unlocked global block
constexpr int32_t kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);

bool IsFullSizeDepth(uint16_t bits) {
    switch (bits) {
    case 1: case 4: case 8: case 16: case 24: return true;
    default: return false;  // 32 and 48 bits are read, but hosts take no such DIBs
    }
}

// The file's header, when the file exists and its image has a positive size.
bool ReadSourceHeader(ModuleState &state, const char16_t *fileName, BITMAPINFOHEADER &info) {
    return state.os.fileExists(fileName) && AllReadHeader(state, fileName, &info) != 0 && info.biWidth > 0 &&
           info.biHeight > 0;
}

// The file's pixel rows into `block`, which is unlocked while the plug-in fills it.
bool ReadPixels(ModuleState &state, const char16_t *fileName, const GlobalBlock &block, int32_t size,
                int32_t pixelOffset, WaitingCallback callback) {
    DibBuffer buffer = {size, kDibBufferGlobalBlock, 0, block.handle()};
    return AllReadDIBImg(state, fileName, &buffer, pixelOffset, callback) != 0;
}

// `count` RGBQUAD entries of the file's palette into the zero-filled `table` (no
// palette read for none).  A palette that cannot be read, or has fewer entries,
// leaves the rest 0.
void ReadColourTable(ModuleState &state, const char16_t *fileName, uint8_t *table, uint32_t count) {
    if (count == 0) return;
    HPALETTE palette = AllReadPalette(state, fileName);
    if (palette == nullptr) return;
    state.os.paletteEntries(palette, 0, count, reinterpret_cast<PALETTEENTRY *>(table));
    state.os.deletePalette(palette);
    ColourTableFromPaletteEntries(table, count);
}

// The failure of a block that cannot be had (or whose size does not fit 32 bits),
// told to the host through AllGetErrorCode.
HGLOBAL NoMemory(ModuleState &state) {
    state.LastErrorCode = kErrorNoMemory;
    return nullptr;
}

// What a thumbnail takes, all decided from the header before any block is taken.
struct ThumbnailPlan {
    RowUnpacker unpack;
    ThumbnailSize fit;
    int32_t sourceSize;
    int32_t workSize;
    int32_t thumbnailSize;
};

// False for a box that is not positive, a depth without an unpacker, or a block that
// would not fit a 32-bit size (`fits` false).
bool PlanThumbnail(const BITMAPINFOHEADER &source, int32_t maxWidth, int32_t maxHeight, ThumbnailPlan &plan,
                   bool &fits) {
    if (maxWidth <= 0 || maxHeight <= 0) return false;
    plan.unpack = RowUnpackerFor(source.biBitCount);
    plan.fit = FitThumbnail(source.biWidth, source.biHeight, maxWidth, maxHeight);
    plan.sourceSize = DibBlockSize(source.biWidth, source.biHeight, source.biBitCount, 0);
    plan.workSize = DibBlockSize(source.biWidth, 1, 24, kWorkRowSpare);
    plan.thumbnailSize = DibBlockSize(plan.fit.width, plan.fit.height, 24, kInfoHeaderBytes);
    fits = plan.sourceSize != 0 && plan.workSize != 0 && plan.thumbnailSize != 0;
    return plan.unpack != nullptr && fits;
}

// Fills the column and row tables in their blocks, which stay locked; false when
// either cannot be locked.
bool BuildIndexTables(const BITMAPINFOHEADER &source, const ThumbnailSize &fit, GlobalBlock &columns,
                      GlobalBlock &rows) {
    auto *columnTable = reinterpret_cast<int32_t *>(columns.lock());
    auto *rowTable = reinterpret_cast<int32_t *>(rows.lock());
    if (columnTable == nullptr || rowTable == nullptr) return false;
    const float step = SamplingStep(fit.scale);
    BuildIndexTable(columnTable, fit.width, source.biWidth, step);
    BuildIndexTable(rowTable, fit.height, source.biHeight, step);
    return true;
}

// The entries of a table that BuildIndexTables filled and left locked.
const int32_t *IndexTable(const GlobalBlock &locked) { return reinterpret_cast<const int32_t *>(locked.bytes()); }

}  // namespace

HGLOBAL AllReadDIBHandle(ModuleState &state, NameArg name, WaitingCallback callback) {
    const char16_t *fileName = TakeName(state, name);
    if (fileName == nullptr) return nullptr;
    BITMAPINFOHEADER source;
    if (!ReadSourceHeader(state, fileName, source) || !IsFullSizeDepth(source.biBitCount)) return nullptr;
    const uint32_t colours = ColorCountForDepth(source);
    const int32_t pixelOffset = kInfoHeaderBytes + 4 * static_cast<int32_t>(colours);
    const int32_t size = DibBlockSize(source.biWidth, source.biHeight, source.biBitCount, pixelOffset);
    if (size == 0) return NoMemory(state);

    GlobalBlock dib(state.os, size);
    uint8_t *bytes = dib.lock();
    if (bytes == nullptr) return NoMemory(state);
    const BITMAPINFOHEADER info = DibInfoHeader(source, source.biWidth, source.biHeight, source.biBitCount, colours);
    std::memcpy(bytes, &info, sizeof info);
    ReadColourTable(state, fileName, bytes + kInfoHeaderBytes, colours);
    dib.unlock();
    if (!ReadPixels(state, fileName, dib, size, pixelOffset, callback)) return nullptr;
    return dib.release();
}

HGLOBAL AllReadDIBThumbnailHandle(ModuleState &state, NameArg name, int32_t maxWidth, int32_t maxHeight,
                                  WaitingCallback callback) {
    const char16_t *fileName = TakeName(state, name);
    if (fileName == nullptr) return nullptr;
    BITMAPINFOHEADER source;
    ThumbnailPlan plan;
    bool fits = true;
    if (!ReadSourceHeader(state, fileName, source) || !PlanThumbnail(source, maxWidth, maxHeight, plan, fits))
        return fits ? nullptr : NoMemory(state);

    // The pixels come first, then the palette.
    GlobalBlock pixels(state.os, plan.sourceSize);
    if (pixels.handle() == nullptr) return NoMemory(state);
    if (!ReadPixels(state, fileName, pixels, plan.sourceSize, 0, callback)) return nullptr;
    const uint32_t colourCount = ColorCountForDepth(source);
    GlobalBlock colours(state.os, 4 * colourCount);  // nothing for depths without a palette
    uint8_t *colourTable = colours.lock();
    if (colourCount > 0 && colourTable == nullptr) return NoMemory(state);
    ReadColourTable(state, fileName, colourTable, colourCount);

    GlobalBlock columns(state.os, sizeof(int32_t) * plan.fit.width);
    GlobalBlock rows(state.os, sizeof(int32_t) * plan.fit.height);
    if (!BuildIndexTables(source, plan.fit, columns, rows)) return NoMemory(state);

    GlobalBlock thumbnail(state.os, plan.thumbnailSize);
    GlobalBlock workRow(state.os, plan.workSize);
    uint8_t *out = thumbnail.lock();
    uint8_t *work = workRow.lock();
    const uint8_t *in = pixels.lock();
    if (out == nullptr || work == nullptr || in == nullptr) return NoMemory(state);
    const BITMAPINFOHEADER info = DibInfoHeader(source, plan.fit.width, plan.fit.height, 24, 0);
    std::memcpy(out, &info, sizeof info);
    SampleThumbnail(ThumbnailJob{in, BytesPerLine(source.biBitCount, source.biWidth), source.biWidth, plan.unpack,
                                 reinterpret_cast<const RGBQUAD *>(colourTable), IndexTable(columns),
                                 IndexTable(rows), plan.fit.width, plan.fit.height, work, out + kInfoHeaderBytes});
    return thumbnail.release();
}

}  // namespace davora
