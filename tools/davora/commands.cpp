#include "commands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "orientation.h"
#include "text.h"

namespace {

// --- progress ----------------------------------------------------------------------

Host *g_host = nullptr;  // the one host of this process, for the callbacks
bool g_stopped = false;
bool g_barDrawn = false;
int g_shownPercent = -1;

int32_t WINAPI ConsoleProgress(uint32_t rangeStart, uint32_t rangeEnd, uint32_t current) {
    if (!g_barDrawn) return 0;
    uint32_t span = rangeEnd > rangeStart ? rangeEnd - rangeStart : 1;
    uint32_t done = current > rangeStart ? current - rangeStart : 0;
    int percent = static_cast<int>(std::min<uint64_t>(100, 100ull * done / span));
    if (percent == g_shownPercent) return 0;
    g_shownPercent = percent;
    char bar[31];
    int filled = percent * 30 / 100;
    std::memset(bar, '#', filled);
    std::memset(bar + filled, '.', 30 - filled);
    bar[30] = '\0';
    Print(Stream::Err, "\r  [%s] %3d%%%s", bar, percent, percent == 100 ? "\n" : "");
    return 0;
}

int32_t WINAPI WindowProgress(uint32_t rangeStart, uint32_t rangeEnd, uint32_t current) {
    int32_t stop = g_host->library.AllSetWaitingBar(rangeStart, rangeEnd, current);
    if (stop) g_stopped = true;
    return stop;
}

WaitingCallback Progress(Host &host) {
    g_host = &host;
    g_shownPercent = -1;
    // Redirected output gets no carriage returns unless it was asked for.
    g_barDrawn = host.barAlways || IsConsole(Stream::Err);
    return host.guiProgress ? &WindowProgress : &ConsoleProgress;
}

// Ends a console bar that a failing plug-in left half way.
void EndProgressLine() {
    if (g_shownPercent >= 0 && g_shownPercent < 100) Write(Stream::Err, "\n");
    g_shownPercent = -1;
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
std::string Extension(const std::wstring &path) {
    size_t dot = path.rfind(L'.');
    size_t slash = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return "";
    std::string extension = Utf8(path.substr(dot + 1));
    for (char &c : extension) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return extension;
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

const Format *FindFormat(const std::vector<Format> &formats, const std::wstring &path) {
    std::string extension = Extension(path);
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
    EndProgressLine();
    Write(Stream::Err, "davora: " + message + "\n");
    return code;
}

std::string ExplainError(int32_t code) {
    switch (code) {
    case 1: return "the image could not be reached in memory";
    case 2: return "the plug-in failed without giving a reason";
    case 3: return "the output file could not be created or the old file replaced (read-only?)";
    case 4: return "no usable plug-in for this format or depth";
    case 8: return "the format cannot hold an image of this depth (or a JPEG palette is not grey)";
    case DAVORA_ERROR_NO_MEMORY: return "not enough memory";
    default: return "the plug-in reported error " + std::to_string(code);
    }
}

int SaveFailure(Host &host, const FileName &output, uint16_t bits) {
    if (g_stopped) return Fail(kExitStopped, output.shown + ": stopped from the progress window");
    int32_t code = host.library.AllGetErrorCode();
    std::string message = output.shown + ": not written: " + ExplainError(code) + " (library error " +
                          std::to_string(code) + ", a " + std::to_string(bits) + "-bit image)";
    if (code == DAVORA_ERROR_NO_MEMORY) return Fail(kExitNoMemory, message);
    return Fail(code == 8 || code == 4 ? kExitDepthRefused : kExitNotWritten, message);
}

// A read of `input` that failed: for memory when the library (or the plug-in) says so,
// else for what `problem` says.
int ReadFailure(Host &host, const FileName &input, const std::string &problem) {
    if (g_stopped) return Fail(kExitStopped, input.shown + ": stopped from the progress window");
    std::string message = input.shown + ": " + problem;
    if (host.library.AllGetErrorCode() == DAVORA_ERROR_NO_MEMORY) return Fail(kExitNoMemory, message + ": not enough memory");
    return Fail(kExitUnreadable, message);
}

// The input's format and header, or an exit code with its message.
int ReadInputHeader(Host &host, const std::vector<Format> &formats, const FileName &input, int32_t page,
                    BITMAPINFOHEADER &info) {
    const Format *format = FindFormat(formats, input.path);
    if (format == nullptr)
        return Fail(kExitUnknownFormat, input.shown + ": no installed format reads ." + Extension(input.path) +
                                            " files (see: davora formats)");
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
int ReadImageByParts(Host &host, const FileName &input, int32_t page, const BITMAPINFOHEADER &info, Image &image) {
    uint32_t colours = ColourCount(info.biBitCount);
    uint64_t size =
        40 + 4ull * colours + RowBytes(info.biWidth, info.biBitCount) * static_cast<uint64_t>(info.biHeight);
    if (info.biWidth <= 0 || info.biHeight <= 0) return Fail(kExitUnreadable, input.shown + ": the image has no size");
    if (size > 0x7FFFFFFF) return Fail(kExitNoMemory, input.shown + ": the image is too large to hold in memory");
    image.block = AllocateGlobal(static_cast<SIZE_T>(size));
    if (!image.block) return Fail(kExitNoMemory, input.shown + ": not enough memory for the image");
    image.info = info;
    image.info.biClrUsed = colours;
    image.size = static_cast<int32_t>(size);
    image.pixelOffset = static_cast<int32_t>(40 + 4 * colours);
    {
        LockedGlobal bytes(image.block.get());
        if (!bytes.bytes()) return Fail(kExitNoMemory, input.shown + ": not enough memory for the image");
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
    return read ? 0 : ReadFailure(host, input, "the pixels could not be read");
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

// The whole image as one packed DIB.
int ReadImage(Host &host, const FileName &input, int32_t page, const BITMAPINFOHEADER &info, Image &image) {
    if (page >= 0 || info.biBitCount == 32) return ReadImageByParts(host, input, page, info, image);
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

// Writes `image` as `output`; with alpha when the image is 32-bit and the output's
// format carries alpha.
int SaveImage(Host &host, const std::vector<Format> &formats, const FileName &output, Image &image, bool page) {
    const Format *format = FindFormat(formats, output.path);
    DibBuffer buffer = {image.size, 1, 0, image.block.get()};
    WaitingCallback callback = Progress(host);
    int32_t saved = 0;
    if (page) {
        saved = host.library.AllSaveDIBImgMW(output.path.c_str(), &buffer, image.pixelOffset, callback);
    } else if (image.info.biBitCount == 32 && format && (format->saveCaps & kCapsAlpha)) {
        saved = host.library.AllSaveImageWithAlphaW(output.path.c_str(), &buffer, image.pixelOffset, 0, 0, callback);
    } else {
        saved = host.library.AllSaveDIBImgW(output.path.c_str(), &buffer, image.pixelOffset, callback);
    }
    return saved ? 0 : SaveFailure(host, output, image.info.biBitCount);
}

// The output's format, which must be installed and savable.
int CheckOutput(const std::vector<Format> &formats, const FileName &output) {
    const Format *format = FindFormat(formats, output.path);
    if (format == nullptr || !format->canSave)
        return Fail(kExitUnknownFormat, output.shown + ": no installed format saves ." + Extension(output.path) +
                                            " files (see: davora formats)");
    return 0;
}

// The option a save takes, by the output's format; -1 when none was asked for.
int SaveOptionFor(const ConvertRequest &request, const std::string &extension, int32_t &option) {
    option = -1;
    if (request.quality >= 0) {
        if (extension != "JPG" && extension != "JPEG" && extension != "JPE")
            return Fail(kExitUsage, "--quality is for JPEG outputs");
        option = request.quality;
    }
    if (request.compression.empty()) return 0;
    const struct {
        const char *format;
        const char *name;
        int32_t code;
    } compressions[] = {
        {"TIF", "none", 0}, {"TIF", "packbits", 16}, {"TIF", "lzw", 9},  {"TIF", "2d", 17}, {"TIF", "huffman", 7},
        {"TIF", "g3", 8},   {"TIF", "g4", 10},       {"TGA", "none", 0}, {"TGA", "rle", 1},
    };
    std::string format = extension == "TIFF" ? "TIF" : extension;
    for (const auto &compression : compressions) {
        if (format == compression.format && request.compression == compression.name) option = compression.code;
    }
    long level = -1;
    if (format == "PNG" && request.compression.size() == 1 && request.compression[0] >= '0' &&
        request.compression[0] <= '9')
        level = request.compression[0] - '0';
    if (level >= 0) option = static_cast<int32_t>(level);
    if (option < 0) return Fail(kExitUsage, "--compression " + request.compression + " does not apply to ." + extension);
    return 0;
}

// Writes into a file of its own beside `output` (same extension, so the same format)
// and replaces `output` with it only when every page was written.  Messages name
// `output`, the file the user asked for.  Each page is turned as `orientation` says.
int ConvertAllPages(Host &host, const std::vector<Format> &formats, const FileName &input, const FileName &output,
                    int32_t orientation) {
    int32_t count = host.library.AllGetImageCountW(input.path.c_str());
    if (count <= 0) return Fail(kExitUnreadable, input.shown + ": its pages cannot be counted");
    size_t slash = output.path.rfind(L'\\');
    FileName pages{output.path.substr(0, slash + 1) + L"davora-pages-" + std::to_wstring(GetCurrentProcessId()) + L"." +
                       Wide(Extension(output.path)),
                   output.shown};
    DeleteFileW(pages.path.c_str());
    for (int32_t page = 0; page < count; ++page) {
        BITMAPINFOHEADER info = {};
        Image image;
        int failed = ReadInputHeader(host, formats, input, page, info);
        if (!failed) failed = ReadImage(host, input, page, info, image);
        if (!failed) failed = TurnImage(input, orientation, image);
        if (!failed) failed = SaveImage(host, formats, pages, image, true);
        if (failed) {
            DeleteFileW(pages.path.c_str());
            return failed;
        }
    }
    if (!MoveFileExW(pages.path.c_str(), output.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(pages.path.c_str());
        return Fail(kExitNotWritten, output.shown + ": could not be replaced (read-only?)");
    }
    Print(Stream::Out, "%s: %d pages\n", output.shown.c_str(), static_cast<int>(count));
    return 0;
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
        Print(Stream::Out, "%-5s %-4s %-4s %-13s %-5s %-10s %s\n", format.extension.c_str(), format.canRead ? "yes" : "no",
                    format.canSave ? "yes" : "no", format.canSave ? Depths(format.saveCaps).c_str() : "-",
                    format.saveCaps & kCapsAlpha ? "yes" : "no", options.empty() ? "-" : options.c_str(),
                    format.description.c_str());
    }
    return 0;
}

int Info(Host &host, const std::vector<std::wstring> &files) {
    std::vector<Format> formats = InstalledFormats(host.library);
    int result = 0;
    for (const std::wstring &file : files) {
        FileName name = NameOf(file);
        BITMAPINFOHEADER info = {};
        if (int failed = ReadInputHeader(host, formats, name, -1, info)) {
            result = failed;
            continue;
        }
        int32_t pages = host.library.AllGetImageCountW(name.path.c_str());
        int32_t subformat = host.library.AllGetFileTypeW(name.path.c_str());
        int32_t orientation = host.library.AllGetOrientationW(name.path.c_str());
        auto dpi = [](LONG pelsPerMetre) { return static_cast<long>(pelsPerMetre * 0.0254 + 0.5); };
        Print(Stream::Out, "%s\n  size        %ld x %ld pixels\n  depth       %u bits\n  resolution  %ld x %ld dpi\n"
                    "  colours     %lu\n  pages       %d\n  alpha       %s\n  subformat   0x%04X\n"
                    "  orientation %d (%s)\n",
                    name.shown.c_str(), static_cast<long>(info.biWidth), static_cast<long>(info.biHeight),
                    static_cast<unsigned>(info.biBitCount), dpi(info.biXPelsPerMeter), dpi(info.biYPelsPerMeter),
                    static_cast<unsigned long>(info.biClrUsed), static_cast<int>(pages),
                    info.biBitCount == 32 ? "yes" : "no", static_cast<unsigned>(subformat),
                    static_cast<int>(orientation), DescribeOrientation(orientation));
    }
    return result;
}

int Convert(Host &host, const ConvertRequest &request) {
    std::vector<Format> formats = InstalledFormats(host.library);
    FileName input = NameOf(request.input);
    FileName output = NameOf(request.output);
    BITMAPINFOHEADER info = {};
    int32_t option = -1;
    if (int failed = CheckOutput(formats, output)) return failed;
    if (int failed = SaveOptionFor(request, Extension(output.path), option)) return failed;
    if (int failed = ReadInputHeader(host, formats, input, request.page, info)) return failed;
    if (option >= 0 && host.library.AllSetSaveOptionW(output.path.c_str(), option) == 0)
        Print(Stream::Err, "davora: note: the %s plug-in did not take the option\n", Extension(output.path).c_str());
    // The file's one tag stands for every page of it.
    int32_t orientation = request.autoOrient ? host.library.AllGetOrientationW(input.path.c_str()) : 0;
    if (request.allPages) return ConvertAllPages(host, formats, input, output, orientation);
    Image image;
    if (int failed = ReadImage(host, input, request.page, info, image)) return failed;
    if (int failed = TurnImage(input, orientation, image)) return failed;
    if (int failed = SaveImage(host, formats, output, image, false)) return failed;
    Print(Stream::Out, "%s: %ld x %ld, %u bits\n", output.shown.c_str(), static_cast<long>(image.info.biWidth),
                static_cast<long>(image.info.biHeight), static_cast<unsigned>(image.info.biBitCount));
    return 0;
}

int Thumbnail(Host &host, const ThumbnailRequest &request) {
    std::vector<Format> formats = InstalledFormats(host.library);
    FileName in = NameOf(request.input);
    FileName out = NameOf(request.output);
    BITMAPINFOHEADER info = {};
    if (int failed = CheckOutput(formats, out)) return failed;
    if (int failed = ReadInputHeader(host, formats, in, -1, info)) return failed;
    // Where the output cannot carry alpha the thumbnail is put over white, as by default.
    uint32_t flags = request.flags;
    if (!(FindFormat(formats, out.path)->saveCaps & kCapsAlpha)) flags &= ~DAVORA_THUMB_KEEP_ALPHA;
    Image image;
    if (!AdoptBlock(host.library.AllReadThumbnailHandleExW(in.path.c_str(), request.width, request.height, flags,
                                                           Progress(host)),
                    image))
        return ReadFailure(host, in, "no thumbnail could be made");
    if (int failed = SaveImage(host, formats, out, image, false)) return failed;
    Print(Stream::Out, "%s: %ld x %ld thumbnail, %u bits\n", out.shown.c_str(), static_cast<long>(image.info.biWidth),
          static_cast<long>(image.info.biHeight), static_cast<unsigned>(image.info.biBitCount));
    return 0;
}
