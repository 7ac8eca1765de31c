// The one instance of module-level state.  The DLL owns one for the life of the
// process; tests make a fresh one over a FakeOs to stand for a fresh process.  Field
// names are the ones every subsystem's documentation uses.
#pragma once

#include <cstdint>
#include <functional>

#include "os/os.h"
#include "registry/format_table.h"
#include "registry/paths.h"
#include "vyk_plugin.h"

namespace davora {

// A loaded (or not yet loaded) plug-in of one installed row, with the three entry
// points every read needs, resolved once at load.
struct PluginSlot {
    HMODULE module;
    char pluginName[16];
    VykReadHeaderFn readHeader;
    VykReadDIBImgFn readDIBImg;
    VykSetWaitingCallbackFn setWaitingCallback;
};

constexpr int kResourceTextCapacity = 80;

// What the information dialog shows: the image of the last successful AllReadHeader.
struct FileInfoRecord {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t fileSize;
};

// Error codes the library leaves in LastErrorCode: the saves' (1-4, 8), and the one
// every call that takes a block of its own gives when that block cannot be had or would
// not fit the 32-bit process, which is the value the project's plug-ins report for
// memory too, so that a host tests one value.
constexpr int32_t kErrorSourceUnreachable = 1;
constexpr int32_t kErrorPluginFailedSilently = 2;
constexpr int32_t kErrorCannotCreate = 3;
constexpr int32_t kErrorNoFormat = 4;
constexpr int32_t kErrorDepthRefused = 8;
constexpr int32_t kErrorNoMemory = 26;

struct ModuleState {
    explicit ModuleState(Os &system) : os(system) {}
    ModuleState(const ModuleState &) = delete;
    ModuleState &operator=(const ModuleState &) = delete;

    Os &os;
    HMODULE ModuleHandle = nullptr;
    char ModuleDirectory[kPathCapacity] = {};
    FormatRecord InstalledFormatTable[kFormatCount] = {};
    PluginSlot PluginSlots[kFormatCount] = {};
    int32_t InstalledCount = 0;
    int32_t LoaderSlotIndex = -1;
    char CurrentFileName[kPathCapacity] = {};
    char CurrentExtension[8] = {};
    int32_t LastErrorCode = 0;
    HMODULE CurrentPlugin = nullptr;
    LeadBytes AnsiLeadBytes;  // of the ANSI code page names are in, read at attach
    char PathScratch[kPathCapacity] = {};
    char SettingsFilePath[kPathCapacity] = {};
    char SectionNameBuffer[32] = {};
    char KeyNameBuffer[32] = {};
    char ResourceTextBuffer[kResourceTextCapacity] = {};

    // The option dialogs' last choices, remembered while the library is loaded.
    int32_t JpegQuality = 0;
    int32_t TiffCompressionCode = 0;
    FileInfoRecord FileInfo = {};

    // Hears every ReportError; unset in the product, where reports go nowhere.
    std::function<void(int32_t messageId, const char *text)> ReportObserver;
};

}  // namespace davora
