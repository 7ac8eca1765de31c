// Replays files through the product itself: the i686 DAVORA32.dll with the real plug-in
// DLLs beside it, under Wine.  The fuzzers run the codecs natively; what they found
// and the seeds they started from are played here through the 32-bit arithmetic and the
// libraries the product links, through every road a host takes: page count, whole DIB,
// both thumbnails (the shown one through the reduced read and the orientation), BGRA read,
// later pages, and a page appended to a copy.
//
//   vyk_replay_dlls BIN_DIR FORMAT PATH...
//
// PATH is a file or a folder; in a folder, the files with the extension FORMAT and the
// files without an extension (libFuzzer names its corpus by hash) are played; a
// missing folder is skipped.  Each file is copied to a work folder as "replay.FORMAT".
// A crash ends the process; a file that takes longer than kSecondsPerFile is reported as
// a hang; an append that fails must leave its copy byte for byte as it was, and one
// that succeeds must add exactly one page.  Exit 0 when every file held.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "davora.h"

namespace {

constexpr DWORD kSecondsPerFile = 60;
constexpr int32_t kPagesRead = 3;
constexpr uint64_t kLargestAlphaBlock = 256u << 20;

struct Library {
    HMODULE module = nullptr;
    decltype(&AllGetImageCount) getImageCount = nullptr;
    decltype(&AllReadHeader) readHeader = nullptr;
    decltype(&AllReadHeaderM) readHeaderM = nullptr;
    decltype(&AllReadDIBImgM) readDibImgM = nullptr;
    decltype(&AllReadImageWithAlpha) readImageWithAlpha = nullptr;
    decltype(&AllReadDIBHandle) readDibHandle = nullptr;
    decltype(&AllReadDIBThumbnailHandle) readThumbnail = nullptr;
    decltype(&AllReadThumbnailHandleEx) readShownThumbnail = nullptr;  // the reduced read and orientation
    decltype(&AllSaveDIBImgM) saveDibImgM = nullptr;

    template <typename Fn>
    bool bind(Fn &fn, const char *name) {
        fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
        return fn != nullptr;
    }
    bool load(const std::string &binDir) {
        module = LoadLibraryA((binDir + "\\DAVORA32.dll").c_str());
        return module != nullptr && bind(getImageCount, "AllGetImageCount") && bind(readHeader, "AllReadHeader") &&
               bind(readHeaderM, "AllReadHeaderM") && bind(readDibImgM, "AllReadDIBImgM") &&
               bind(readImageWithAlpha, "AllReadImageWithAlpha") && bind(readDibHandle, "AllReadDIBHandle") &&
               bind(readThumbnail, "AllReadDIBThumbnailHandle") && bind(saveDibImgM, "AllSaveDIBImgM") &&
               bind(readShownThumbnail, "AllReadThumbnailHandleEx");
    }
};

// Ends the process when one file takes too long: a hang is a fault like a crash.
struct Watchdog {
    volatile LONG started = 0;  // GetTickCount of the current file's start, 0 between files
    const char *volatile current = "";

    static DWORD WINAPI watch(void *self) {
        auto &dog = *static_cast<Watchdog *>(self);
        for (;;) {
            Sleep(1000);
            LONG started = dog.started;
            // Signed: the start (made odd, never 0) may lie a tick after this reading.
            auto elapsed = static_cast<LONG>(GetTickCount() - static_cast<DWORD>(started));
            if (started != 0 && elapsed > static_cast<LONG>(kSecondsPerFile * 1000)) {
                std::fprintf(stderr, "replay: HANG (over %lu s): %s\n", kSecondsPerFile, dog.current);
                std::fflush(stderr);
                TerminateProcess(GetCurrentProcess(), 3);
            }
        }
    }
};

Watchdog g_dog;

// Names the file a crash came from before the process goes down, without the C
// runtime (the fault may have left its heap or locks unusable).
LONG WINAPI NameCrashedFile(EXCEPTION_POINTERS *) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    const char prefix[] = "replay: CRASH: ";
    WriteFile(err, prefix, sizeof prefix - 1, &written, nullptr);
    WriteFile(err, g_dog.current, static_cast<DWORD>(lstrlenA(g_dog.current)), &written, nullptr);
    WriteFile(err, "\n", 1, &written, nullptr);
    return EXCEPTION_CONTINUE_SEARCH;
}

struct Global {
    HGLOBAL handle;
    explicit Global(HGLOBAL h) : handle(h) {}
    ~Global() {
        if (handle != nullptr) GlobalFree(handle);
    }
    Global(const Global &) = delete;
    Global &operator=(const Global &) = delete;
};

std::vector<char> Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Write(const std::string &path, const std::vector<char> &bytes) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string Extension(const std::string &name) {
    size_t slash = name.find_last_of("\\/");
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return name.substr(dot + 1);
}

// The files of `path` to play for `format`.
void Collect(const std::string &path, const std::string &format, std::vector<std::string> &files) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        std::printf("replay: %s is not there, skipped\n", path.c_str());
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        files.push_back(path);
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        std::string extension = Extension(name);
        if (extension.empty() || lstrcmpiA(extension.c_str(), format.c_str()) == 0) files.push_back(path + "\\" + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// Pages after the first, each into a block of the size its header gives.
void ReadLaterPages(const Library &library, const char *name, int32_t count) {
    for (int32_t page = 1; page < count && page < kPagesRead; ++page) {
        BITMAPINFOHEADER info = {};
        if (!library.readHeaderM(name, &info, page) || info.biWidth <= 0 || info.biHeight <= 0) continue;
        uint64_t stride = (static_cast<uint64_t>(info.biWidth) * info.biBitCount + 31) / 32 * 4;
        uint64_t size = stride * static_cast<uint64_t>(info.biHeight);
        if (size > kLargestAlphaBlock) continue;
        Global block(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size)));
        if (block.handle == nullptr) continue;
        DibBuffer buffer = {static_cast<int32_t>(size), 1, 0, block.handle};
        library.readDibImgM(name, &buffer, 0, page, nullptr);
    }
}

void ReadWithAlpha(const Library &library, const char *name) {
    BITMAPINFOHEADER info = {};
    if (!library.readHeader(name, &info) || info.biWidth <= 0 || info.biHeight <= 0) return;
    uint64_t size = static_cast<uint64_t>(info.biWidth) * 4 * static_cast<uint64_t>(info.biHeight);
    if (size > kLargestAlphaBlock) return;
    Global block(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size)));
    if (block.handle == nullptr) return;
    DibBuffer buffer = {static_cast<int32_t>(size), 1, 0, block.handle};
    library.readImageWithAlpha(name, &buffer, 0, 0, 0, nullptr);
}

// The whole DIB appended as a page to a copy of the file: all of it or none of it.
bool AppendHolds(const Library &library, const std::string &copy, const std::vector<char> &original, HGLOBAL dib,
                 int32_t pagesBefore, std::string &why) {
    if (!Write(copy, original)) return true;  // nothing to judge
    auto *header = static_cast<const BITMAPINFOHEADER *>(GlobalLock(dib));
    int32_t pixelOffset = static_cast<int32_t>(40 + 4 * header->biClrUsed);
    GlobalUnlock(dib);
    DibBuffer buffer = {static_cast<int32_t>(GlobalSize(dib)), 1, 0, dib};
    if (library.saveDibImgM(copy.c_str(), &buffer, pixelOffset, nullptr) == 0) {
        if (Bytes(copy) == original) return true;
        why = "a failed append changed the file";
        return false;
    }
    int32_t pagesAfter = library.getImageCount(copy.c_str());
    if (pagesBefore > 0 && pagesAfter != pagesBefore + 1) {
        why = "an append gave " + std::to_string(pagesAfter) + " pages after " + std::to_string(pagesBefore);
        return false;
    }
    return true;
}

bool Replay(const Library &library, const std::string &work, const std::string &format, const std::string &file,
            std::string &why) {
    std::vector<char> bytes = Bytes(file);
    std::string copy = work + "\\replay." + format;
    if (!Write(copy, bytes)) {
        why = "cannot copy to " + copy;
        return false;
    }
    const char *name = copy.c_str();
    int32_t pages = library.getImageCount(name);
    ReadLaterPages(library, name, pages);
    ReadWithAlpha(library, name);
    Global thumbnail(library.readThumbnail(name, 96, 96, nullptr));
    Global shown(library.readShownThumbnail(name, 96, 96, 0, nullptr));
    Global keptAlpha(library.readShownThumbnail(name, 7, 5, 0x2, nullptr));
    Global dib(library.readDibHandle(name, nullptr));
    if (dib.handle == nullptr) return true;
    return AppendHolds(library, work + "\\append." + format, bytes, dib.handle, pages, why);
}

std::string WorkFolder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string work = std::string(temp) + "davora-replay-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(work.c_str(), nullptr);
    return work;
}

void RemoveWorkFolder(const std::string &work, const std::string &format) {
    for (const char *base : {"replay.", "append."}) {
        std::string path = work + "\\" + base + format;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
    RemoveDirectoryA(work.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: vyk_replay_dlls BIN_DIR FORMAT PATH...\n");
        return 2;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    Library library;
    if (!library.load(argv[1])) {
        std::fprintf(stderr, "replay: cannot load %s\\DAVORA32.dll\n", argv[1]);
        return 2;
    }
    std::string format = argv[2];
    std::vector<std::string> files;
    for (int i = 3; i < argc; ++i) Collect(argv[i], format, files);

    Watchdog &dog = g_dog;
    SetUnhandledExceptionFilter(NameCrashedFile);
    HANDLE watcher = CreateThread(nullptr, 0, Watchdog::watch, &dog, 0, nullptr);
    if (watcher == nullptr) return 2;
    std::string work = WorkFolder();
    int faults = 0;
    for (const std::string &file : files) {
        dog.current = file.c_str();
        dog.started = static_cast<LONG>(GetTickCount() | 1);
        std::string why;
        if (!Replay(library, work, format, file, why)) {
            std::fprintf(stderr, "replay: FAULT: %s: %s\n", file.c_str(), why.c_str());
            ++faults;
        }
        dog.started = 0;
    }
    RemoveWorkFolder(work, format);
    std::printf("replay: %zu %s files through DAVORA32.dll, %d faults\n", files.size(), format.c_str(), faults);
    return faults == 0 ? 0 : 1;
}
