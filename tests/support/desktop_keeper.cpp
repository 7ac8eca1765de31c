// Holds Wine's default desktop for a test run.  Wine starts a desktop's explorer.exe
// from the first process that needs the desktop (any window, and any device context:
// a metafile played into a DIB needs one), and that explorer keeps the standard output
// and error it inherited until the desktop has had no user for a second.  Started from
// a test, it holds ctest's pipe open for as long as other tests keep the desktop busy,
// and ctest waits on the pipe until the test times out.  Started first and detached
// (tools/wine-env.sh), this program is the desktop's first user, so its explorer has
// nothing of the tests'.  It stays until `desktop_keeper stop`, or six hours; a second
// one exits at once.
#include <windows.h>

#include <cstring>

int main(int argc, char **argv) {
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, L"davora-desktop-keeper-stop");
    if (stop == nullptr) return 1;
    if (argc > 1 && std::strcmp(argv[1], "stop") == 0) {
        SetEvent(stop);
        CloseHandle(stop);
        return 0;
    }
    HANDLE only = CreateMutexW(nullptr, TRUE, L"davora-desktop-keeper");
    if (only == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (only != nullptr) CloseHandle(only);
        CloseHandle(stop);
        return 0;
    }
    ResetEvent(stop);  // a stop asked of an earlier keeper
    HDC desktopUser = CreateCompatibleDC(nullptr);
    WaitForSingleObject(stop, 6 * 3600 * 1000);
    if (desktopUser != nullptr) DeleteDC(desktopUser);
    ReleaseMutex(only);
    CloseHandle(only);
    CloseHandle(stop);
    return 0;
}
