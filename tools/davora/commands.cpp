#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <memory>
#include <utility>

#include "orientation.h"
#include "text.h"

namespace {

// --- progress ----------------------------------------------------------------------

Host *g_host = nullptr;  // the one host of this process, for the callbacks
bool g_stopped = false;
bool g_barWanted = false;
bool g_barShown = false;  // a bar is on the line now
DWORD g_started = 0;      // when the operation began
int g_shownPercent = -1;

// Work that ends within this is not worth a bar.
constexpr DWORD kBarDelayMs = 500;
constexpr int kBarWidth = 30;

// Clears the bar's line, so the next message starts on a clean one.
void EraseBar() {
    if (g_barShown) Write(Stream::Err, "\r" + std::string(kBarWidth + 10, ' ') + "\r");
    g_barShown = false;
    g_shownPercent = -1;
}

// One line redrawn in place (a carriage return, never an escape sequence), from
// half a second into the operation until it ends, when the line is cleared.
int32_t WINAPI ConsoleProgress(uint32_t rangeStart, uint32_t rangeEnd, uint32_t current) {
    if (!g_barWanted || GetTickCount() - g_started < kBarDelayMs) return 0;
    uint32_t span = rangeEnd > rangeStart ? rangeEnd - rangeStart : 1;
    uint32_t done = current > rangeStart ? current - rangeStart : 0;
    int percent = static_cast<int>(std::min<uint64_t>(100, 100ull * done / span));
    if (percent == g_shownPercent) return 0;
    if (percent == 100) {
        EraseBar();
        return 0;
    }
    g_shownPercent = percent;
    char bar[kBarWidth + 1];
    int filled = percent * kBarWidth / 100;
    std::memset(bar, '#', filled);
    std::memset(bar + filled, '.', kBarWidth - filled);
    bar[kBarWidth] = '\0';
    Print(Stream::Err, "\r  [%s] %3d%%", bar, percent);
    g_barShown = true;
    return 0;
}

int32_t WINAPI WindowProgress(uint32_t rangeStart, uint32_t rangeEnd, uint32_t current) {
    int32_t stop = g_host->library.AllSetWaitingBar(rangeStart, rangeEnd, current);
    if (stop) g_stopped = true;
    return stop;
}

WaitingCallback Progress(Host &host) {
    g_host = &host;
    EraseBar();
    g_started = GetTickCount();
    // Nothing goes to a pipe or a file unless it was asked for.
    g_barWanted = host.barAlways || IsConsole(Stream::Err);
    return host.guiProgress ? &WindowProgress : &ConsoleProgress;
}

// --- files and formats ---------------------------------------------------------------

std::wstring FullPath(const std::wstring &path) {
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    DWORD length = size ? GetFullPathNameW(path.c_str(), size, &full[0], nullptr) : 0;
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return full;
}

// A file the user named: the full path the library and Windows are given, and the name
// as the command line gave it, which is what every message shows.
struct FileName {
    std::wstring path;
    std::string shown;
};

FileName NameOf(const std::wstring &argument) { return FileName{FullPath(argument), Utf8(argument)}; }

// Upper case, for comparing with the library's format table.
std::string Upper(const std::wstring &text) {
    std::string upper = Utf8(text);
    for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper;
}

std::string Extension(const std::wstring &path) {
    size_t dot = path.rfind(L'.');
    size_t slash = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return "";
    return Upper(path.substr(dot + 1));
}

struct Format {
    std::string extension;
    bool canRead = false;
    bool canSave = false;
    bool readOption = false;
    bool saveOption = false;
    uint8_t saveCaps = 0;  // depth and alpha bits, for savable formats beside the library
    std::string description;
};

// A global block this program owns and frees.
struct GlobalFreer {
    void operator()(void *block) const { GlobalFree(block); }
};
using OwnedGlobal = std::unique_ptr<void, GlobalFreer>;

OwnedGlobal AllocateGlobal(SIZE_T size) { return OwnedGlobal(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)); }

// A global block's bytes, locked while this lives; null when the lock failed.
class LockedGlobal {
public:
    explicit LockedGlobal(HGLOBAL block) : block_(block), bytes_(static_cast<uint8_t *>(GlobalLock(block))) {}
    ~LockedGlobal() {
        if (bytes_) GlobalUnlock(block_);
    }
    LockedGlobal(const LockedGlobal &) = delete;
    LockedGlobal &operator=(const LockedGlobal &) = delete;
    uint8_t *bytes() const { return bytes_; }

private:
    HGLOBAL block_;
    uint8_t *bytes_;
};

// The installed formats in table order; a savable one's depth byte is the next byte of
// the save list, as the library lists both in the same order.
std::vector<Format> InstalledFormats(Library &library) {
    std::vector<Format> formats;
    OwnedGlobal records = AllocateGlobal(21 * sizeof(FormatCapsRecord));
    OwnedGlobal saves = AllocateGlobal(21);
    if (!records || !saves) return formats;
    int32_t count = library.AllGetReadWriteCaps(0, records.get());
    int32_t saveCount = library.AllGetSaveCaps(0, saves.get());
    LockedGlobal recordBytes(records.get());
    LockedGlobal capsBytes(saves.get());
    auto *record = reinterpret_cast<const FormatCapsRecord *>(recordBytes.bytes());
    const uint8_t *caps = capsBytes.bytes();
    int32_t nextSave = 0;
    for (int32_t i = 0; record && caps && i < count; ++i) {
        Format format;
        format.extension.assign(record[i].extension, strnlen(record[i].extension, sizeof record[i].extension));
        format.canRead = record[i].canRead != 0;
        format.canSave = record[i].canSave != 0;
        format.readOption = record[i].hasReadOption != 0;
        format.saveOption = record[i].hasSaveOption != 0;
        format.description.assign(record[i].description, strnlen(record[i].description, 25));
        if (format.canSave && nextSave < saveCount) format.saveCaps = caps[nextSave++];
        formats.push_back(format);
    }
    return formats;
}

// `extension` in upper case.
const Format *FindFormat(const std::vector<Format> &formats, std::string extension) {
    // The library reads these as the formats they alias.
    const char *aliases[][2] = {{"THM", "BMP"}, {"PAT", "BMP"}, {"BRH", "BMP"}, {"MSK", "PCX"}};
    for (const auto &alias : aliases) {
        if (extension == alias[0]) extension = alias[1];
    }
    for (const Format &format : formats) {
        if (format.extension == extension) return &format;
    }
    return nullptr;
}

std::string Depths(uint8_t caps) {
    std::string out;
    const struct {
        uint8_t bit;
        const char *name;
    } depths[] = {{0x01, "1"}, {0x02, "4"}, {0x04, "8"}, {0x08, "24"}, {0x10, "32"}};
    for (const auto &depth : depths) {
        if (caps & depth.bit) out += (out.empty() ? "" : ",") + std::string(depth.name);
    }
    return out.empty() ? "-" : out;
}

constexpr uint8_t kCapsAlpha = 0x80;

// --- what went wrong -------------------------------------------------------------------

int Fail(int code, const std::string &message) {
    EraseBar();
    Write(Stream::Err, "davora: " + message + "\n");
    return code;
}

// ": <meaning> (library error N)" in the library's own words, or `otherwise` when the
// library gave no code.
std::string Reason(Host &host, int32_t code, const std::string &otherwise) {
    if (code == 0) return otherwise;
    wchar_t text[256] = {};
    host.library.AllGetErrorTextW(code, text, 256);
    return Utf8(text) + " (library error " + std::to_string(code) + ")";
}

// The plug-in file of a format: "vyk", the extension's first three letters, "32.dll",
// but for the extensions that share another's plug-in.
std::wstring PluginFile(const std::string &extension) {
    std::string stem = extension == "JPEG" || extension == "JPE" ? "JPG" : extension.substr(0, 3);
    std::wstring name = L"vyk" + Wide(stem) + L"32.dll";
    for (wchar_t &c : name) c = static_cast<wchar_t>(towlower(c));
    return name;
}

// Where the library finds a format's plug-in: beside itself, else in the common
// directory; empty when in neither.
std::wstring PluginPath(Library &library, const std::string &extension) {
    std::wstring name = PluginFile(extension);
    std::wstring places[] = {library.folder + name, Wide(library.AllGetCommonPath()) + L"\\" + name};
    for (const std::wstring &place : places) {
        if (GetFileAttributesW(place.c_str()) != INVALID_FILE_ATTRIBUTES) return place;
    }
    return std::wstring();
}

// The system's text for `code`, `file` in place of its "%1".
std::string WindowsError(DWORD code, const std::string &file) {
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string said = text ? Utf8(text) : "";
    if (text) LocalFree(text);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
    for (size_t at = said.find("%1"); at != std::string::npos; at = said.find("%1", at + file.size()))
        said.replace(at, 2, file);
    return "Windows error " + std::to_string(code) + (said.empty() ? "" : ": " + said);
}

// Empty when the plug-in loads as the library would load it (or is not where this
// host looks); else why not.
std::string WhyUnusable(const std::wstring &plugin) {
    if (plugin.empty()) return std::string();
    // A missing dependency fails the load quietly instead of raising a dialog.
    DWORD mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS, &mode);
    HMODULE module = LoadLibraryExW(plugin.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD error = GetLastError();
    SetThreadErrorMode(mode, nullptr);
    if (module == nullptr) return WindowsError(error, Utf8(plugin.substr(plugin.rfind(L'\\') + 1)));
    FreeLibrary(module);
    return std::string();
}

int SaveFailure(Host &host, const std::string &extension, const FileName &output, uint16_t bits) {
    if (g_stopped) return Fail(kExitStopped, output.shown + ": stopped from the progress window");
    int32_t code = host.library.AllGetErrorCode();
    std::string unusable = code == 4 ? WhyUnusable(PluginPath(host.library, extension)) : std::string();
    if (!unusable.empty())
        return Fail(kExitNotWritten, output.shown + ": not written: " + Utf8(PluginFile(extension)) +
                                         " does not load (" + unusable + ")");
    std::string message = output.shown + ": not written: " +
                          Reason(host, code, "the plug-in gave no reason") + ", a " + std::to_string(bits) + "-bit image";
    if (code == DAVORA_ERROR_NO_MEMORY) return Fail(kExitNoMemory, message);
    return Fail(code == 8 || code == 4 || code == 28 ? kExitDepthRefused : kExitNotWritten, message);
}

// Which --limit-* option `input` is beyond, as its header says when it is read without
// limits (a header read allocates no pixels); the library's sentence when none shows.
std::string LimitPassed(Host &host, const FileName &input) {
    BITMAPINFOHEADER info = {};
    host.library.AllSetLimits(nullptr);
    bool known = host.library.AllReadHeaderW(input.path.c_str(), &info) != 0;
    int64_t pages = host.library.AllGetImageCountW(input.path.c_str());
    host.library.AllSetLimits(&host.limits);
    const DavoraLimits &limits = host.limits;
    int64_t width = info.biWidth, height = info.biHeight < 0 ? -int64_t{info.biHeight} : info.biHeight;
    int64_t bytes = (width * info.biBitCount + 31) / 32 * 4 * height;
    std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    const struct {
        uint32_t limit;
        int64_t value;
        const char *option;
        std::string what;
    } checks[] = {
        {limits.maxWidth, width, "--limit-width", size},
        {limits.maxHeight, height, "--limit-height", size},
        {limits.maxPixels, width * height, "--limit-pixels", size},
        {limits.maxMemoryMB, (bytes + (1 << 20) - 1) >> 20, "--limit-memory", std::to_string(bytes >> 20) + " MB of pixels"},
        {limits.maxPages, pages, "--limit-pages", std::to_string(pages) + " pages"},
    };
    std::string given;
    for (const auto &check : checks) {
        std::string option = std::string(check.option) + " " + std::to_string(check.limit);
        if (known && check.limit != 0 && check.value > check.limit) return "beyond " + option + ": " + check.what;
        if (check.limit != 0) given += (given.empty() ? "" : ", ") + option;
    }
    // A header too large for any read to describe (more pixels than a 32-bit process holds).
    return Reason(host, DAVORA_ERROR_LIMIT, "") + "; given " + given;
}

// A read of `input` that failed: for memory when the library (or the plug-in) says so,
// beyond a limit the host was given, else for what `problem` says and the code the
// library gives.
int ReadFailure(Host &host, const FileName &input, const std::string &problem) {
    if (g_stopped) return Fail(kExitStopped, input.shown + ": stopped from the progress window");
    int32_t code = host.library.AllGetErrorCode();
    if (code == DAVORA_ERROR_NO_MEMORY) return Fail(kExitNoMemory, input.shown + ": " + problem + ": not enough memory");
    if (code == DAVORA_ERROR_LIMIT) return Fail(kExitUnreadable, input.shown + ": not read: " + LimitPassed(host, input));
    return Fail(kExitUnreadable, input.shown + ": " + problem + (code ? ": " + Reason(host, code, "") : ""));
}

// The input's header, or an exit code with its message.  Whatever the extension says,
// the library asks every plug-in in turn.
int ReadInputHeader(Host &host, const FileName &input, int32_t page, BITMAPINFOHEADER &info) {
    if (GetFileAttributesW(input.path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return Fail(kExitUnreadable, input.shown + ": cannot open the file");
    int32_t read = page < 0 ? host.library.AllReadHeaderW(input.path.c_str(), &info)
                            : host.library.AllReadHeaderMW(input.path.c_str(), &info, page);
    if (read == 0) {
        std::string what = page < 0 ? "" : "page " + std::to_string(page) + " ";
        return ReadFailure(host, input, what + "not an image any installed plug-in can read");
    }
    return 0;
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// `count` bytes of `path` from `offset` (fewer where the file ends first).
std::string BytesAt(const std::wstring &path, uint32_t offset, DWORD count) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes(count, '\0');
    DWORD got = 0;
    if (file.get() == INVALID_HANDLE_VALUE || SetFilePointer(file.get(), offset, nullptr, FILE_BEGIN) != offset ||
        !ReadFile(file.get(), &bytes[0], count, &got, nullptr))
        got = 0;
    bytes.resize(got);
    return bytes;
}

uint32_t Le32(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    return value;
}

// A format as the host names it, and the extension the library reads it by.
struct FoundFormat {
    const char *name;
    const char *extension;
};

// Whether the PostScript of an EPS file (its start: a DOS EPS file's PostScript section)
// names the plates of a DCS file in its header comments.
bool NamesPlates(const std::wstring &path, const std::string &head) {
    bool binary = head.compare(0, 4, "\xC5\xD0\xD3\xC6") == 0;
    std::string comments = BytesAt(path, binary ? Le32(head, 4) : 0, 16384);
    return comments.find("%%PlateFile") != std::string::npos || comments.find("%%CyanPlate") != std::string::npos;
}

// The format a file's bytes name, among those that have a signature; TGA, which has
// none, when none matches.  Only for telling people what was found, and for naming a
// file whose extension the library does not know: reading is the library's.
FoundFormat FormatFound(const std::wstring &path) {
    std::string head = BytesAt(path, 0, 0x808);
    const struct {
        FoundFormat format;
        size_t offset;
        const char *bytes;
        size_t size;
    } signatures[] = {
        {{"BMP", "BMP"}, 0, "BM", 2},           {{"PNG", "PNG"}, 0, "\x89PNG", 4},
        {{"JPEG", "JPEG"}, 0, "\xFF\xD8\xFF", 3}, {{"GIF", "GIF"}, 0, "GIF8", 4},
        {{"TIFF", "TIFF"}, 0, "II*\0", 4},       {{"TIFF", "TIFF"}, 0, "MM\0*", 4},
        {{"PSD", "PSD"}, 0, "8BPS", 4},          {{"Photo CD", "PCD"}, 0x800, "PCD_IPI", 7},
        {{"WMF", "WMF"}, 0, "\xD7\xCD\xC6\x9A", 4}, {{"WMF", "WMF"}, 0, "\x01\0\x09\0", 4},
        {{"WMF", "WMF"}, 0, "\x02\0\x09\0", 4},  {{"EPS", "EPS"}, 0, "%!PS-Adobe", 10},
        {{"EPS", "EPS"}, 0, "\xC5\xD0\xD3\xC6", 4}, {{"PICT", "PCT"}, 522, "\0\x11\x02\xFF", 4},
        {{"PICT", "PCT"}, 10, "\0\x11\x02\xFF", 4}, {{"PCX", "PCX"}, 0, "\x0A", 1},
        // A version 1 picture's two bytes say little: only once nothing else matched.
        {{"PICT", "PCT"}, 522, "\x11\x01", 2},     {{"PICT", "PCT"}, 10, "\x11\x01", 2},
    };
    for (const auto &signature : signatures) {
        if (head.size() < signature.offset + signature.size ||
            head.compare(signature.offset, signature.size, signature.bytes, signature.size) != 0)
            continue;
        if (std::strcmp(signature.format.extension, "EPS") == 0 && NamesPlates(path, head))
            return FoundFormat{"DCS", "DCS"};
        return signature.format;
    }
    return FoundFormat{"TGA", "TGA"};
}

// A file of the host's own, removed when this ends.
class TemporaryFile {
public:
    explicit TemporaryFile(std::wstring path) : path_(std::move(path)) { DeleteFileW(path_.c_str()); }
    ~TemporaryFile() { DeleteFileW(path_.c_str()); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const std::wstring &path() const { return path_; }

private:
    std::wstring path_;
};

// A name in the system's temporary folder that no other run of the host takes.
std::wstring TemporaryName(const std::wstring &what) {
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    std::wstring base = length > 0 && length <= MAX_PATH ? std::wstring(folder, length) : std::wstring(L".\\");
    return base + L"davora-" + std::to_wstring(GetCurrentProcessId()) + L"-" + what;
}


// The name the library is handed for `input`: its own when its extension names an
// installed format that reads (the library confirms the guess, or asks every plug-in
// when the guess is wrong), else a link to it (or a copy) in the temporary folder
// named for the format its first bytes show, as the library takes no file whose
// extension it does not know.  Messages still name `input` as given.
FileName Presented(const std::vector<Format> &formats, const FileName &input,
                   std::unique_ptr<TemporaryFile> &alias) {
    const Format *format = FindFormat(formats, Extension(input.path));
    if ((format != nullptr && format->canRead) || GetFileAttributesW(input.path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return input;
    alias = std::make_unique<TemporaryFile>(TemporaryName(L"input." + Wide(FormatFound(input.path).extension)));
    if (!CreateHardLinkW(alias->path().c_str(), input.path.c_str(), nullptr) &&
        !CopyFileW(input.path.c_str(), alias->path().c_str(), FALSE))
        return input;
    return FileName{alias->path(), input.shown};
}

// --- images in memory -------------------------------------------------------------------

struct Image {
    OwnedGlobal block;
    BITMAPINFOHEADER info = {};
    int32_t size = 0;
    int32_t pixelOffset = 0;
};

uint32_t ColourCount(uint16_t bits) { return bits <= 8 ? 1u << bits : 0; }

// A packed DIB block made here from header, palette and pixel reads: for pages, and
// for 32-bit images, whose rows come with their alpha in one call.
// Failures are said only when `loud`.
int ReadImageByParts(Host &host, const FileName &input, int32_t page, const BITMAPINFOHEADER &info, Image &image,
                     bool loud) {
    auto fail = [&](int code, const std::string &message) { return loud ? Fail(code, message) : code; };
    uint32_t colours = ColourCount(info.biBitCount);
    uint64_t size =
        40 + 4ull * colours + RowBytes(info.biWidth, info.biBitCount) * static_cast<uint64_t>(info.biHeight);
    if (info.biWidth <= 0 || info.biHeight <= 0) return fail(kExitUnreadable, input.shown + ": the image has no size");
    if (size > 0x7FFFFFFF) return fail(kExitNoMemory, input.shown + ": the image is too large to hold in memory");
    image.block = AllocateGlobal(static_cast<SIZE_T>(size));
    if (!image.block) return fail(kExitNoMemory, input.shown + ": not enough memory for the image");
    image.info = info;
    image.info.biClrUsed = colours;
    image.size = static_cast<int32_t>(size);
    image.pixelOffset = static_cast<int32_t>(40 + 4 * colours);
    {
        LockedGlobal bytes(image.block.get());
        if (!bytes.bytes()) return fail(kExitNoMemory, input.shown + ": not enough memory for the image");
        std::memcpy(bytes.bytes(), &image.info, sizeof image.info);
        if (HPALETTE palette = colours ? host.library.AllReadPaletteMW(input.path.c_str(), page) : nullptr) {
            PALETTEENTRY entries[256] = {};
            UINT got = GetPaletteEntries(palette, 0, colours, entries);
            DeleteObject(palette);
            auto *table = reinterpret_cast<RGBQUAD *>(bytes.bytes() + 40);
            for (UINT i = 0; i < got; ++i)
                table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
        }
    }
    DibBuffer buffer = {image.size, 1, 0, image.block.get()};
    WaitingCallback callback = Progress(host);
    int32_t read = page < 0 ? host.library.AllReadImageWithAlphaW(input.path.c_str(), &buffer, image.pixelOffset, 0,
                                                                  0, callback)
                            : host.library.AllReadDIBImgMW(input.path.c_str(), &buffer, image.pixelOffset, page,
                                                           callback);
    if (read) return 0;
    return loud ? ReadFailure(host, input, "the pixels could not be read") : kExitUnreadable;
}

// Takes over a packed DIB block the library made (null when it failed); false when
// there is none or it cannot be read.
bool AdoptBlock(HGLOBAL block, Image &image) {
    image.block = OwnedGlobal(block);
    if (!image.block) return false;
    LockedGlobal bytes(image.block.get());
    if (!bytes.bytes()) return false;
    std::memcpy(&image.info, bytes.bytes(), sizeof image.info);
    image.size = static_cast<int32_t>(GlobalSize(image.block.get()));
    image.pixelOffset = static_cast<int32_t>(40 + 4 * image.info.biClrUsed);
    return true;
}

// A GIF's transparent colour as alpha, read through the alpha road; false (and
// nothing read) when the file is no GIF, is a page of one, or has no transparent pixel.
bool ReadTransparentGif(Host &host, const FileName &input, int32_t page, const BITMAPINFOHEADER &info, Image &image) {
    if (page >= 0 || info.biBitCount > 8 || std::strcmp(FormatFound(input.path).name, "GIF") != 0) return false;
    BITMAPINFOHEADER wide = info;
    wide.biBitCount = 32;
    Image read;
    if (ReadImageByParts(host, input, page, wide, read, false) != 0) return false;
    LockedGlobal bytes(read.block.get());
    if (!bytes.bytes() || !HasTransparency(bytes.bytes() + read.pixelOffset, wide.biWidth, wide.biHeight)) return false;
    image = std::move(read);
    return true;
}

// The whole image as one packed DIB; with `alphaWanted`, a GIF's transparency as alpha.
int ReadImage(Host &host, const FileName &input, int32_t page, const BITMAPINFOHEADER &info, bool alphaWanted,
              Image &image) {
    if (alphaWanted && ReadTransparentGif(host, input, page, info, image)) return 0;
    if (page >= 0 || info.biBitCount == 32) return ReadImageByParts(host, input, page, info, image, true);
    if (!AdoptBlock(host.library.AllReadDIBHandleW(input.path.c_str(), Progress(host)), image))
        return ReadFailure(host, input, "the image could not be read into memory");
    return 0;
}

// Turns `image` into the way it is shown under `orientation` (nothing to do for 0, 1
// and values outside 1..8): the same header and colours, the sides and resolutions
// swapped for 5..8.
int TurnImage(const FileName &input, int32_t orientation, Image &image) {
    if (orientation < 2 || orientation > 8) return 0;
    BITMAPINFOHEADER shown = image.info;
    if (SwapsSides(orientation)) {
        std::swap(shown.biWidth, shown.biHeight);
        std::swap(shown.biXPelsPerMeter, shown.biYPelsPerMeter);
    }
    // The same bytes as stored, less or more row padding: within 2 GB with the rest.
    uint64_t pixels = RowBytes(shown.biWidth, shown.biBitCount) * static_cast<uint64_t>(shown.biHeight);
    uint64_t size = static_cast<uint64_t>(image.pixelOffset) + pixels;
    if (shown.biSizeImage) shown.biSizeImage = static_cast<DWORD>(pixels);
    OwnedGlobal block;
    if (size <= 0x7FFFFFFF) block = AllocateGlobal(static_cast<SIZE_T>(size));
    std::string noMemory = input.shown + ": not enough memory to turn the image";
    if (!block) return Fail(kExitNoMemory, noMemory);
    {
        LockedGlobal from(image.block.get());
        LockedGlobal to(block.get());
        if (!from.bytes() || !to.bytes()) return Fail(kExitNoMemory, noMemory);
        std::memcpy(to.bytes(), from.bytes(), static_cast<size_t>(image.pixelOffset));
        std::memcpy(to.bytes(), &shown, sizeof shown);
        TurnPixels(from.bytes() + image.pixelOffset, image.info.biWidth, image.info.biHeight, image.info.biBitCount,
                   orientation, to.bytes() + image.pixelOffset);
    }
    image.block = std::move(block);
    image.info = shown;
    image.size = static_cast<int32_t>(size);
    return 0;
}

bool IsJpeg(const std::string &extension) { return extension == "JPG" || extension == "JPEG" || extension == "JPE"; }

constexpr uint8_t kCaps8 = 0x04, kCaps24 = 0x08, kCaps32 = 0x10;

uint8_t DepthBit(uint16_t bits) {
    switch (bits) {
    case 1: return 0x01;
    case 4: return 0x02;
    case 8: return kCaps8;
    case 24: return kCaps24;
    case 32: return kCaps32;
    default: return 0;
    }
}

// Replaces `image` with one of `bits` made of `palette` and `rows`, with its header's
// size and resolution.
int Remake(const FileName &name, uint16_t bits, std::vector<RGBQUAD> palette, const std::vector<uint8_t> &rows,
           Image &image) {
    // A whole table of 2^bits entries, which is what the library and the plug-ins take a
    // DIB's colour table to be, whatever biClrUsed says.
    if (bits <= 8) palette.resize(size_t{1} << bits, RGBQUAD{0, 0, 0, 0});
    BITMAPINFOHEADER info = image.info;
    info.biBitCount = bits;
    info.biCompression = BI_RGB;
    info.biClrUsed = static_cast<DWORD>(palette.size());
    info.biClrImportant = 0;
    info.biSizeImage = static_cast<DWORD>(rows.size());
    int32_t offset = static_cast<int32_t>(40 + 4 * palette.size());
    Image made;
    made.block = AllocateGlobal(offset + rows.size());
    if (!made.block) return Fail(kExitNoMemory, name.shown + ": not enough memory to convert the image");
    {
        LockedGlobal bytes(made.block.get());
        if (!bytes.bytes()) return Fail(kExitNoMemory, name.shown + ": not enough memory to convert the image");
        std::memcpy(bytes.bytes(), &info, sizeof info);
        if (!palette.empty()) std::memcpy(bytes.bytes() + 40, palette.data(), 4 * palette.size());
        std::memcpy(bytes.bytes() + offset, rows.data(), rows.size());
    }
    made.info = info;
    made.size = static_cast<int32_t>(offset + rows.size());
    made.pixelOffset = offset;
    image = std::move(made);
    return 0;
}

std::string Hex(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// A line on standard error, said once however many pages or files repeat it.
void SayOnce(const std::string &line) {
    static std::vector<std::string> said;
    if (std::find(said.begin(), said.end(), line) != said.end()) return;
    said.push_back(line);
    EraseBar();
    Write(Stream::Err, line + "\n");
}

void Note(const FileName &output, const std::string &what) { SayOnce("davora: note: " + output.shown + ": " + what); }

void Warn(const std::string &what) { SayOnce("davora: warning: " + what); }

// Warns of the conversion options that do nothing for this image in this format.
void WarnUnused(const Format &format, const Fitting &fitting, uint16_t bits) {
    std::string target = "." + format.extension;
    if (fitting.coloursAsked && (format.saveCaps & kCaps24))
        Warn("--colors is ignored: " + target + " holds more colours than a palette");
    else if (fitting.coloursAsked && bits <= 8)
        Warn("--colors is ignored: the image has a palette already");
    if (fitting.backgroundAsked && bits != 32) Warn("--background is ignored: the image has no alpha");
    else if (fitting.backgroundAsked && (format.saveCaps & kCapsAlpha))
        Warn("--background is ignored: " + target + " keeps the alpha");
}

// Converts `image` into what `format` saves, saying what it did: alpha over the
// background where the format has none, 1 and 4 bits widened to 8 (or 24) where it
// has not those depths, a colour palette widened to 24 bits for JPEG, and 24 or 32 bits
// reduced to a palette where it holds nothing else.
int FitForOutput(const Format &format, const FileName &output, const Fitting &fitting, Image &image) {
    uint16_t bits = image.info.biBitCount;
    uint8_t caps = format.saveCaps;
    std::string target = "." + format.extension;
    std::vector<uint8_t> rows;
    std::string said;
    {
        LockedGlobal bytes(image.block.get());
        if (!bytes.bytes()) return Fail(kExitNoMemory, output.shown + ": not enough memory to convert the image");
        const uint8_t *pixels = bytes.bytes() + image.pixelOffset;
        const auto *palette = reinterpret_cast<const RGBQUAD *>(bytes.bytes() + 40);
        uint32_t colours = static_cast<uint32_t>(image.pixelOffset - 40) / 4;
        bool alphaKept = bits == 32 && (caps & kCapsAlpha) && (caps & kCaps32);
        bool jpegColour = IsJpeg(format.extension) && bits <= 8 && !IsGrey(palette, colours);
        if (alphaKept || ((caps & DepthBit(bits)) && !jpegColour && bits != 32)) return 0;
        int32_t width = image.info.biWidth, height = image.info.biHeight;
        std::string from = "a " + std::to_string(bits) + "-bit image";
        if (bits < 8 && (caps & kCaps8) && !jpegColour) {
            Note(output, from + " written as 8 bits (" + target + " holds no " + std::to_string(bits) + "-bit images)");
            return Remake(output, 8, std::vector<RGBQUAD>(palette, palette + colours),
                          WidenTo8(pixels, width, height, bits), image);
        }
        rows = WidenTo24(pixels, width, height, bits, palette, colours, fitting.background);
        if (bits == 32) {
            said = HasTransparency(pixels, width, height) ? "alpha put over " + Hex(fitting.background) + " (" +
                                                                target + " holds no alpha)"
                                                          : "written as 24 bits (" + target + " holds no alpha)";
        } else if (jpegColour) {
            said = "colour palette widened to 24 bits (" + target + " keeps only grey palettes)";
        } else {
            said = from + " written as 24 bits (" + target + " holds no " + std::to_string(bits) + "-bit images)";
        }
    }
    if (caps & kCaps24) {
        Note(output, said);
        return Remake(output, 24, {}, rows, image);
    }
    Indexed reduced = ReduceColours(rows.data(), image.info.biWidth, image.info.biHeight, fitting.colours);
    Note(output, (bits == 32 ? said + ", then " : "") +
                     (reduced.exact ? "its " + std::to_string(reduced.palette.size()) + " colours kept as a palette"
                                    : "reduced to " + std::to_string(reduced.palette.size()) +
                                          " colours (median cut, Floyd-Steinberg)") +
                     " for " + target);
    return Remake(output, 8, reduced.palette, reduced.rows, image);
}

bool IsTiff(const std::string &extension) { return extension == "TIF" || extension == "TIFF"; }

// The TIFF plug-in keeps a subformat, which a read of a fax-coded page sets and which
// then decides its saves (only 1-bit pages while it is a fax code): before every save
// it is set to the fax code asked for (`option`, the save option), else to 0, so that
// the save option and the settings decide and no earlier read does.
void SelectSubformat(Host &host, const Format &format, int32_t option) {
    if (!IsTiff(format.extension)) return;
    const int32_t faxCodes[] = {7, 8, 10, 17};
    bool fax = std::find(std::begin(faxCodes), std::end(faxCodes), option) != std::end(faxCodes);
    host.library.AllSetSubformat(fax ? option : 0);  // the TIFF group's high byte is 0
}

// Writes `image` as `output`, converted first into what the output's format saves;
// with alpha when the image is 32-bit and the format carries alpha.  `option`: the
// save option set for it, or -1.
int SaveImage(Host &host, const Format &format, const FileName &output, const Fitting &fitting, int32_t option,
              Image &image, bool page) {
    WarnUnused(format, fitting, image.info.biBitCount);
    if (int failed = FitForOutput(format, output, fitting, image)) return failed;
    SelectSubformat(host, format, option);
    DibBuffer buffer = {image.size, 1, 0, image.block.get()};
    WaitingCallback callback = Progress(host);
    int32_t saved = 0;
    if (page) {
        saved = host.library.AllSaveDIBImgMW(output.path.c_str(), &buffer, image.pixelOffset, callback);
    } else if (image.info.biBitCount == 32 && (format.saveCaps & kCapsAlpha)) {
        saved = host.library.AllSaveImageWithAlphaW(output.path.c_str(), &buffer, image.pixelOffset, 0, 0, callback);
    } else {
        saved = host.library.AllSaveDIBImgW(output.path.c_str(), &buffer, image.pixelOffset, callback);
    }
    EraseBar();  // a plug-in that never reported the end leaves it
    return saved ? 0 : SaveFailure(host, format.extension, output, image.info.biBitCount);
}

// The output's format, which must be installed and savable; null after saying so.
const Format *SavingFormat(const std::vector<Format> &formats, const std::string &shown, const std::string &extension) {
    const Format *format = FindFormat(formats, extension);
    if (format != nullptr && format->canSave) return format;
    Fail(kExitUnknownFormat, shown + ": no installed format saves ." + extension + " files (see: davora formats)");
    return nullptr;
}

// The option a save takes, by the output's format; -1 when none was asked for or the
// format takes none of the kind asked for (which is said).
int SaveOptionFor(const ConvertRequest &request, const std::string &extension, int32_t &option) {
    option = -1;
    if (request.quality >= 0) {
        if (IsJpeg(extension))
            option = request.quality;
        else
            Warn("--quality is ignored: ." + extension + " has no quality setting");
    }
    if (request.compression.empty()) return 0;
    const struct {
        const char *format;
        const char *name;
        int32_t code;
    } compressions[] = {
        {"TIF", "none", 0}, {"TIF", "packbits", 16}, {"TIF", "lzw", 9},      {"TIF", "deflate", 32},
        {"TIF", "2d", 17},  {"TIF", "huffman", 7},   {"TIF", "g3", 8},       {"TIF", "g4", 10},
        {"TGA", "none", 0}, {"TGA", "rle", 1},
    };
    std::string format = extension == "TIFF" ? "TIF" : extension;
    std::string names;
    for (const auto &compression : compressions) {
        if (format != compression.format) continue;
        names += (names.empty() ? "" : ", ") + std::string(compression.name);
        if (request.compression == compression.name) option = compression.code;
    }
    if (format == "PNG") {
        names = "0-9";
        if (request.compression.size() == 1 && request.compression[0] >= '0' && request.compression[0] <= '9')
            option = request.compression[0] - '0';
    }
    if (names.empty()) {
        Warn("--compression is ignored: ." + extension + " has no compression setting");
        return 0;
    }
    if (option < 0)
        return Fail(kExitUsage, "--compression " + request.compression + ": ." + extension + " takes " + names);
    return 0;
}

// Copies everything `from` gives into `to`; false when a read or a write failed.
bool CopyStream(HANDLE from, HANDLE to) {
    std::vector<char> chunk(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE;  // a pipe's writer closed its end
        if (got == 0) return true;
        for (DWORD done = 0, put = 0; done < got; done += put) {
            if (!WriteFile(to, chunk.data() + done, got - done, &put, nullptr) || put == 0) return false;
        }
    }
}

// Standard input copied into `file`; false when it could not be.
bool SaveStandardInput(const std::wstring &file) {
    Handle target(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    return target.get() != INVALID_HANDLE_VALUE && CopyStream(GetStdHandle(STD_INPUT_HANDLE), target.get());
}

bool SendToStandardOutput(const std::wstring &file) {
    Handle source(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    return source.get() != INVALID_HANDLE_VALUE && CopyStream(source.get(), GetStdHandle(STD_OUTPUT_HANDLE));
}

// Writes into a file of its own beside `output` (same extension, so the same format)
// and replaces `output` with it only when every page was written.  Messages name
// `output`, the file the user asked for.  Each page is turned as `orientation` says.
int ConvertAllPages(Host &host, const Format &format, const FileName &input, const FileName &output,
                    const Fitting &fitting, int32_t option, int32_t orientation, int32_t count) {
    size_t slash = output.path.rfind(L'\\');
    FileName pages{output.path.substr(0, slash + 1) + L"davora-pages-" + std::to_wstring(GetCurrentProcessId()) + L"." +
                       Wide(format.extension),
                   output.shown};
    DeleteFileW(pages.path.c_str());
    for (int32_t page = 0; page < count; ++page) {
        BITMAPINFOHEADER info = {};
        Image image;
        int failed = ReadInputHeader(host, input, page, info);
        if (!failed) failed = ReadImage(host, input, page, info, false, image);
        if (!failed) failed = TurnImage(input, orientation, image);
        if (!failed) failed = SaveImage(host, format, pages, fitting, option, image, true);
        if (failed) {
            DeleteFileW(pages.path.c_str());
            return failed;
        }
    }
    if (!MoveFileExW(pages.path.c_str(), output.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(pages.path.c_str());
        return Fail(kExitNotWritten, output.shown + ": could not be replaced (read-only?)");
    }
    return 0;
}

// Whether the format holds more than one image in a file.
bool HoldsPages(const std::string &extension) { return IsTiff(extension) || extension == "GIF"; }

// One input to one output (either may be standard input or output, "-").
int ConvertOne(Host &host, const std::vector<Format> &formats, const ConvertRequest &request, const std::wstring &in,
               const std::wstring &out, const std::string &extension) {
    const Format *format = SavingFormat(formats, out == L"-" ? "standard output" : Utf8(out), extension);
    if (format == nullptr) return kExitUnknownFormat;
    int32_t option = -1;
    if (int failed = SaveOptionFor(request, extension, option)) return failed;
    std::unique_ptr<TemporaryFile> fromPipe, toPipe;
    FileName input = NameOf(in), output = NameOf(out);
    if (in == L"-") {
        fromPipe = std::make_unique<TemporaryFile>(TemporaryName(L"input"));
        input = FileName{fromPipe->path(), "standard input"};
        if (!SaveStandardInput(input.path)) return Fail(kExitUnreadable, "standard input could not be read");
    }
    std::unique_ptr<TemporaryFile> alias;
    input = Presented(formats, input, alias);
    if (out == L"-") {
        toPipe = std::make_unique<TemporaryFile>(TemporaryName(L"output." + Wide(extension)));
        output = FileName{toPipe->path(), "standard output"};
    }
    // The result line goes to standard error when standard output carries the image.
    Stream report = toPipe ? Stream::Err : Stream::Out;
    BITMAPINFOHEADER info = {};
    if (int failed = ReadInputHeader(host, input, request.page, info)) return failed;
    if (option >= 0 && host.library.AllSetSaveOptionW(output.path.c_str(), option) == 0)
        Warn("the " + extension + " plug-in did not take the option");
    // The file's one tag stands for every page of it.
    int32_t orientation = request.autoOrient ? host.library.AllGetOrientationW(input.path.c_str()) : 0;
    int32_t pages = request.allPages ? host.library.AllGetImageCountW(input.path.c_str()) : 1;
    if (pages <= 0) return ReadFailure(host, input, "its pages cannot be counted");
    if (pages > 1 && !HoldsPages(extension))
        return Fail(kExitDepthRefused, output.shown + ": not written: ." + extension + " holds one image and " +
                                           input.shown + " has " + std::to_string(pages) +
                                           " pages (--page N takes one; TIFF and GIF hold them all)");
    // A file of one page in a format of pages is still written as pages.
    if (request.allPages && HoldsPages(extension)) {
        if (int failed = ConvertAllPages(host, *format, input, output, request.fitting, option, orientation, pages))
            return failed;
        if (toPipe && !SendToStandardOutput(output.path)) return Fail(kExitNotWritten, "standard output: not written");
        Print(report, "%s: %d pages\n", output.shown.c_str(), static_cast<int>(pages));
        return 0;
    }
    Image image;
    // A GIF's transparent colour is kept as alpha, or put over the background like any
    // alpha, but for a GIF, which keeps it as it is.
    bool alphaWanted = format->extension != "GIF";
    if (int failed = ReadImage(host, input, request.page, info, alphaWanted, image)) return failed;
    if (int failed = TurnImage(input, orientation, image)) return failed;
    if (int failed = SaveImage(host, *format, output, request.fitting, option, image, false)) return failed;
    if (toPipe && !SendToStandardOutput(output.path)) return Fail(kExitNotWritten, "standard output: not written");
    Print(report, "%s: %ld x %ld, %u bits\n", output.shown.c_str(), static_cast<long>(image.info.biWidth),
          static_cast<long>(image.info.biHeight), static_cast<unsigned>(image.info.biBitCount));
    return 0;
}

// The output of `input` in `folder`: its name without folder and extension, then
// "." and `extension` (lower case).  Standard input's is "stdin".
std::wstring OutputIn(const std::wstring &folder, const std::wstring &input, const std::string &extension) {
    std::wstring name = input == L"-" ? L"stdin" : input.substr(input.find_last_of(L"\\/:") + 1);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    std::wstring lower = Wide(extension);
    for (wchar_t &c : lower) c = static_cast<wchar_t>(towlower(c));
    // "/", which Windows takes as well, so the name shows as typed through tools/davora.sh.
    wchar_t last = folder.empty() ? L'/' : folder.back();
    return folder + (last == L'\\' || last == L'/' ? L"" : L"/") + name + L"." + lower;
}

// The file version a DLL's version resource gives, "a.b.c.d"; empty when it has none.
std::string FileVersion(const std::wstring &file) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<uint8_t> data(size);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || length < sizeof *fixed)
        return std::string();
    std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                          std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                          std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                          std::to_string(LOWORD(fixed->dwFileVersionLS));
    // The project's plug-ins name the codec libraries they link in their comments.
    wchar_t *comments = nullptr;
    if (VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\Comments", reinterpret_cast<void **>(&comments),
                       &length) &&
        length > 1)
        version += " (codec libraries: " + Utf8(std::wstring(comments, length - 1)) + ")";
    return version;
}

}  // namespace

int Formats(Host &host) {
    std::vector<Format> formats = InstalledFormats(host.library);
    if (formats.empty()) {
        Write(Stream::Out, "no format plug-ins are installed beside DAVORA32.dll or in the common plug-in directory\n");
        return 0;
    }
    Print(Stream::Out, "%-5s %-4s %-4s %-13s %-5s %-10s %s\n", "EXT", "READ", "SAVE", "SAVE DEPTHS", "ALPHA", "OPTIONS",
          "DESCRIPTION");
    for (const Format &format : formats) {
        std::string options = std::string(format.readOption ? "read" : "") +
                              (format.readOption && format.saveOption ? "," : "") + (format.saveOption ? "save" : "");
        std::string unusable = WhyUnusable(PluginPath(host.library, format.extension));
        std::string description = format.description;
        while (!description.empty() && description.back() == ' ') description.pop_back();
        if (!unusable.empty())
            description += " -- UNUSABLE: " + Utf8(PluginFile(format.extension)) + " does not load (" + unusable + ")";
        Print(Stream::Out, "%-5s %-4s %-4s %-13s %-5s %-10s %s\n", format.extension.c_str(), format.canRead ? "yes" : "no",
              format.canSave ? "yes" : "no", format.canSave ? Depths(format.saveCaps).c_str() : "-",
              format.saveCaps & kCapsAlpha ? "yes" : "no", options.empty() ? "-" : options.c_str(),
              description.c_str());
    }
    return 0;
}

int Version(Host &host, const char *hostVersion) {
    Print(Stream::Out, "davora %s\nDAVORA32.dll %d\n", hostVersion, static_cast<int>(host.library.AllGetVersion()));
    std::vector<std::wstring> listed;
    for (const Format &format : InstalledFormats(host.library)) {
        std::wstring plugin = PluginPath(host.library, format.extension);
        if (plugin.empty() || std::find(listed.begin(), listed.end(), plugin) != listed.end()) continue;
        listed.push_back(plugin);
        std::string version = FileVersion(plugin);
        Print(Stream::Out, "%s %s\n", Utf8(PluginFile(format.extension)).c_str(),
              version.empty() ? "(no version resource)" : version.c_str());
    }
    return 0;
}

int Info(Host &host, const std::vector<std::wstring> &files) {
    std::vector<Format> formats = InstalledFormats(host.library);
    int result = 0;
    for (const std::wstring &file : files) {
        std::unique_ptr<TemporaryFile> alias;
        FileName name = Presented(formats, NameOf(file), alias);
        BITMAPINFOHEADER info = {};
        if (int failed = ReadInputHeader(host, name, -1, info)) {
            result = std::max(result, failed);
            continue;
        }
        int32_t pages = host.library.AllGetImageCountW(name.path.c_str());
        int32_t subformat = host.library.AllGetFileTypeW(name.path.c_str());
        int32_t orientation = host.library.AllGetOrientationW(name.path.c_str());
        auto dpi = [](LONG pelsPerMetre) { return static_cast<long>(pelsPerMetre * 0.0254 + 0.5); };
        Print(Stream::Out, "%s\n  size        %ld x %ld pixels\n  depth       %u bits\n  resolution  %ld x %ld dpi\n"
              "  colours     %lu\n  pages       %d\n  alpha       %s\n  subformat   0x%04X\n"
              "  orientation %d (%s)\n  format      %s\n",
              name.shown.c_str(), static_cast<long>(info.biWidth), static_cast<long>(info.biHeight),
              static_cast<unsigned>(info.biBitCount), dpi(info.biXPelsPerMeter), dpi(info.biYPelsPerMeter),
              static_cast<unsigned long>(info.biClrUsed), static_cast<int>(pages),
              info.biBitCount == 32 ? "yes" : "no", static_cast<unsigned>(subformat), static_cast<int>(orientation),
              DescribeOrientation(orientation), FormatFound(name.path).name);
    }
    return result;
}

int Convert(Host &host, const ConvertRequest &request) {
    std::vector<Format> formats = InstalledFormats(host.library);
    if (request.outDir.empty()) {
        std::string extension = request.to.empty() ? Extension(request.output) : Upper(request.to);
        return ConvertOne(host, formats, request, request.inputs[0], request.output, extension);
    }
    // Each file on its own: a failure is said and the run goes on; the exit code is the
    // worst of them.
    int worst = 0;
    std::string extension = Upper(request.to);
    for (const std::wstring &input : request.inputs) {
        worst = std::max(worst, ConvertOne(host, formats, request, input, OutputIn(request.outDir, input, extension),
                                           extension));
    }
    return worst;
}

int Thumbnail(Host &host, const ThumbnailRequest &request) {
    std::vector<Format> formats = InstalledFormats(host.library);
    std::unique_ptr<TemporaryFile> alias;
    FileName in = Presented(formats, NameOf(request.input), alias);
    FileName out = NameOf(request.output);
    BITMAPINFOHEADER info = {};
    const Format *format = SavingFormat(formats, out.shown, Extension(out.path));
    if (format == nullptr) return kExitUnknownFormat;
    if (int failed = ReadInputHeader(host, in, -1, info)) return failed;
    // Where the output cannot carry alpha the thumbnail is put over white, as by default.
    uint32_t flags = request.flags;
    if (!(format->saveCaps & kCapsAlpha)) flags &= ~DAVORA_THUMB_KEEP_ALPHA;
    Image image;
    if (!AdoptBlock(host.library.AllReadThumbnailHandleExW(in.path.c_str(), request.width, request.height, flags,
                                                           Progress(host)),
                    image))
        return ReadFailure(host, in, "no thumbnail could be made");
    if (int failed = SaveImage(host, *format, out, request.fitting, -1, image, false)) return failed;
    Print(Stream::Out, "%s: %ld x %ld thumbnail, %u bits\n", out.shown.c_str(), static_cast<long>(image.info.biWidth),
          static_cast<long>(image.info.biHeight), static_cast<unsigned>(image.info.biBitCount));
    return 0;
}
