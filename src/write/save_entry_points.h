// The saving exports.  The plain, separate-parts and alpha saves write a temporary
// file beside the target and replace the target only when the plug-in succeeded; the
// page save appends to the named file; the encoded save hands a created file to the
// plug-in the subformat code names.
#pragma once

#include "registry/module_state.h"

namespace davora {

int32_t AllSaveDIBImg(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                      WaitingCallback callback);
int32_t AllSaveImg(ModuleState &state, const char *fileName, DibBuffer *pixelBuffer, const BITMAPINFOHEADER *info,
                   HPALETTE palette, WaitingCallback callback);
int32_t AllSaveDIBImgM(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                       WaitingCallback callback);
int32_t AllSaveImageWithAlpha(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                              int32_t alphaParam1, int32_t alphaParam2, WaitingCallback callback);
int32_t AllEncodeImg(ModuleState &state, const char *fileName, const void *dib, int32_t subformatCode,
                     int32_t encodeParam1, int32_t encodeParam2);

// The body of AllSaveDIBImg for its temporary name: checks, creates, writes, and
// deletes what it created on failure.  `created` receives the file name used.
int32_t SaveDibToFile(ModuleState &state, const char *temporaryName, DibBuffer *buffer, int32_t pixelOffset,
                      WaitingCallback callback, char (&created)[kPathCapacity]);
// The body of AllSaveDIBImgM.
int32_t SaveDibPageToFile(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                          WaitingCallback callback);

}  // namespace davora
