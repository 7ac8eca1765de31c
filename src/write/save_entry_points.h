// The saving exports, each a SavePlan on the one save road (save_road.h).  The plain,
// separate-parts and alpha saves write a temporary file beside the target and replace
// the target only when the plug-in succeeded; the page save appends to the named file;
// the encoded save hands a created file to the plug-in the subformat code names.
#pragma once

#include "core/module_state.h"
#include "core/paths.h"

namespace davora {

int32_t AllSaveDIBImg(ModuleState &state, NameArg fileName, DibBuffer *buffer, int32_t pixelOffset,
                      WaitingCallback callback);
int32_t AllSaveImg(ModuleState &state, NameArg fileName, DibBuffer *pixelBuffer, const BITMAPINFOHEADER *info,
                   HPALETTE palette, WaitingCallback callback);
int32_t AllSaveDIBImgM(ModuleState &state, NameArg fileName, DibBuffer *buffer, int32_t pixelOffset,
                       WaitingCallback callback);
int32_t AllSaveImageWithAlpha(ModuleState &state, NameArg fileName, DibBuffer *buffer, int32_t pixelOffset,
                              int32_t alphaParam1, int32_t alphaParam2, WaitingCallback callback);
int32_t AllEncodeImg(ModuleState &state, NameArg fileName, const void *dib, int32_t subformatCode,
                     int32_t encodeParam1, int32_t encodeParam2);

}  // namespace davora
