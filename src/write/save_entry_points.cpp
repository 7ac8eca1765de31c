#include "write/save_entry_points.h"

#include "write/save_road.h"

namespace davora {

namespace {

SavePlan Plan(SaveOutput output, SaveCall call, SaveSource source) {
    SavePlan plan;
    plan.output = output;
    plan.call = call;
    plan.source = source;
    return plan;
}

// The rows of a DibBuffer at pixelOffset, with the host's waiting callback.
SaveArgs RowsOf(DibBuffer *buffer, int32_t pixelOffset, WaitingCallback callback) {
    SaveArgs args;
    args.buffer = buffer;
    args.pixelOffset = pixelOffset;
    args.callback = callback;
    return args;
}

}  // namespace

int32_t AllSaveDIBImg(ModuleState &state, NameArg fileName, DibBuffer *buffer, int32_t pixelOffset,
                      WaitingCallback callback) {
    SavePlan plan = Plan(SaveOutput::TemporaryInTargetFolder, SaveCall::HeaderThenPixels, SaveSource::DibBuffer);
    plan.greyTestForJpeg = true;
    return RunSaveRoad(state, fileName, plan, RowsOf(buffer, pixelOffset, callback));
}

int32_t AllSaveImg(ModuleState &state, NameArg fileName, DibBuffer *pixelBuffer, const BITMAPINFOHEADER *info,
                   HPALETTE palette, WaitingCallback callback) {
    SavePlan plan = Plan(SaveOutput::TemporaryBesideTarget, SaveCall::HeaderThenPixels, SaveSource::HeaderAndRows);
    plan.checksDepth = false;
    SaveArgs args = RowsOf(pixelBuffer, 0, callback);
    args.info = info;
    args.palette = palette;
    return RunSaveRoad(state, fileName, plan, args);
}

int32_t AllSaveDIBImgM(ModuleState &state, NameArg fileName, DibBuffer *buffer, int32_t pixelOffset,
                       WaitingCallback callback) {
    return RunSaveRoad(state, fileName, Plan(SaveOutput::PageFile, SaveCall::PageHeaderThenPixels, SaveSource::DibBuffer),
                       RowsOf(buffer, pixelOffset, callback));
}

int32_t AllSaveImageWithAlpha(ModuleState &state, NameArg fileName, DibBuffer *buffer, int32_t pixelOffset,
                              int32_t alphaParam1, int32_t alphaParam2, WaitingCallback callback) {
    if (fileName.isNull()) {
        state.LastErrorCode = 0;
        return 0;
    }
    SavePlan plan = Plan(SaveOutput::TemporaryBesideTarget, SaveCall::WithAlpha, SaveSource::ExactDibBuffer);
    plan.depthRefusal = kErrorNoFormat;
    plan.reports = false;
    SaveArgs args = RowsOf(buffer, pixelOffset, callback);
    args.param1 = alphaParam1;
    args.param2 = alphaParam2;
    return RunSaveRoad(state, fileName, plan, args);
}

int32_t AllEncodeImg(ModuleState &state, NameArg fileName, const void *dib, int32_t subformatCode,
                     int32_t encodeParam1, int32_t encodeParam2) {
    SavePlan plan = Plan(SaveOutput::Target, SaveCall::Encode, SaveSource::PackedDib);
    plan.formatFromCode = true;
    SaveArgs args;
    args.dib = dib;
    args.code = subformatCode;
    args.param1 = encodeParam1;
    args.param2 = encodeParam2;
    return RunSaveRoad(state, fileName, plan, args);
}

}  // namespace davora
