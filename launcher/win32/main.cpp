// The process entry: hands control at once to the window, which runs until it unloads.
#include "win32/main_window.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    try {
        korvane::win32::MainWindow window(instance);
        return window.run(show);
    } catch (const korvane::PlatformError& error) {
        // The window could not be built: there is no window to own the report.
        ::MessageBoxW(nullptr, error.message().c_str(), L"Korvane", MB_OK | MB_ICONERROR);
        return 1;
    }
}
