#include "write/save_road.h"

#include <array>
#include <cstring>
#include <string>

#include "read/dib_conversions.h"
#include "registry/discovery.h"
#include "registry/loader.h"
#include "registry/text.h"

namespace davora {

namespace {

constexpr char kTemporaryStem[] = "vyk#1#2!";
constexpr int kTemporaryVariants = 1000;

struct SaveEntryPoints {
    VykSetWaitingCallbackFn setWaitingCallback = nullptr;
    VykSaveHeaderFn saveHeader = nullptr;
    VykSaveDIBImgFn saveDIBImg = nullptr;
};

SaveEntryPoints SingleImageEntryPoints(ModuleState &state, HMODULE module) {
    SaveEntryPoints entry;
    if (const PluginSlot *slot = LoadedSlot(state)) entry.setWaitingCallback = slot->setWaitingCallback;
    entry.saveDIBImg = EntryPoint<VykSaveDIBImgFn>(state, module, IDS_VYK_SAVE_DIB_IMG);
    entry.saveHeader = EntryPoint<VykSaveHeaderFn>(state, module, IDS_VYK_SAVE_HEADER);
    return entry;
}

SaveEntryPoints PageEntryPoints(ModuleState &state, HMODULE module) {
    SaveEntryPoints entry;
    entry.saveDIBImg = EntryPoint<VykSaveDIBImgFn>(state, module, IDS_VYK_SAVE_DIB_IMG);
    entry.saveHeader = reinterpret_cast<VykSaveHeaderFn>(state.os.procAddress(module, kSaveHeaderMName));
    entry.setWaitingCallback = EntryPoint<VykSetWaitingCallbackFn>(state, module, IDS_VYK_SET_WAITING_CALLBACK);
    return entry;
}

int32_t WriteThroughPlugin(ModuleState &state, HANDLE file, DibBuffer *buffer, const BITMAPINFOHEADER &info,
                           HPALETTE palette, int32_t pixelOffset, const FormatRecord &format,
                           WaitingCallback callback, SaveEntryPoints (*resolve)(ModuleState &, HMODULE)) {
    state.LastErrorCode = 0;
    int32_t result = 0;
    HMODULE module = LoadRowPlugin(state, format);
    if (module == nullptr) {
        ReportError(state, IDS_DLL_NOT_FOUND, format.pluginName);
        state.LastErrorCode = kErrorNoFormat;
    } else if (SaveEntryPoints entry = resolve(state, module);
               !entry.setWaitingCallback || !entry.saveHeader || !entry.saveDIBImg) {
        ReportError(state, IDS_DLL_INVALID, format.pluginName);
        state.LastErrorCode = kErrorNoFormat;
    } else {
        entry.setWaitingCallback(callback);
        ImageHeader header = {};
        BitmapInfoToHeader(header, info);
        header.palette = palette;
        result = entry.saveHeader(file, &header, palette, 0) != 0 && entry.saveDIBImg(file, buffer, pixelOffset) != 0;
        AllCloseDLL(module);
    }
    state.CurrentFileName[0] = '\0';
    return result;
}

}  // namespace

bool MakeTemporarySaveName(const char *fileName, const LeadBytes &lead, char (&temporaryName)[kPathCapacity]) {
    NameParts parts = SplitName(fileName, Separators::Backslash, lead);
    return parts.hasFolder() && parts.hasExtension() && ReplaceBaseName(fileName, parts, kTemporaryStem, temporaryName);
}

bool MakeTemporaryNameBeside(const char *fileName, const LeadBytes &lead, char (&temporaryName)[kPathCapacity]) {
    return ReplaceBaseName(fileName, SplitName(fileName, Separators::Any, lead), kTemporaryStem, temporaryName);
}

HANDLE CreateTemporaryFile(ModuleState &state, const char *temporaryName, char (&created)[kPathCapacity]) {
    if (!JoinText(created, temporaryName)) return INVALID_HANDLE_VALUE;
    HANDLE file = state.os.createNew(created);
    NameParts parts = SplitName(temporaryName, Separators::Any, state.AnsiLeadBytes);
    // Numbered variants only while the names are taken: a directory that refuses
    // files refuses them all.
    for (int variant = 1; file == INVALID_HANDLE_VALUE && state.os.fileExists(created) && variant < kTemporaryVariants;
         ++variant) {
        if (!InsertBeforeExtension(temporaryName, parts, std::to_string(variant).c_str(), created))
            return INVALID_HANDLE_VALUE;
        file = state.os.createNew(created);
    }
    return file;
}

int32_t SaveThroughTemporary(ModuleState &state, const char *fileName, TemporaryNaming naming,
                             const TemporaryWriter &write) {
    char temporaryName[kPathCapacity];
    bool named = naming == TemporaryNaming::InTargetDirectory
                     ? MakeTemporarySaveName(fileName, state.AnsiLeadBytes, temporaryName)
                     : MakeTemporaryNameBeside(fileName, state.AnsiLeadBytes, temporaryName);
    if (!named) {
        state.LastErrorCode = kErrorCannotCreate;
        return 0;
    }
    char created[kPathCapacity] = {};
    if (!write(temporaryName, created)) return 0;
    // Not every platform's rename refuses to replace a read-only file: ask first.
    uint32_t attributes = state.os.fileAttributes(fileName);
    bool readOnly = attributes != kInvalidFileAttributes && (attributes & kFileAttributeReadOnly);
    if (readOnly || !state.os.replaceFile(created, fileName)) {
        state.os.deleteFile(created);
        state.LastErrorCode = kErrorCannotCreate;
        return 0;
    }
    return 1;
}

bool IsGreyPalette(ModuleState &state, HPALETTE palette, uint16_t depth) {
    std::array<PALETTEENTRY, 256> entries{};
    uint32_t count = depth <= 8 ? 1u << depth : 256u;
    uint32_t fetched = state.os.paletteEntries(palette, 0, count, entries.data());
    for (uint32_t i = 0; i < fetched && i < count; ++i) {
        if (entries[i].peRed != entries[i].peGreen || entries[i].peRed != entries[i].peBlue) return false;
    }
    return true;
}

int32_t WriteWithPlugin(ModuleState &state, HANDLE file, DibBuffer *buffer, const BITMAPINFOHEADER &info,
                        HPALETTE palette, int32_t pixelOffset, const FormatRecord &format, WaitingCallback callback) {
    return WriteThroughPlugin(state, file, buffer, info, palette, pixelOffset, format, callback,
                              &SingleImageEntryPoints);
}

int32_t WritePageWithPlugin(ModuleState &state, HANDLE file, DibBuffer *buffer, const BITMAPINFOHEADER &info,
                            HPALETTE palette, int32_t pixelOffset, const FormatRecord &format,
                            WaitingCallback callback) {
    return WriteThroughPlugin(state, file, buffer, info, palette, pixelOffset, format, callback, &PageEntryPoints);
}

}  // namespace davora
