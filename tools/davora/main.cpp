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
    "  info FILE...                 size, depth, resolution, colours, pages, alpha, subformat\n"
    "  convert IN OUT [OPTIONS]     read IN and write OUT in the format of OUT's extension\n"
    "  thumbnail IN OUT --box WxH   a 24-bit thumbnail of IN that fits WxH, written as OUT\n"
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
    "                      [--gui-progress]\n"
    "\n"
    "Reads IN and writes OUT in the format OUT's extension names.  OUT is replaced only\n"
    "when it was written completely.\n"
    "  --page N          convert page N (from 0) of a multi-page IN\n"
    "  --all-pages       write every page of IN into OUT (TIFF and GIF hold pages)\n"
    "  --quality Q       JPEG quality 0-99\n"
    "  --compression C   TIFF: none, packbits, lzw, 2d, huffman, g3, g4 (the last four\n"
    "                    for 1-bit images); PNG: 0-9; TGA: none or rle\n"
    "An image with an alpha channel keeps it when OUT's format carries alpha.\n";

const char kThumbnailUsage[] =
    "usage: davora thumbnail IN OUT --box WxH [--gui-progress]\n"
    "\n"
    "Writes a 24-bit thumbnail of IN, as large as fits WxH and keeps IN's proportions\n"
    "(never larger than IN), into OUT in the format OUT's extension names.\n";

const char kInfoUsage[] =
    "usage: davora info FILE...\n"
    "\n"
    "For each file: size, depth, resolution, colour count, pages, alpha and the\n"
    "subformat its plug-in reports.\n";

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
    std::wstring box;
    int32_t width = 0, height = 0;
    if (!TakeOption(args, L"--box", box) || box.empty() || !ParseBox(box, width, height) || args.size() != 2)
        return Usage(kThumbnailUsage, kExitUsage);
    return Thumbnail(host, args[0], args[1], width, height);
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
