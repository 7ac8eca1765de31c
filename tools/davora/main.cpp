// davora: the library's main job from a shell.  A host that uses only DAVORA32.dll's
// exports, the way any host would: list the formats, describe files, convert between
// formats (page by page where the formats have pages), and make thumbnails, with a
// progress bar.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "commands.h"
#include "text.h"

namespace {

const char kUsage[] =
    "usage: davora COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  formats                      the installed formats and what each can do\n"
    "  info FILE...                 size, depth, resolution, colours, pages, alpha, subformat,\n"
    "                               orientation\n"
    "  convert IN OUT [OPTIONS]     read IN and write OUT in the format of OUT's extension\n"
    "  thumbnail IN OUT --box WxH   a thumbnail of IN that fits WxH, written as OUT\n"
    "\n"
    "Every command takes --help; --progress to draw the console bar on standard error\n"
    "even when it is not a console (a pipe, a file); and --gui-progress to show the\n"
    "library's own progress window instead of the console bar.\n"
    "\n"
    "exit codes:\n"
    "  0 done   1 bad arguments   2 DAVORA32.dll unusable   3 unknown format\n"
    "  4 input unreadable   5 format cannot hold the image   6 output not written\n"
    "  7 out of memory   8 stopped from the progress window\n";

const char kConvertUsage[] =
    "usage: davora convert IN OUT [--page N | --all-pages] [--quality Q] [--compression NAME]\n"
    "                      [--auto-orient] [--gui-progress]\n"
    "\n"
    "Reads IN and writes OUT in the format OUT's extension names.  OUT is replaced only\n"
    "when it was written completely.\n"
    "  --page N          convert page N (from 0) of a multi-page IN\n"
    "  --all-pages       write every page of IN into OUT (TIFF and GIF hold pages)\n"
    "  --quality Q       JPEG quality 0-99\n"
    "  --compression C   TIFF: none, packbits, lzw, 2d, huffman, g3, g4 (the last four\n"
    "                    for 1-bit images); PNG: 0-9; TGA: none or rle\n"
    "  --auto-orient     turn the image (every page converted) the way IN's orientation\n"
    "                    tag says it is shown, so a photo taken on its side stands up\n"
    "An image with an alpha channel keeps it when OUT's format carries alpha.\n";

const char kThumbnailUsage[] =
    "usage: davora thumbnail IN OUT --box WxH [--nearest] [--keep-alpha] [--no-orient]\n"
    "                        [--gui-progress]\n"
    "\n"
    "Writes a thumbnail of IN, as large as fits WxH and keeps IN's proportions (never\n"
    "larger than IN), into OUT in the format OUT's extension names: turned the way IN's\n"
    "orientation tag says it is shown, filtered (Lanczos 3), 24 bits with any alpha put\n"
    "over white.  The flags combine:\n"
    "  --nearest      the classic sampling, a pixel of IN for each pixel (faster, harsher)\n"
    "  --keep-alpha   32 bits with alpha when IN has alpha and OUT's format carries it\n"
    "                 (PNG, TGA, TIFF); over white as without it otherwise\n"
    "  --no-orient    as IN is stored, whatever its orientation tag says\n";

const char kInfoUsage[] =
    "usage: davora info FILE...\n"
    "\n"
    "For each file: size, depth, resolution, colour count, pages, alpha, the subformat\n"
    "its plug-in reports and its orientation tag (1-8, as in EXIF; 0 when it has none).\n";

const char kFormatsUsage[] =
    "usage: davora formats\n"
    "\n"
    "The installed formats: extension, read and save, the depths a save takes, alpha,\n"
    "options and description.\n";

// The arguments after the program's name, as Windows gave them (UTF-16).
using Arguments = std::vector<std::wstring>;

bool WantsHelp(const Arguments &args) {
    for (const std::wstring &arg : args) {
        if (arg == L"--help" || arg == L"-h") return true;
    }
    return false;
}

int Usage(const char *text, int code) {
    Write(code == 0 ? Stream::Out : Stream::Err, text);
    return code;
}

// Pulls "--name value" out of args; false when the name is there without a value.
bool TakeOption(Arguments &args, const std::wstring &name, std::wstring &value) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        if (i + 1 >= args.size()) return false;
        value = args[i + 1];
        args.erase(args.begin() + i, args.begin() + i + 2);
        return true;
    }
    return true;
}

bool TakeFlag(Arguments &args, const std::wstring &name) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            args.erase(args.begin() + i);
            return true;
        }
    }
    return false;
}

bool ParseNumber(const std::wstring &text, long low, long high, long &value) {
    wchar_t *end = nullptr;
    value = std::wcstol(text.c_str(), &end, 10);
    return !text.empty() && *end == L'\0' && value >= low && value <= high;
}

bool ParseBox(const std::wstring &text, int32_t &width, int32_t &height) {
    size_t x = text.find_first_of(L"xX");
    long w = 0, h = 0;
    if (x == std::wstring::npos || !ParseNumber(text.substr(0, x), 1, 65535, w) ||
        !ParseNumber(text.substr(x + 1), 1, 65535, h))
        return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

int RunConvert(Host &host, Arguments args) {
    ConvertRequest request;
    std::wstring page, quality, compression;
    if (!TakeOption(args, L"--page", page) || !TakeOption(args, L"--quality", quality) ||
        !TakeOption(args, L"--compression", compression))
        return Usage(kConvertUsage, kExitUsage);
    request.allPages = TakeFlag(args, L"--all-pages");
    request.autoOrient = TakeFlag(args, L"--auto-orient");
    long number = 0;
    if (!page.empty()) {
        if (request.allPages || !ParseNumber(page, 0, 65535, number)) return Usage(kConvertUsage, kExitUsage);
        request.page = static_cast<int32_t>(number);
    }
    if (!quality.empty()) {
        if (!ParseNumber(quality, 0, 99, number)) return Usage(kConvertUsage, kExitUsage);
        request.quality = static_cast<int32_t>(number);
    }
    request.compression = Utf8(compression);
    if (args.size() != 2) return Usage(kConvertUsage, kExitUsage);
    request.input = args[0];
    request.output = args[1];
    return Convert(host, request);
}

int RunThumbnail(Host &host, Arguments args) {
    ThumbnailRequest request;
    std::wstring box;
    if (!TakeOption(args, L"--box", box) || box.empty() || !ParseBox(box, request.width, request.height))
        return Usage(kThumbnailUsage, kExitUsage);
    const struct {
        const wchar_t *name;
        uint32_t flag;
    } flags[] = {{L"--nearest", DAVORA_THUMB_NEAREST},
                 {L"--keep-alpha", DAVORA_THUMB_KEEP_ALPHA},
                 {L"--no-orient", DAVORA_THUMB_STORED_ORIENTATION}};
    for (const auto &flag : flags) {
        if (TakeFlag(args, flag.name)) request.flags |= flag.flag;
    }
    if (args.size() != 2) return Usage(kThumbnailUsage, kExitUsage);
    request.input = args[0];
    request.output = args[1];
    return Thumbnail(host, request);
}

}  // namespace

// The wide entry point (-municode): the command line as Windows holds it, never narrowed
// to the ANSI code page.
int wmain(int argc, wchar_t **argv) {
    Arguments args(argv + 1, argv + argc);
    if (args.empty()) return Usage(kUsage, kExitUsage);
    std::string command = Utf8(args[0]);
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") return Usage(kUsage, 0);

    const struct {
        const char *name;
        const char *usage;
    } commands[] = {{"formats", kFormatsUsage}, {"info", kInfoUsage}, {"convert", kConvertUsage},
                    {"thumbnail", kThumbnailUsage}};
    const char *usage = nullptr;
    for (const auto &known : commands) {
        if (command == known.name) usage = known.usage;
    }
    if (usage == nullptr) {
        Write(Stream::Err, "davora: unknown command '" + command + "'\n\n");
        return Usage(kUsage, kExitUsage);
    }
    if (WantsHelp(args)) return Usage(usage, 0);

    Host host;
    host.guiProgress = TakeFlag(args, L"--gui-progress");
    host.barAlways = TakeFlag(args, L"--progress");
    std::string error;
    if (!host.library.load(error)) {
        Write(Stream::Err, "davora: " + error + "\n");
        return kExitLibrary;
    }
    if (command == "formats") return args.empty() ? Formats(host) : Usage(kFormatsUsage, kExitUsage);
    if (command == "info") return args.empty() ? Usage(kInfoUsage, kExitUsage) : Info(host, args);
    if (command == "convert") return RunConvert(host, args);
    return RunThumbnail(host, args);
}
