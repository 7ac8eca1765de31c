#include "write/save_entry_points.h"

#include "write/save_road.h"

namespace davora {

int32_t AllSaveDIBImg(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                      WaitingCallback callback) {
    SavePlan plan;
    plan.output = SaveOutput::TemporaryInTargetFolder;
    plan.greyTestForJpeg = true;
    SaveArgs args;
    args.buffer = buffer;
    args.pixelOffset = pixelOffset;
    args.callback = callback;
    return RunSaveRoad(state, fileName, plan, args);
}

int32_t AllSaveImg(ModuleState &state, const char *fileName, DibBuffer *pixelBuffer, const BITMAPINFOHEADER *info,
                   HPALETTE palette, WaitingCallback callback) {
    SavePlan plan;
    plan.output = SaveOutput::TemporaryBesideTarget;
    plan.source = SaveSource::HeaderAndRows;
    plan.checksDepth = false;
    SaveArgs args;
    args.buffer = pixelBuffer;
    args.info = info;
    args.palette = palette;
    args.callback = callback;
    return RunSaveRoad(state, fileName, plan, args);
}

int32_t AllSaveDIBImgM(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                       WaitingCallback callback) {
    SavePlan plan;
    plan.output = SaveOutput::PageFile;
    plan.call = SaveCall::PageHeaderThenPixels;
    SaveArgs args;
    args.buffer = buffer;
    args.pixelOffset = pixelOffset;
    args.callback = callback;
    return RunSaveRoad(state, fileName, plan, args);
}

int32_t AllSaveImageWithAlpha(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                              int32_t alphaParam1, int32_t alphaParam2, WaitingCallback callback) {
    if (fileName == nullptr) {
        state.LastErrorCode = 0;
        return 0;
    }
    SavePlan plan;
    plan.output = SaveOutput::TemporaryBesideTarget;
    plan.call = SaveCall::WithAlpha;
    plan.source = SaveSource::ExactDibBuffer;
    plan.depthRefusal = kErrorNoFormat;
    plan.reports = false;
    SaveArgs args;
    args.buffer = buffer;
    args.pixelOffset = pixelOffset;
    args.param1 = alphaParam1;
    args.param2 = alphaParam2;
    args.callback = callback;
    return RunSaveRoad(state, fileName, plan, args);
}

int32_t AllEncodeImg(ModuleState &state, const char *fileName, const void *dib, int32_t subformatCode,
                     int32_t encodeParam1, int32_t encodeParam2) {
    SavePlan plan;
    plan.output = SaveOutput::Target;
    plan.call = SaveCall::Encode;
    plan.source = SaveSource::PackedDib;
    plan.formatFromCode = true;
    SaveArgs args;
    args.dib = dib;
    args.code = subformatCode;
    args.param1 = encodeParam1;
    args.param2 = encodeParam2;
    return RunSaveRoad(state, fileName, plan, args);
}

}  // namespace davora
