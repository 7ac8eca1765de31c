#include <cstring>

#include <string>

#include "progress.h"
#include "text.h"

namespace {

// The callbacks take no context, so what they need is this one value of the process.
struct Bar {
    Host *host = nullptr;  // the one host of this process
    bool stopped = false;  // the library's window asked to stop
    bool wanted = false;
    bool shown = false;    // a bar is on the line now
    DWORD started = 0;     // when the operation began
    int shownPercent = -1;
};
Bar g_bar;

// Work that ends within this is not worth a bar.
constexpr DWORD kBarDelayMs = 500;
constexpr int kBarWidth = 30;

// One line redrawn in place (a carriage return, never an escape sequence), from
// half a second into the operation until it ends, when the line is cleared.
int32_t WINAPI ConsoleProgress(uint32_t rangeStart, uint32_t rangeEnd, uint32_t current) {
    if (!g_bar.wanted || GetTickCount() - g_bar.started < kBarDelayMs) return 0;
    uint32_t span = rangeEnd > rangeStart ? rangeEnd - rangeStart : 1;
    uint32_t done = current > rangeStart ? current - rangeStart : 0;
    int percent = static_cast<int>(std::min<uint64_t>(100, 100ull * done / span));
    if (percent == g_bar.shownPercent) return 0;
    if (percent == 100) {
        EraseBar();
        return 0;
    }
    g_bar.shownPercent = percent;
    char bar[kBarWidth + 1];
    int filled = percent * kBarWidth / 100;
    std::memset(bar, '#', filled);
    std::memset(bar + filled, '.', kBarWidth - filled);
    bar[kBarWidth] = '\0';
    Print(Stream::Err, "\r  [%s] %3d%%", bar, percent);
    g_bar.shown = true;
    return 0;
}

int32_t WINAPI WindowProgress(uint32_t rangeStart, uint32_t rangeEnd, uint32_t current) {
    int32_t stop = g_bar.host->library.AllSetWaitingBar(rangeStart, rangeEnd, current);
    if (stop) g_bar.stopped = true;
    return stop;
}

}  // namespace

void EraseBar() {
    if (g_bar.shown) Write(Stream::Err, "\r" + std::string(kBarWidth + 10, ' ') + "\r");
    g_bar.shown = false;
    g_bar.shownPercent = -1;
}

WaitingCallback Progress(Host &host) {
    g_bar.host = &host;
    EraseBar();
    g_bar.started = GetTickCount();
    // Nothing goes to a pipe or a file unless it was asked for.
    g_bar.wanted = host.barAlways || IsConsole(Stream::Err);
    return host.guiProgress ? &WindowProgress : &ConsoleProgress;
}

bool StoppedFromWindow() { return g_bar.stopped; }
