// A plug-in for integration tests, copied under real plug-in names (vykbmp32.dll, ...).
// Every call is appended to the log file named by DAVORA_TEST_LOG as
// "<own file name> <entry point> <arguments>".  What it answers is read from the image
// file itself, so one file can steer several plug-ins during probing:
//   "accept=<plugin>;"      the header read of <plugin> succeeds
//   "pixels-fail=<plugin>;" the pixel read of <plugin> fails
//   "depth=<n>;"            the depth a header read reports (default 8)
// What its saves do is read from DAVORA_TEST_SAVE: "header-fail;", "pixels-fail;",
// "error=<n>;" (what vykGetError answers), "fault;" (vykSaveImageWithAlpha raises an
// access violation).  Saves write "H<depth>;" / "P<offset>;" etc.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vyk_plugin.h"

namespace {

HINSTANCE g_self;

std::string OwnName() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(g_self, path, MAX_PATH);
    const char *slash = std::strrchr(path, '\\');
    std::string name = slash ? slash + 1 : path;
    for (char &c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name;
}

void Log(const std::string &text) {
    char logPath[MAX_PATH] = {};
    if (GetEnvironmentVariableA("DAVORA_TEST_LOG", logPath, MAX_PATH) == 0) return;
    if (FILE *log = std::fopen(logPath, "ab")) {
        std::string line = OwnName() + " " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), log);
        std::fclose(log);
    }
}

// Where the caller left the handle, then the whole (small) file from its start.
DWORD Position(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }

std::string Content(HANDLE file) {
    char bytes[4096];
    DWORD got = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(file, bytes, sizeof bytes, &got, nullptr)) got = 0;
    return std::string(bytes, got);
}

bool Says(const std::string &content, const std::string &key) {
    return content.find(key + "=" + OwnName() + ";") != std::string::npos;
}

std::string SaveScript() {
    char script[256] = {};
    GetEnvironmentVariableA("DAVORA_TEST_SAVE", script, sizeof script);
    return script;
}

int32_t Write(HANDLE file, const std::string &text, const char *failure) {
    if (SaveScript().find(failure) != std::string::npos) return 0;
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ? 1 : 0;
}

int Depth(const std::string &content) {
    size_t at = content.find("depth=");
    return at == std::string::npos ? 8 : std::atoi(content.c_str() + at + 6);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    g_self = instance;
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(instance, path, MAX_PATH);
        Log(std::string("attach ") + path);
    }
    if (reason == DLL_PROCESS_DETACH) Log("detach");
    return TRUE;
}

int32_t WINAPI vykReadHeader(HANDLE file, ImageHeader *header, int32_t wantPalette) {
    DWORD at = Position(file);
    std::string content = Content(file);
    Log("vykReadHeader want=" + std::to_string(wantPalette) + " at=" + std::to_string(at));
    if (!Says(content, "accept")) return 0;
    header->width = 4;
    header->height = 2;
    header->bitsPerPixel = static_cast<uint16_t>(Depth(content));
    header->bytesPerLine = ((header->width * header->bitsPerPixel + 31) / 32) * 4;
    header->xDpi = 300;
    header->yDpi = 300;
    header->palette = nullptr;
    if (wantPalette && header->bitsPerPixel <= 8) {
        LOGPALETTE palette = {0x300, 1, {{10, 20, 30, 0}}};
        header->palette = CreatePalette(&palette);
    }
    return 1;
}

int32_t WINAPI vykReadDIBImg(HANDLE file, DibBuffer *buffer, int32_t pixelOffset) {
    std::string content = Content(file);
    Log("vykReadDIBImg offset=" + std::to_string(pixelOffset) + " kind=" + std::to_string(buffer->kind));
    return Says(content, "pixels-fail") ? 0 : 1;
}

void WINAPI vykSetWaitingCallback(WaitingCallback callback) {
    Log(std::string("vykSetWaitingCallback ") + (callback ? "set" : "null"));
}

void WINAPI vykSetDavoraIniPath(const char *path) { Log(std::string("vykSetDavoraIniPath ") + path); }

int32_t WINAPI vykGetSubformat(int32_t zero) {
    Log("vykGetSubformat " + std::to_string(zero));
    return 0;
}

int32_t WINAPI vykDecodeImg(HANDLE file, void *, int32_t shortParam, int32_t p1, int32_t p2, int32_t p3) {
    Log("vykDecodeImg short=" + std::to_string(shortParam) + " " + std::to_string(p1) + " " + std::to_string(p2) +
        " " + std::to_string(p3) + " handle=" + (GetFileType(file) == FILE_TYPE_DISK ? "open" : "bad"));
    return 77;
}

int32_t WINAPI vykSaveHeader(HANDLE file, ImageHeader *header, HPALETTE palette, int32_t) {
    Log("vykSaveHeader bits=" + std::to_string(header->bitsPerPixel) + (palette ? " palette" : ""));
    return Write(file, "H" + std::to_string(header->bitsPerPixel) + ";", "header-fail;");
}

int32_t WINAPI vykSaveHeaderM(HANDLE file, ImageHeader *header, HPALETTE, int32_t) {
    Log("vykSaveHeaderM bits=" + std::to_string(header->bitsPerPixel));
    SetFilePointer(file, 0, nullptr, FILE_END);  // a page goes after the pages already there
    return Write(file, "M" + std::to_string(header->bitsPerPixel) + ";", "header-fail;");
}

int32_t WINAPI vykSaveDIBImg(HANDLE file, DibBuffer *, int32_t pixelOffset) {
    Log("vykSaveDIBImg offset=" + std::to_string(pixelOffset));
    return Write(file, "P" + std::to_string(pixelOffset) + ";", "pixels-fail;");
}

int32_t WINAPI vykSaveHeaderWithAlpha(HANDLE file, const void *dib) {
    Log("vykSaveHeaderWithAlpha");
    return Write(file, "A" + std::to_string(static_cast<const BITMAPINFOHEADER *>(dib)->biBitCount) + ";",
                 "header-fail;");
}

int32_t WINAPI vykSaveImageWithAlpha(HANDLE file, DibBuffer *, int32_t pixelOffset, int32_t, int32_t) {
    Log("vykSaveImageWithAlpha offset=" + std::to_string(pixelOffset));
    if (SaveScript().find("fault;") != std::string::npos) {
        *static_cast<volatile int *>(nullptr) = 0;  // an access violation, as a broken plug-in raises
    }
    return Write(file, "Q;", "pixels-fail;");
}

int32_t WINAPI vykGetError(void) {
    std::string script = SaveScript();
    size_t at = script.find("error=");
    return at == std::string::npos ? 0 : std::atoi(script.c_str() + at + 6);
}

int32_t WINAPI vykEncodeImg(HANDLE file, const void *, int32_t code, int32_t, int32_t) {
    Log("vykEncodeImg code=" + std::to_string(code));
    return Write(file, "E;", "encode-fail;") ? 66 : 0;
}

int32_t WINAPI vykSetSaveOption(int32_t option) {
    Log("vykSetSaveOption " + std::to_string(option));
    return option + 1;
}

int32_t WINAPI vykSetSubformat(int32_t code) {
    Log("vykSetSubformat " + std::to_string(code));
    return 1;
}

int32_t WINAPI vykSetReadOption(int32_t option) {
    Log("vykSetReadOption " + std::to_string(option));
    return 0;
}

}  // extern "C"
