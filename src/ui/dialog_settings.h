// What the option dialogs read from and write to DAVORA.INI.  The names of the file,
// the sections and the keys come from the string table (so they follow its language),
// each loaded with room for 31 characters into the module state's buffers.  The JPEG
// and TIFF values go to the bare file name, which the profile functions place in the
// Windows directory; the metafile values go to SettingsFilePath, computed afresh for
// every read and write.  The profile functions' results are ignored by design: a file
// that cannot be written leaves the dialogs as they are.
#pragma once

#include <cstdint>

#include "core/module_state.h"

namespace davora {

// QFACTOR in section JPEG: JpegQuality right-aligned in 3 characters ("  7").
void WriteJpegQuality(ModuleState &state);

// CompressType in section TIFF: TiffCompressionCode as a plain number.
void WriteTiffCompression(ModuleState &state);

struct MetafileSize {
    uint32_t width;
    uint32_t height;
};

// Width and Height of section WMF; 600 and 480 where the file has no value.
MetafileSize ReadMetafileSize(ModuleState &state);

// Width, then Height, each as a plain number.
void WriteMetafileSize(ModuleState &state, const MetafileSize &size);

}  // namespace davora
