#include "ui/dialog_settings.h"

#include <cstdio>

#include "registry/loader.h"
#include "core/text.h"
#include "resources/resource_ids.h"
#include "ui/dialog_values.h"

namespace davora {

namespace {

constexpr int kSettingsNameCapacity = 32;
static_assert(sizeof(ModuleState::SectionNameBuffer) == kSettingsNameCapacity, "section names hold 31 characters");
static_assert(sizeof(ModuleState::KeyNameBuffer) == kSettingsNameCapacity, "key names hold 31 characters");

bool LoadName(ModuleState &state, uint32_t id, char *buffer) {
    buffer[0] = '\0';
    return state.os.loadString(state.ModuleHandle, id, buffer, kSettingsNameCapacity) > 0;
}

// Section and key into their buffers.  False when the file has no name or the table
// lacks either name: nothing is then read or written under an empty name.
bool PrepareSetting(ModuleState &state, uint32_t sectionId, uint32_t keyId) {
    return state.SettingsFilePath[0] != 0 && LoadName(state, sectionId, state.SectionNameBuffer) &&
           LoadName(state, keyId, state.KeyNameBuffer);
}

void WriteSetting(ModuleState &state, uint32_t sectionId, uint32_t keyId, const char *format, int32_t number) {
    if (!PrepareSetting(state, sectionId, keyId)) return;
    char value[16];
    std::snprintf(value, sizeof value, format, number);
    state.os.writeProfileString(state.SectionNameBuffer, state.KeyNameBuffer, value, state.SettingsFilePath);
}

uint32_t ReadSetting(ModuleState &state, uint32_t sectionId, uint32_t keyId, uint32_t fallback) {
    if (!PrepareSetting(state, sectionId, keyId)) return fallback;
    return state.os.profileInt(state.SectionNameBuffer, state.KeyNameBuffer, static_cast<int32_t>(fallback),
                               state.SettingsFilePath);
}

// The JPEG and TIFF dialogs name the file alone, without a directory.
void UseBareSettingsFile(ModuleState &state) {
    char name[kSettingsNameCapacity];
    LoadName(state, IDS_SETTINGS_FILE_NAME, name);
    JoinText(state.SettingsFilePath, u"", name);
}

}  // namespace

void WriteJpegQuality(ModuleState &state) {
    UseBareSettingsFile(state);
    WriteSetting(state, IDS_JPEG_SECTION, IDS_JPEG_QUALITY_KEY, "%3d", state.JpegQuality);
}

void WriteTiffCompression(ModuleState &state) {
    UseBareSettingsFile(state);
    WriteSetting(state, IDS_TIFF_SECTION, IDS_TIFF_COMPRESSION_KEY, "%d", state.TiffCompressionCode);
}

MetafileSize ReadMetafileSize(ModuleState &state) {
    ComputeSettingsFilePath(state);
    uint32_t width = ReadSetting(state, IDS_METAFILE_SECTION, IDS_METAFILE_WIDTH_KEY, kMetafileDefaultWidth);
    uint32_t height = ReadSetting(state, IDS_METAFILE_SECTION, IDS_METAFILE_HEIGHT_KEY, kMetafileDefaultHeight);
    return MetafileSize{width, height};
}

void WriteMetafileSize(ModuleState &state, const MetafileSize &size) {
    ComputeSettingsFilePath(state);
    WriteSetting(state, IDS_METAFILE_SECTION, IDS_METAFILE_WIDTH_KEY, "%d", static_cast<int32_t>(size.width));
    WriteSetting(state, IDS_METAFILE_SECTION, IDS_METAFILE_HEIGHT_KEY, "%d", static_cast<int32_t>(size.height));
}

}  // namespace davora
