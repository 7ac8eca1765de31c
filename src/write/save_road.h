// The one road every save takes: check the name and the source, find the format and
// take its depth, load the plug-in and find its entry points, open the output (a
// temporary file beside the target, the page file, or the target itself), hand the
// DIB over, close the output and, for a temporary file, replace the target with it in
// one step.  Each save export describes itself with a SavePlan and takes the result.
#pragma once

#include <cstdint>

#include "core/module_state.h"
#include "core/paths.h"

namespace davora {

// Where the plug-in writes.
enum class SaveOutput {
    TemporaryInTargetFolder,  // beside a target that has a folder and an extension
    TemporaryBesideTarget,    // beside any target a host may name
    PageFile,                 // the target itself, opened or created, for a page to add
    Target,                   // the target itself, created anew
};
// What the plug-in is handed.
enum class SaveCall {
    HeaderThenPixels,      // vykSaveHeader, vykSaveDIBImg
    PageHeaderThenPixels,  // vykSaveHeaderM, vykSaveDIBImg
    WithAlpha,             // vykSaveHeaderWithAlpha, vykSaveImageWithAlpha; status from vykGetError
    Encode,                // vykEncodeImg, whose result is the save's
};
// Where the DIB's header comes from.
enum class SaveSource {
    DibBuffer,       // the DibBuffer, its kind read bit by bit (global, file handle, address)
    ExactDibBuffer,  // the DibBuffer, kind exactly 1 (global) or 3 (address)
    HeaderAndRows,   // a header and a palette given apart from the rows
    PackedDib,       // a packed DIB at an address
};

struct SavePlan {
    SaveOutput output = SaveOutput::TemporaryInTargetFolder;
    SaveCall call = SaveCall::HeaderThenPixels;
    SaveSource source = SaveSource::DibBuffer;
    bool formatFromCode = false;  // the subformat code's group names the format, not the name
    bool checksDepth = true;
    int32_t depthRefusal = kErrorDepthRefused;  // what a refused depth leaves in LastErrorCode
    bool greyTestForJpeg = false;               // a JPEG target takes only grey palettes
    bool reports = true;                        // through ReportError and ShowMessage
};

struct SaveArgs {
    DibBuffer *buffer = nullptr;  // the rows, passed on unchanged
    int32_t pixelOffset = 0;
    const BITMAPINFOHEADER *info = nullptr;  // HeaderAndRows
    HPALETTE palette = nullptr;              // HeaderAndRows: the caller's, kept
    const void *dib = nullptr;               // PackedDib
    int32_t code = 0;                        // Encode: the subformat code
    int32_t param1 = 0, param2 = 0;          // alphaParam1/2, encodeParam1/2
    WaitingCallback callback = nullptr;
};

// Runs the save of `fileName` (a null name was already turned away by the caller's own
// rule for it; any other name the library refuses is kErrorCannotCreate).  LastErrorCode is reset first and tells why a save failed (0: ask the plug-in).
// CurrentFileName holds the file being written while the plug-in runs and is empty
// afterwards (Encode leaves it alone).  Should a plug-in raise a structured exception
// that the host handles, the save cleans up as it is unwound.  1 or 0; Encode: the
// plug-in's result.
int32_t RunSaveRoad(ModuleState &state, NameArg fileName, const SavePlan &plan, const SaveArgs &args);

// The target's folder + "vyk#1#2!" + the target's extension.  False when the target
// has no backslash, or no extension after its last backslash, or the name would not fit.
bool MakeTemporarySaveName(const char16_t *fileName, char16_t (&temporaryName)[kLongPathCapacity]);
// The same for any name a host may pass: a relative name, forward slashes, no
// extension.  The temporary file still lies where the target does.
bool MakeTemporaryNameBeside(const char16_t *fileName, char16_t (&temporaryName)[kLongPathCapacity]);

}  // namespace davora
