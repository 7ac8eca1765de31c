// What every save shares: the temporary file beside the target that replaces it only
// when the plug-in has written it completely, the grey test for JPEG, and the calls
// that hand a DIB to a plug-in's save entry points.
#pragma once

#include <functional>

#include "registry/module_state.h"

namespace davora {

// The target's directory + "vyk#1#2!" + the target's extension (its last '.' on).
// False when the target has no backslash, or no dot after its last backslash, or the
// name would not fit.
bool MakeTemporarySaveName(const char *fileName, const LeadBytes &lead, char (&temporaryName)[kPathCapacity]);
// The same for any name a host may pass: a relative name, forward slashes, no
// extension.  The temporary file still lies where the target does.
bool MakeTemporaryNameBeside(const char *fileName, const LeadBytes &lead, char (&temporaryName)[kPathCapacity]);

// AllSaveDIBImg takes only targets with a directory and an extension; the saves that
// used to write their target directly take any name.
enum class TemporaryNaming { InTargetDirectory, BesideAnyTarget };

// Creates a temporary file exclusively: `temporaryName` itself, or when that name is
// taken, a numbered variant with the same stem and extension.  `created` receives the
// name used.  INVALID_HANDLE_VALUE when no name could be had.
HANDLE CreateTemporaryFile(ModuleState &state, const char *temporaryName, char (&created)[kPathCapacity]);

// The one save road through a temporary file: `write` is handed the temporary name,
// creates the file with CreateTemporaryFile, writes it, deletes it on failure and says
// whether it succeeded (and which name it used).  On success the file replaces the
// target in one step, unless the target is read-only.  A failed save leaves the target
// as it was and no temporary file behind.  1 or 0; LastErrorCode 3 when no temporary
// name can be made or the target cannot be replaced (what `write` set otherwise).
using TemporaryWriter = std::function<bool(const char *temporaryName, char (&created)[kPathCapacity])>;
int32_t SaveThroughTemporary(ModuleState &state, const char *fileName, TemporaryNaming naming,
                             const TemporaryWriter &write);

// Every one of the palette's 2^depth entries has red = green = blue.
bool IsGreyPalette(ModuleState &state, HPALETTE palette, uint16_t depth);

// Loads the row's plug-in and calls vykSetWaitingCallback, vykSaveHeader and
// vykSaveDIBImg (WritePageWithPlugin: vykSaveHeaderM).  Clears CurrentFileName.
// LastErrorCode 0, or 4 when the plug-in cannot be loaded or lacks an entry point.
int32_t WriteWithPlugin(ModuleState &state, HANDLE file, DibBuffer *buffer, const BITMAPINFOHEADER &info,
                        HPALETTE palette, int32_t pixelOffset, const FormatRecord &format, WaitingCallback callback);
int32_t WritePageWithPlugin(ModuleState &state, HANDLE file, DibBuffer *buffer, const BITMAPINFOHEADER &info,
                            HPALETTE palette, int32_t pixelOffset, const FormatRecord &format,
                            WaitingCallback callback);

// A palette the save made, deleted when the save is done with it.
class OwnedPalette {
  public:
    OwnedPalette(ModuleState &state, HPALETTE palette) : state_(state), palette_(palette) {}
    ~OwnedPalette() {
        if (palette_) state_.os.deletePalette(palette_);
    }
    OwnedPalette(const OwnedPalette &) = delete;
    OwnedPalette &operator=(const OwnedPalette &) = delete;
    HPALETTE get() const { return palette_; }

  private:
    ModuleState &state_;
    HPALETTE palette_;
};

}  // namespace davora
