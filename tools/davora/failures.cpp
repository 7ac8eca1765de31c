#include "failures.h"

#include <algorithm>
#include <vector>

#include "davora_dib.h"
#include "formats.h"
#include "progress.h"
#include "text.h"

namespace {

// A line on standard error, said once however many pages or files repeat it.
void SayOnce(const std::string &line) {
    static std::vector<std::string> said;
    if (std::find(said.begin(), said.end(), line) != said.end()) return;
    said.push_back(line);
    EraseBar();
    Write(Stream::Err, line + "\n");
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
    auto bytes = static_cast<int64_t>(davora::DibPixelBytes(width, height, info.biBitCount));  // as the library counts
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

}  // namespace

int Fail(int code, const std::string &message) {
    EraseBar();
    Write(Stream::Err, "davora: " + message + "\n");
    return code;
}

std::string Reason(Host &host, int32_t code, const std::string &otherwise) {
    if (code == 0) return otherwise;
    wchar_t text[256] = {};
    host.library.AllGetErrorTextW(code, text, 256);
    return Utf8(text) + " (library error " + std::to_string(code) + ")";
}

int SaveFailure(Host &host, const std::string &extension, const FileName &output, uint16_t bits) {
    if (StoppedFromWindow()) return Fail(kExitStopped, output.shown + ": stopped from the progress window");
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

int ReadFailure(Host &host, const FileName &input, const std::string &problem) {
    if (StoppedFromWindow()) return Fail(kExitStopped, input.shown + ": stopped from the progress window");
    int32_t code = host.library.AllGetErrorCode();
    if (code == DAVORA_ERROR_NO_MEMORY) return Fail(kExitNoMemory, input.shown + ": " + problem + ": not enough memory");
    if (code == DAVORA_ERROR_LIMIT) return Fail(kExitUnreadable, input.shown + ": not read: " + LimitPassed(host, input));
    return Fail(kExitUnreadable, input.shown + ": " + problem + (code ? ": " + Reason(host, code, "") : ""));
}

void Note(const FileName &output, const std::string &what) { SayOnce("davora: note: " + output.shown + ": " + what); }

void Warn(const std::string &what) { SayOnce("davora: warning: " + what); }
