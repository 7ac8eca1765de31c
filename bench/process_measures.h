// What the one-process-a-run benchmarks measure of themselves under Wine: a clock, and
// the most memory the process has held (private commit or working set, whichever Wine
// reports the larger).
#pragma once

#include <windows.h>

#include <psapi.h>

#include <algorithm>

inline double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

inline double PeakMegabytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(std::max(counters.PeakPagefileUsage, counters.PeakWorkingSetSize)) / (1024.0 * 1024.0);
}
