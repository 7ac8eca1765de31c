// A DataHome.dll for tests: reports C:\DataHome\ as the settings directory.
#include <windows.h>

#include <cstring>

extern "C" BOOL WINAPI GetAppDataPath(char buffer[256]) {
    std::strcpy(buffer, "C:\\DataHome\\");
    return TRUE;
}
