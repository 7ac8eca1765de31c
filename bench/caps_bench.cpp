// What a host pays to list the formats: the first AllGetReadWriteCaps and
// AllGetSaveCaps of a process (the plug-in files looked up), and the mean of the calls
// after it.  It judges nothing.  A Windows program, run under Wine beside DAVORA32.dll
// and the plug-ins: `wine build/win32/bin/caps_bench.exe`.
//
// Usage: caps_bench [CALLS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "davora.h"
#include "process_measures.h"

int main(int argc, char **argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (calls < 1) calls = 1;
    HMODULE library = LoadLibraryA("DAVORA32.dll");
    if (library == nullptr) return 1;
    auto listFormats = reinterpret_cast<decltype(&AllGetReadWriteCaps)>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "AllGetReadWriteCaps")));
    auto listSaves = reinterpret_cast<decltype(&AllGetSaveCaps)>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "AllGetSaveCaps")));
    if (listFormats == nullptr || listSaves == nullptr) return 1;
    HGLOBAL records = GlobalAlloc(GMEM_MOVEABLE, 21 * 52);
    HGLOBAL saves = GlobalAlloc(GMEM_MOVEABLE, 21);
    if (records == nullptr || saves == nullptr) return 1;
    double start = Now();
    int32_t listed = listFormats(0, records) + listSaves(0, saves);
    double first = (Now() - start) * 1000;
    start = Now();
    for (int i = 0; i < calls; ++i) listed = listFormats(0, records) + listSaves(0, saves);
    double after = (Now() - start) * 1000 / calls;
    std::printf("records and save bytes: %d\nfirst pair of calls: %.3f ms\nlater pairs: %.4f ms each (%d)\n",
                listed, first, after, calls);
    GlobalFree(records);
    GlobalFree(saves);
    FreeLibrary(library);
    return 0;
}
