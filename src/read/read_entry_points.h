// The reading exports: header, palette and pixels of a file, each one plan over the
// read road; and the plug-in's own decoder, handed the file as it stands.
#pragma once

#include "registry/module_state.h"

namespace davora {

int32_t AllReadHeader(ModuleState &state, const char *fileName, BITMAPINFOHEADER *info);
HPALETTE AllReadPalette(ModuleState &state, const char *fileName);
int32_t AllReadDIBImg(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                      WaitingCallback callback);
int32_t AllReadImg(ModuleState &state, const char *fileName, DibBuffer *buffer, WaitingCallback callback);
int32_t AllDecodeImg(ModuleState &state, const char *fileName, void *target, int32_t shortParam,
                     int32_t decodeParam1, int32_t decodeParam2, int32_t decodeParam3);

}  // namespace davora
