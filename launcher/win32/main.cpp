// The process entry: hands control at once to the window, which runs until it unloads.
#include "win32/main_window.h"

#include <windows.h>

#include <cstdlib>

// The product never lets an exception escape, so std::terminate only runs on a broken invariant. The
// library's own terminate handler would print the exception's demangled type to a console a GUI program
// does not have, and drag a C++ demangler into the executable for it; this one just ends the process.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx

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
