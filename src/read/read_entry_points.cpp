#include "read/read_entry_points.h"

#include <cstdint>
#include <cstring>

#include "read/dib_conversions.h"
#include "read/read_road.h"
#include "registry/discovery.h"
#include "registry/loader.h"
#include "registry/resolve.h"

namespace davora {

namespace {

ReadPlan HeaderPlan() {
    ReadPlan plan;
    plan.resetsLastError = true;
    plan.resolvesBeforeOpen = true;
    plan.keepsNameOnEarlyExit = true;
    plan.reportsAttemptFailures = false;
    plan.reportsFinalFailure = true;
    plan.measuresFileSize = true;
    return plan;
}

ReadPlan PalettePlan() {
    ReadPlan plan;
    plan.wantPalette = 1;
    return plan;
}

ReadPlan PixelPlan() {
    ReadPlan plan;
    plan.installsCallback = true;
    plan.skipsFlashPixHeaderFirst = true;
    plan.body = BodyCall::Pixels;
    plan.retry = Retry::UnlessBodyFailed;
    return plan;
}

bool IsReadableDepth(uint16_t depth) {
    switch (depth) {
    case 1: case 4: case 8: case 16: case 24: case 32: case 48: return true;
    default: return false;
    }
}

// Frees what a successful read's header held; 1 for the caller.
int32_t ReleaseHeader(ModuleState &state, const ReadOutcome &outcome) {
    if (outcome.header.palette != nullptr) state.os.deletePalette(outcome.header.palette);
    return 1;
}

}  // namespace

int32_t AllReadHeader(ModuleState &state, const char *fileName, BITMAPINFOHEADER *info) {
    ReadOutcome outcome = RunReadRoad(state, fileName, HeaderPlan(), ReadArgs{});
    if (!outcome.succeeded) return 0;
    HeaderToBitmapInfo(*info, outcome.header);
    ReleaseHeader(state, outcome);
    if (!IsReadableDepth(info->biBitCount)) return 0;
    // Sizes beyond 2 GiB do not fit the dialog's 32-bit field; they show as the largest.
    int64_t size = outcome.fileSize < 0 ? 0 : outcome.fileSize > INT32_MAX ? INT32_MAX : outcome.fileSize;
    state.FileInfo = FileInfoRecord{info->biWidth, info->biHeight, info->biBitCount, static_cast<int32_t>(size)};
    return outcome.headerResult;
}

HPALETTE AllReadPalette(ModuleState &state, const char *fileName) {
    ReadOutcome outcome = RunReadRoad(state, fileName, PalettePlan(), ReadArgs{});
    return outcome.succeeded ? outcome.header.palette : nullptr;
}

int32_t AllReadDIBImg(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                      WaitingCallback callback) {
    ReadArgs args;
    args.buffer = buffer;
    args.pixelOffset = pixelOffset;
    args.callback = callback;
    ReadOutcome outcome = RunReadRoad(state, fileName, PixelPlan(), args);
    return outcome.succeeded ? ReleaseHeader(state, outcome) : 0;
}

int32_t AllReadImg(ModuleState &state, const char *fileName, DibBuffer *buffer, WaitingCallback callback) {
    return AllReadDIBImg(state, fileName, buffer, 0, callback);
}

int32_t AllDecodeImg(ModuleState &state, const char *fileName, void *target, int32_t shortParam,
                     int32_t decodeParam1, int32_t decodeParam2, int32_t decodeParam3) {
    if (std::strlen(fileName) >= kPathCapacity) return 0;
    SetCurrentExtension(state, fileName);
    FormatRecord row;
    if (ResolveFormat(state, row, fileName, 0) == 0) return 0;
    HMODULE module = LoadRowPlugin(state, row);
    if (module == nullptr) return 0;
    auto decode = EntryPoint<VykDecodeImgFn>(state, module, IDS_VYK_DECODE_IMG);
    HANDLE file = decode ? state.os.openForRead(fileName) : INVALID_HANDLE_VALUE;
    int32_t result = 0;
    if (file != INVALID_HANDLE_VALUE) {
        result = decode(file, target, As16Bit(shortParam), decodeParam1, decodeParam2, decodeParam3);
        state.os.closeFile(file);  // plug-ins never close the handles they are given
    }
    AllCloseDLL(module);
    return result;
}

}  // namespace davora
