#include "write/save_entry_points.h"

#include <cstring>

#include "read/dib_conversions.h"
#include "registry/discovery.h"
#include "registry/format_groups.h"
#include "registry/loader.h"
#include "registry/resolve.h"
#include "registry/text.h"
#include "write/save_road.h"
#include "write/source_dib.h"

namespace davora {

namespace {

constexpr int16_t kJpegDescription = 903;
constexpr int32_t kInvalidExtensionMessage = -1;  // string 65535: message ids are 16-bit

// CurrentFileName and CurrentExtension for a save; false (nothing recorded) when the
// name does not fit (a temporary name can be a little longer than its target's).
bool BeginSave(ModuleState &state, const char *fileName) {
    if (!JoinText(state.CurrentFileName, fileName)) return false;
    SetCurrentExtension(state, fileName);
    return true;
}

int32_t EndSave(ModuleState &state, int32_t result) {
    state.CurrentFileName[0] = '\0';
    return result;
}

// A save that fails with `code` in LastErrorCode.
int32_t Refuse(ModuleState &state, int32_t code) {
    state.LastErrorCode = code;
    return 0;
}

// The checks every save makes first, after the error code is reset: a name the
// library can hold and a DIB named at all.
bool CanStart(ModuleState &state, const char *fileName, const void *source) {
    state.LastErrorCode = 0;
    if (!IsUsableFileName(fileName)) return Refuse(state, kErrorCannotCreate);
    if (source == nullptr) return Refuse(state, kErrorSourceUnreachable);
    return true;
}

// The row for CurrentExtension, reporting -1 when none serves it.
bool FindSaveFormat(ModuleState &state, FormatRecord &format) {
    if (ResolveFormat(state, format, nullptr, 1) != 0) return true;
    ReportError(state, kInvalidExtensionMessage, state.CurrentExtension);
    return Refuse(state, kErrorNoFormat);
}

// Whether the format takes the DIB's depth; a refusal is reported and recorded.
bool AcceptsDepth(ModuleState &state, const FormatRecord &format, const BITMAPINFOHEADER &info) {
    if (CheckSaveDepth(state, format, static_cast<int16_t>(info.biBitCount))) return true;
    ReportError(state, IDS_FORMAT_NOT_ALLOWED, state.CurrentExtension);
    state.LastErrorCode = kErrorDepthRefused;
    return false;
}

// The source of a plain or page save; shows the one message the save road shows when
// a file-handle source's scratch block cannot be had.
bool Reached(ModuleState &state, const SourceDib &source) {
    if (source.outOfMemory()) ShowMessage(state, 0, IDS_MEMORY_NOT_ENOUGH);
    if (source.info() != nullptr) return true;
    return Refuse(state, source.outOfMemory() ? kErrorNoMemory : kErrorSourceUnreachable);
}

// The checks of the plain and page saves before anything is created: the source is
// reached, a format serves the extension and takes the DIB's depth.
bool ReadyToSave(ModuleState &state, const SourceDib &source, FormatRecord &format) {
    return Reached(state, source) && FindSaveFormat(state, format) && AcceptsDepth(state, format, *source.info());
}

// Closes a written file and deletes it when the write failed.
int32_t FinishFile(ModuleState &state, HANDLE file, const char *name, int32_t written) {
    state.os.closeFile(file);
    if (!written) state.os.deleteFile(name);
    return written;
}

// Creates the temporary file (reporting 1008 when it cannot), names it in
// CurrentFileName while `write` fills it, and deletes it when `write` fails.
template <typename Write>
int32_t WriteTemporaryFile(ModuleState &state, const char *temporaryName, char (&created)[kPathCapacity], Write write) {
    HANDLE file = CreateTemporaryFile(state, temporaryName, created);
    if (file == INVALID_HANDLE_VALUE) {
        ReportError(state, IDS_CANNOT_CREATE_FILE, temporaryName);
        return EndSave(state, Refuse(state, kErrorCannotCreate));
    }
    JoinText(state.CurrentFileName, created);
    return EndSave(state, FinishFile(state, file, created, write(file)));
}

}  // namespace

int32_t SaveDibToFile(ModuleState &state, const char *temporaryName, DibBuffer *buffer, int32_t pixelOffset,
                      WaitingCallback callback, char (&created)[kPathCapacity]) {
    state.LastErrorCode = 0;
    if (!BeginSave(state, temporaryName)) return Refuse(state, kErrorCannotCreate);
    SourceDib source(state, *buffer, KindRule::Bitwise);
    FormatRecord format;
    if (!ReadyToSave(state, source, format)) return EndSave(state, 0);
    OwnedPalette palette(state, PaletteFromDib(state.os, source.info()));
    if (format.descriptionId == kJpegDescription && palette.get() &&
        !IsGreyPalette(state, palette.get(), source.info()->biBitCount)) {
        ReportError(state, IDS_FORMAT_NOT_ALLOWED, state.CurrentExtension);
        state.LastErrorCode = kErrorDepthRefused;
        return EndSave(state, 0);
    }
    return WriteTemporaryFile(state, temporaryName, created, [&](HANDLE file) {
        return WriteWithPlugin(state, file, buffer, *source.info(), palette.get(), pixelOffset, format, callback);
    });
}

int32_t AllSaveDIBImg(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                      WaitingCallback callback) {
    if (!CanStart(state, fileName, buffer)) return 0;
    return SaveThroughTemporary(state, fileName, TemporaryNaming::InTargetDirectory,
                                [&](const char *temporaryName, char (&created)[kPathCapacity]) {
                                    return SaveDibToFile(state, temporaryName, buffer, pixelOffset, callback, created) != 0;
                                });
}

int32_t AllSaveImg(ModuleState &state, const char *fileName, DibBuffer *pixelBuffer, const BITMAPINFOHEADER *info,
                   HPALETTE palette, WaitingCallback callback) {
    if (!CanStart(state, fileName, pixelBuffer)) return 0;
    if (info == nullptr) return Refuse(state, kErrorSourceUnreachable);
    return SaveThroughTemporary(state, fileName, TemporaryNaming::BesideAnyTarget,
                                [&](const char *temporaryName, char (&created)[kPathCapacity]) {
        FormatRecord format;
        if (!BeginSave(state, temporaryName)) return Refuse(state, kErrorCannotCreate) != 0;
        if (!FindSaveFormat(state, format)) return EndSave(state, 0) != 0;
        return WriteTemporaryFile(state, temporaryName, created, [&](HANDLE file) {
                   return WriteWithPlugin(state, file, pixelBuffer, *info, palette, 0, format, callback);
               }) != 0;
    });
}

int32_t SaveDibPageToFile(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                          WaitingCallback callback) {
    if (!CanStart(state, fileName, buffer)) return 0;
    if (!BeginSave(state, fileName)) return Refuse(state, kErrorCannotCreate);
    SourceDib source(state, *buffer, KindRule::Bitwise);
    FormatRecord format;
    if (!ReadyToSave(state, source, format)) return EndSave(state, 0);
    bool existed = false;
    HANDLE file = state.os.openAlways(fileName, &existed);
    if (file == INVALID_HANDLE_VALUE) {
        ReportError(state, IDS_CANNOT_CREATE_FILE, fileName);
        return EndSave(state, Refuse(state, kErrorCannotCreate));
    }
    OwnedPalette palette(state, PaletteFromDib(state.os, source.info()));
    int32_t written =
        WritePageWithPlugin(state, file, buffer, *source.info(), palette.get(), pixelOffset, format, callback);
    state.os.closeFile(file);
    // A page that fails leaves no new file behind; earlier pages are the plug-in's care.
    if (!written && !existed) state.os.deleteFile(fileName);
    return EndSave(state, written);
}

int32_t AllSaveDIBImgM(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                       WaitingCallback callback) {
    return SaveDibPageToFile(state, fileName, buffer, pixelOffset, callback);
}

namespace {

// What the alpha save hands its plug-in, in one place: the lambda of the save road
// and the unwind handler each hold just a reference to it (nothing on the heap that a
// skipped frame would leak).
struct AlphaSave {
    ModuleState &state;
    DibBuffer *buffer;
    int32_t pixelOffset, alphaParam1, alphaParam2;
    WaitingCallback callback;
    // Filled once the temporary file exists.
    SourceDib *source = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    const char *created = nullptr;
    VykSaveHeaderWithAlphaFn saveHeader = nullptr;
    VykSaveImageWithAlphaFn saveImage = nullptr;
    VykGetErrorFn getError = nullptr;
};

void CallAlphaPlugin(void *context) {
    auto &job = *static_cast<AlphaSave *>(context);
    if (job.saveHeader(job.file, job.source->info()) == 0 ||
        job.saveImage(job.file, job.buffer, job.pixelOffset, job.alphaParam1, job.alphaParam2) == 0) {
        int32_t pluginError = job.getError();
        // A failure without a reason is still a failure.
        job.state.LastErrorCode = pluginError != 0 ? pluginError : kErrorPluginFailedSilently;
    }
}

// The plug-in raised a structured exception that the host handles: its frames and
// ours are skipped, so this is the save's whole way out.  The target is untouched.
void AbandonAlphaSave(void *context) {
    auto &job = *static_cast<AlphaSave *>(context);
    job.source->release();
    FinishFile(job.state, job.file, job.created, 0);
    job.state.CurrentFileName[0] = '\0';
    job.state.LastErrorCode = kErrorPluginFailedSilently;
}

// The alpha save's body in its temporary file; its status is LastErrorCode.
void WriteWithAlpha(AlphaSave &job, const char *temporaryName, char (&created)[kPathCapacity]) {
    ModuleState &state = job.state;
    SourceDib source(state, *job.buffer, KindRule::Exact);
    FormatRecord format;
    if (source.info() == nullptr) {
        state.LastErrorCode = kErrorSourceUnreachable;
        return;
    }
    if (ResolveFormat(state, format, nullptr, 1) == 0 ||
        !CheckSaveDepth(state, format, static_cast<int16_t>(source.info()->biBitCount))) {
        state.LastErrorCode = kErrorNoFormat;
        return;
    }
    HANDLE file = CreateTemporaryFile(state, temporaryName, created);
    if (file == INVALID_HANDLE_VALUE) {
        state.LastErrorCode = kErrorCannotCreate;
        return;
    }
    JoinText(state.CurrentFileName, created);
    HMODULE module = LoadRowPlugin(state, format);
    job.saveImage = module ? EntryPoint<VykSaveImageWithAlphaFn>(state, module, IDS_VYK_SAVE_IMAGE_WITH_ALPHA) : nullptr;
    job.saveHeader = module ? EntryPoint<VykSaveHeaderWithAlphaFn>(state, module, IDS_VYK_SAVE_HEADER_WITH_ALPHA) : nullptr;
    auto setCallback = module ? EntryPoint<VykSetWaitingCallbackFn>(state, module, IDS_VYK_SET_WAITING_CALLBACK) : nullptr;
    job.getError = module ? EntryPoint<VykGetErrorFn>(state, module, IDS_VYK_GET_ERROR) : nullptr;
    if (!job.saveImage || !job.saveHeader || !setCallback || !job.getError) {
        state.LastErrorCode = kErrorNoFormat;
    } else {
        setCallback(job.callback);
        job.source = &source;
        job.file = file;
        job.created = created;
        state.os.callWithUnwindHandler(CallAlphaPlugin, AbandonAlphaSave, &job);
    }
    FinishFile(state, file, created, state.LastErrorCode == 0);
}

}  // namespace

int32_t AllSaveImageWithAlpha(ModuleState &state, const char *fileName, DibBuffer *buffer, int32_t pixelOffset,
                              int32_t alphaParam1, int32_t alphaParam2, WaitingCallback callback) {
    if (fileName == nullptr) {
        state.LastErrorCode = 0;
        return 0;
    }
    if (!CanStart(state, fileName, buffer)) return 0;
    AlphaSave job{state, buffer, pixelOffset, alphaParam1, alphaParam2, callback};
    return SaveThroughTemporary(state, fileName, TemporaryNaming::BesideAnyTarget,
                                [&job](const char *temporaryName, char (&created)[kPathCapacity]) {
        if (BeginSave(job.state, temporaryName)) {
            WriteWithAlpha(job, temporaryName, created);
        } else {
            job.state.LastErrorCode = kErrorCannotCreate;
        }
        EndSave(job.state, 0);
        return job.state.LastErrorCode == 0;
    });
}

int32_t AllEncodeImg(ModuleState &state, const char *fileName, const void *dib, int32_t subformatCode,
                     int32_t encodeParam1, int32_t encodeParam2) {
    if (!CanStart(state, fileName, dib)) return 0;
    const char *extension = ExtensionForGroup(subformatCode, GroupUse::Encode);
    if (extension == nullptr) return Refuse(state, kErrorNoFormat);
    JoinText(state.CurrentExtension, extension);
    FormatRecord format;
    if (!FindSaveFormat(state, format) || !AcceptsDepth(state, format, *static_cast<const BITMAPINFOHEADER *>(dib)))
        return 0;
    HMODULE module = LoadRowPlugin(state, format);
    auto encode = module ? EntryPoint<VykEncodeImgFn>(state, module, IDS_VYK_ENCODE_IMG) : nullptr;
    if (encode == nullptr) return Refuse(state, kErrorNoFormat);
    HANDLE file = state.os.createForWrite(fileName);
    if (file == INVALID_HANDLE_VALUE) return Refuse(state, kErrorCannotCreate);
    int32_t result = encode(file, dib, As16Bit(subformatCode), encodeParam1, encodeParam2);
    state.os.closeFile(file);  // plug-ins never close the handles they are given
    return result;
}

}  // namespace davora
