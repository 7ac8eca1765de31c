#include "read/dib_handles.h"

#include <algorithm>
#include <cstring>

#include "dib/dib_blocks.h"
#include "dib/orientation.h"
#include "dib/resample.h"
#include "dib/global_block.h"
#include "dib/thumbnail_sampling.h"
#include "davora_dib.h"
#include "read/read_entry_points.h"
#include "registry/limits.h"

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

// A whole-block read refused before any block was taken, for the reason `code` gives.
HGLOBAL Refused(ModuleState &state, int32_t code) {
    state.LastErrorCode = code;
    return nullptr;
}

// The file's header, when the file exists (else 5) and its image has a positive size;
// a header read that fails has set the code.
bool ReadSourceHeader(ModuleState &state, const char16_t *fileName, BITMAPINFOHEADER &info) {
    if (!state.os.fileExists(fileName)) {
        state.LastErrorCode = kErrorCannotOpen;
        return false;
    }
    return AllReadHeader(state, fileName, &info) != 0 && info.biWidth > 0 && info.biHeight > 0;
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
    if (fileName == nullptr) return Refused(state, kErrorCannotOpen);
    BITMAPINFOHEADER source;
    if (!ReadSourceHeader(state, fileName, source)) return nullptr;
    if (!IsFullSizeDepth(source.biBitCount)) return Refused(state, kErrorNoFormat);
    const uint32_t colours = ColorCountForDepth(source);
    const int32_t pixelOffset = kInfoHeaderBytes + 4 * static_cast<int32_t>(colours);
    const int32_t size = DibBlockSize(source.biWidth, source.biHeight, source.biBitCount, pixelOffset);
    if (size == 0) return NoMemory(state);
    if (RefusedByLimits(state, source.biWidth, source.biHeight, static_cast<uint32_t>(size))) return nullptr;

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
    if (fileName == nullptr) return Refused(state, kErrorCannotOpen);
    BITMAPINFOHEADER source;
    ThumbnailPlan plan;
    bool fits = true;
    if (!ReadSourceHeader(state, fileName, source) || !PlanThumbnail(source, maxWidth, maxHeight, plan, fits))
        return fits ? nullptr : NoMemory(state);
    if (RefusedByLimits(state, source.biWidth, source.biHeight, static_cast<uint32_t>(plan.sourceSize))) return nullptr;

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

namespace davora {

namespace {

constexpr uint32_t kThumbNearest = 0x1;
constexpr uint32_t kThumbKeepAlpha = 0x2;
constexpr uint32_t kThumbStoredOrientation = 0x4;
constexpr int32_t kReducedWithAlpha = 2;  // what vykReadHeaderReduced returns for alpha
// The last step after the plug-in's averaging: what ImageMagick and libvips finish with.
constexpr Kernel kThumbnailKernel = Kernel::Lanczos3;
// How much larger than the thumbnail the plug-in's reduction stays, so that the last
// step has samples to filter (libvips' choice too).
constexpr int32_t kReductionMargin = 2;

// Bytes of width x height x `each`, or 0 when that does not fit a block.
size_t BlockBytes(int64_t width, int64_t height, int64_t each) {
    if (width <= 0 || height <= 0) return 0;
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(each);
    return bytes <= INT32_MAX ? static_cast<size_t>(bytes) : 0;  // widths and heights are 32-bit: no wrap
}

// The image the filter starts from: the plug-in's reduced image, or the whole image
// read at its own depth when no plug-in that reads the file reduces.
struct SourcePlan {
    int32_t width;
    int32_t height;
    bool alpha;
    bool whole;
    size_t bytes;  // as straight BGRA
};

SourcePlan PlanSource(ModuleState &state, const char16_t *fileName, const BITMAPINFOHEADER &info, int32_t minWidth,
                      int32_t minHeight) {
    ImageHeader reduced = {};
    int32_t kind = ReadReducedHeader(state, fileName, minWidth, minHeight, reduced);
    bool usable = kind != 0 && reduced.bitsPerPixel == 32 && reduced.width > 0 && reduced.height > 0 &&
                  reduced.width <= info.biWidth && reduced.height <= info.biHeight;
    SourcePlan plan = usable ? SourcePlan{reduced.width, reduced.height, kind == kReducedWithAlpha, false, 0}
                             : SourcePlan{info.biWidth, info.biHeight, false, true, 0};
    plan.bytes = BlockBytes(plan.width, plan.height, 4);
    return plan;
}

// The whole image at its own depth, unpacked row by row into opaque BGRA rows in the
// same bottom-up order.
bool ReadWholeAsBgra(ModuleState &state, const char16_t *fileName, const BITMAPINFOHEADER &info, uint8_t *bgra,
                     WaitingCallback callback) {
    RowUnpacker unpack = RowUnpackerFor(info.biBitCount);
    const int32_t size = DibBlockSize(info.biWidth, info.biHeight, info.biBitCount, 0);
    const int32_t workSize = DibBlockSize(info.biWidth, 1, 24, kWorkRowSpare);
    if (unpack == nullptr || size == 0 || workSize == 0) return false;
    GlobalBlock pixels(state.os, size);
    if (pixels.handle() == nullptr || !ReadPixels(state, fileName, pixels, size, 0, callback)) return false;
    uint8_t colours[4 * 256] = {};
    ReadColourTable(state, fileName, colours, ColorCountForDepth(info));
    GlobalBlock workRow(state.os, workSize);
    uint8_t *work = workRow.lock();
    const uint8_t *in = pixels.lock();
    if (work == nullptr || in == nullptr) return false;
    const int32_t stride = BytesPerLine(info.biBitCount, info.biWidth);
    for (int32_t y = 0; y < info.biHeight; ++y) {
        unpack(in + static_cast<size_t>(y) * stride, info.biWidth, reinterpret_cast<const RGBQUAD *>(colours), work);
        uint8_t *out = bgra + static_cast<size_t>(y) * info.biWidth * 4;
        for (int32_t x = 0; x < info.biWidth; ++x) {
            std::memcpy(out + 4 * x, work + 3 * x, 3);
            out[4 * x + 3] = 255;
        }
    }
    return true;
}

// The source's straight BGRA rows into `block`, as the plan says.
bool ReadSource(ModuleState &state, const char16_t *fileName, const BITMAPINFOHEADER &info, const SourcePlan &plan,
                int32_t minWidth, int32_t minHeight, GlobalBlock &block, WaitingCallback callback) {
    if (!plan.whole) {
        DibBuffer buffer = {static_cast<int32_t>(plan.bytes), kDibBufferGlobalBlock, 0, block.handle()};
        return ReadReducedPixels(state, fileName, minWidth, minHeight, &buffer, callback) != 0;
    }
    uint8_t *bgra = block.lock();
    bool read = bgra != nullptr && ReadWholeAsBgra(state, fileName, info, bgra, callback);
    block.unlock();
    return read;
}

// Straight BGRA pixels, bottom-up, of a block.
struct BgraBlock {
    GlobalBlock &block;
    int32_t width;
    int32_t height;
};

// `source` filtered by `kernel` to width x height premultiplied floats in `target`.
bool FilterInto(ModuleState &state, const BgraBlock &source, Kernel kernel, GlobalBlock &target, int32_t width,
                int32_t height) {
    const size_t horizontalBytes = TapBytes(kernel, source.width, width);
    const size_t verticalBytes = TapBytes(kernel, source.height, height);
    const size_t rowBytes = BlockBytes(source.width, 1, 16), acrossBytes = BlockBytes(width, source.height, 16);
    if (horizontalBytes == 0 || verticalBytes == 0 || rowBytes == 0 || acrossBytes == 0) return false;
    GlobalBlock horizontal(state.os, horizontalBytes), vertical(state.os, verticalBytes);
    GlobalBlock row(state.os, rowBytes), across(state.os, acrossBytes);
    const uint8_t *pixels = source.block.lock();
    uint8_t *out = target.lock();
    if (pixels == nullptr || out == nullptr || horizontal.lock() == nullptr || vertical.lock() == nullptr ||
        row.lock() == nullptr || across.lock() == nullptr)
        return false;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(source.width) * 4;
    BgraRows rows = {pixels + (source.height - 1) * stride, -stride, source.width, source.height};
    FloatImage acrossImage = {reinterpret_cast<float *>(across.bytes()), width, source.height};
    FloatImage targetImage = {reinterpret_cast<float *>(out), width, height};
    Resample(rows, FillTaps(kernel, source.width, width, horizontal.bytes()),
             FillTaps(kernel, source.height, height, vertical.bytes()), reinterpret_cast<float *>(row.bytes()),
             acrossImage, targetImage);
    source.block.unlock();
    return true;
}

// A whole image much larger than the thumbnail is first averaged to the size the
// plug-ins reduce to (so the last filter's cost does not grow with the image), into
// straight BGRA in `shrunk`.
bool AverageDown(ModuleState &state, const BgraBlock &source, BgraBlock &shrunk) {
    const size_t floatBytes = BlockBytes(shrunk.width, shrunk.height, 16);
    if (floatBytes == 0) return false;
    GlobalBlock averaged(state.os, floatBytes);
    if (!FilterInto(state, source, Kernel::Area, averaged, shrunk.width, shrunk.height)) return false;
    const auto *floats = reinterpret_cast<const float *>(averaged.lock());
    uint8_t *out = shrunk.block.lock();
    if (floats == nullptr || out == nullptr) return false;
    for (int32_t y = 0; y < shrunk.height; ++y) {  // both bottom-up
        RowStraightAlpha(floats + static_cast<size_t>(shrunk.height - 1 - y) * shrunk.width * 4, shrunk.width,
                         out + static_cast<size_t>(y) * shrunk.width * 4);
    }
    shrunk.block.unlock();
    return true;
}

// The fitted thumbnail in the stored orientation, as premultiplied floats in `target`.
bool Filter(ModuleState &state, GlobalBlock &source, const SourcePlan &plan, GlobalBlock &target, int32_t width,
            int32_t height) {
    BgraBlock from = {source, plan.width, plan.height};
    const int32_t averagedWidth = std::min(plan.width, kReductionMargin * width);
    const int32_t averagedHeight = std::min(plan.height, kReductionMargin * height);
    if (averagedWidth * 2 >= plan.width && averagedHeight * 2 >= plan.height)
        return FilterInto(state, from, kThumbnailKernel, target, width, height);
    GlobalBlock shrunkBlock(state.os, BlockBytes(averagedWidth, averagedHeight, 4));
    BgraBlock shrunk = {shrunkBlock, averagedWidth, averagedHeight};
    return shrunkBlock.handle() != nullptr && AverageDown(state, from, shrunk) &&
           FilterInto(state, shrunk, kThumbnailKernel, target, width, height);
}

// The packed DIB of the filtered thumbnail as shown: turned by `orientation`, over
// white at 24 bits or with straight alpha at 32.  `resolution` gives the header's.
HGLOBAL ShownDib(ModuleState &state, GlobalBlock &filtered, int32_t width, int32_t height, int32_t orientation,
                 uint16_t bits, const BITMAPINFOHEADER &resolution) {
    const bool swapped = SwapsSides(orientation);
    const int32_t shownWidth = swapped ? height : width, shownHeight = swapped ? width : height;
    const int32_t size = DibBlockSize(shownWidth, shownHeight, bits, kInfoHeaderBytes);
    const size_t gatherBytes = BlockBytes(shownWidth, 1, 16);
    if (size == 0 || gatherBytes == 0) return NoMemory(state);
    GlobalBlock dib(state.os, size), gather(state.os, gatherBytes);
    uint8_t *out = dib.lock();
    auto *row = reinterpret_cast<float *>(gather.lock());
    const auto *pixels = reinterpret_cast<const float *>(filtered.lock());
    if (out == nullptr || row == nullptr || pixels == nullptr) return NoMemory(state);
    BITMAPINFOHEADER info = DibInfoHeader(resolution, shownWidth, shownHeight, bits, 0);
    if (swapped) std::swap(info.biXPelsPerMeter, info.biYPelsPerMeter);
    std::memcpy(out, &info, sizeof info);
    const int32_t stride = BytesPerLine(bits, shownWidth);
    for (int32_t y = 0; y < shownHeight; ++y) {
        for (int32_t x = 0; x < shownWidth; ++x) {
            PixelPlace from = StoredPlace(orientation, width, height, x, y);
            std::memcpy(row + 4 * x, pixels + (static_cast<size_t>(from.y) * width + from.x) * 4, 4 * sizeof(float));
        }
        uint8_t *dibRow = out + kInfoHeaderBytes + static_cast<size_t>(shownHeight - 1 - y) * stride;
        if (bits == 32) {
            RowStraightAlpha(row, shownWidth, dibRow);
        } else {
            RowOverWhite(row, shownWidth, dibRow);
        }
    }
    return dib.release();
}

// The classic sampling's 24-bit thumbnail turned by `orientation` into a new block;
// the classic one is freed.
HGLOBAL TurnedClassic(ModuleState &state, HGLOBAL classic, int32_t orientation) {
    if (classic == nullptr || orientation <= 1 || orientation > 8) return classic;
    const auto *in = static_cast<const uint8_t *>(state.os.globalLock(classic));
    HGLOBAL turned = nullptr;
    if (in != nullptr) {
        const auto &info = *reinterpret_cast<const BITMAPINFOHEADER *>(in);
        const bool swapped = SwapsSides(orientation);
        const int32_t width = info.biWidth, height = info.biHeight;
        const int32_t shownWidth = swapped ? height : width, shownHeight = swapped ? width : height;
        GlobalBlock dib(state.os, DibBlockSize(shownWidth, shownHeight, 24, kInfoHeaderBytes));
        if (uint8_t *out = dib.lock()) {
            BITMAPINFOHEADER shown = DibInfoHeader(info, shownWidth, shownHeight, 24, 0);
            if (swapped) std::swap(shown.biXPelsPerMeter, shown.biYPelsPerMeter);
            std::memcpy(out, &shown, sizeof shown);
            const int32_t inStride = BytesPerLine(24, width), outStride = BytesPerLine(24, shownWidth);
            for (int32_t y = 0; y < shownHeight; ++y) {
                for (int32_t x = 0; x < shownWidth; ++x) {
                    PixelPlace from = StoredPlace(orientation, width, height, x, y);
                    std::memcpy(out + kInfoHeaderBytes + static_cast<size_t>(shownHeight - 1 - y) * outStride + 3 * x,
                                in + kInfoHeaderBytes + static_cast<size_t>(height - 1 - from.y) * inStride + 3 * from.x,
                                3);
                }
            }
            turned = dib.release();
        }
        state.os.globalUnlock(classic);
    }
    state.os.globalFree(classic);
    return turned != nullptr ? turned : NoMemory(state);
}

}  // namespace

HGLOBAL AllReadThumbnailHandleEx(ModuleState &state, NameArg name, int32_t maxWidth, int32_t maxHeight, uint32_t flags,
                                 WaitingCallback callback) {
    const char16_t *fileName = TakeName(state, name);
    if (fileName == nullptr) return Refused(state, kErrorCannotOpen);
    if (maxWidth <= 0 || maxHeight <= 0) return nullptr;
    const int32_t orientation = (flags & kThumbStoredOrientation) ? 1 : std::max(1, AllGetOrientation(state, fileName));
    // The box in the stored image's terms.
    const bool swapped = SwapsSides(orientation);
    const int32_t boxWidth = swapped ? maxHeight : maxWidth, boxHeight = swapped ? maxWidth : maxHeight;
    if (flags & kThumbNearest) {
        return TurnedClassic(state, AllReadDIBThumbnailHandle(state, fileName, boxWidth, boxHeight, callback),
                             orientation);
    }
    BITMAPINFOHEADER info;
    if (!ReadSourceHeader(state, fileName, info)) return nullptr;
    const ThumbnailSize fit = FitThumbnail(info.biWidth, info.biHeight, boxWidth, boxHeight);
    const auto minWidth = static_cast<int32_t>(std::min<int64_t>(info.biWidth, int64_t{kReductionMargin} * fit.width));
    const auto minHeight =
        static_cast<int32_t>(std::min<int64_t>(info.biHeight, int64_t{kReductionMargin} * fit.height));
    const SourcePlan plan = PlanSource(state, fileName, info, minWidth, minHeight);
    const size_t filteredBytes = BlockBytes(fit.width, fit.height, 16);
    if (plan.bytes == 0 || filteredBytes == 0) return NoMemory(state);
    if (RefusedByLimits(state, info.biWidth, info.biHeight, plan.bytes)) return nullptr;
    GlobalBlock source(state.os, plan.bytes);
    if (source.handle() == nullptr) return NoMemory(state);
    if (!ReadSource(state, fileName, info, plan, minWidth, minHeight, source, callback)) return nullptr;
    GlobalBlock filtered(state.os, filteredBytes);
    if (filtered.handle() == nullptr || !Filter(state, source, plan, filtered, fit.width, fit.height))
        return NoMemory(state);
    const uint16_t bits = (flags & kThumbKeepAlpha) && plan.alpha ? 32 : 24;
    return ShownDib(state, filtered, fit.width, fit.height, orientation, bits, info);
}

}  // namespace davora
