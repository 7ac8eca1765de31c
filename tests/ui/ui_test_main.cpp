// The Windows user-interface tests' main.  Before any window exists: the English
// resources are chosen whatever the user's locale, and under Wine the windows go to a
// desktop of this process's own, left unmanaged.  Wine's desktop decides the display
// driver of every window on it, and the default desktop may have been started by a
// test without a display; and the tests' X server has no window manager, for which
// Wine would wait two seconds at every window it shows or hides.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/own_desktop.h"

namespace {

// Wine reads its X11 options when the first window is made, per program name.
void LeaveWindowsUnmanaged() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char *slash = strrchr(path, '\\');
    std::string key = std::string("Software\\Wine\\AppDefaults\\") + (slash ? slash + 1 : path) + "\\X11 Driver";
    HKEY options = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &options, nullptr) ==
        ERROR_SUCCESS) {
        RegSetValueExA(options, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE *>("N"), 2);
        RegCloseKey(options);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (davora::testing::RunsUnderWine()) {
        LeaveWindowsUnmanaged();
        davora::testing::UseOwnDesktop();
    }
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
