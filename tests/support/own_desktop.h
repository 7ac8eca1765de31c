// Windows-only test processes that draw or show windows do it on a desktop of their
// own under Wine.  Wine starts a desktop's explorer.exe from the first process that
// needs it, and that explorer inherits the process's standard output and error: on
// the default desktop, shared by every test, it lives while any other test still
// uses the desktop, and ctest waits on its pipe until the test times out.  A private
// desktop's explorer exits a second after its only process; its display driver is
// also the display of this process, never one a test without a display started.
#pragma once

#include <windows.h>

#include <string>

namespace davora::testing {

inline bool RunsUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Must run on the thread that will draw, before it makes any window or DC.
inline void UseOwnDesktop() {
    if (!RunsUnderWine()) return;
    std::wstring name = L"davora-tests-" + std::to_wstring(GetCurrentProcessId());
    HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop != nullptr) SetThreadDesktop(desktop);
}

}  // namespace davora::testing
