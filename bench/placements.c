// placements: makes the launcher place its highlight many times in a row and paint after each placement,
// the way a user sweeping the pointer between two banners would, but as fast as the launcher answers.
//
//   placements.exe <program path> <count> <x1> <y1> <x2> <y2>
//
// The window is the main window of <program path> (see find_window.h). Message k (from 0) is a
// WM_MOUSEMOVE at (x1,y1) for even k and at (x2,y2) for odd k, in client coordinates, followed by a redraw
// that makes the window paint whatever the placement left invalid before the next message. Both are sent
// (SendMessageW; RedrawWindow with RDW_UPDATENOW sends WM_PAINT), so the launcher has handled each one
// before this program goes on: no move waits in its queue, and no placement runs nested inside another.
// Exit codes: 0 done, 1 wrong arguments, 2 no such window, 3 a redraw failed, 4 the window went away.
#include "find_window.h"

#include <shellapi.h>
#include <stdlib.h>

enum { ExitDone = 0, ExitUsage = 1, ExitNoWindow = 2, ExitRedrawFailed = 3, ExitWindowGone = 4 };

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
    (void)instance, (void)previous, (void)arguments, (void)show;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count != 7) return ExitUsage;
    const long messages = wcstol(argv[2], NULL, 10);
    if (messages < 0) return ExitUsage;
    const LPARAM at[2] = {MAKELPARAM(_wtoi(argv[3]), _wtoi(argv[4])),
                          MAKELPARAM(_wtoi(argv[5]), _wtoi(argv[6]))};

    HWND window = findMainWindow(argv[1]);
    if (!window) return ExitNoWindow;
    for (long k = 0; k < messages; ++k) {
        // WM_MOUSEMOVE's result says nothing; a window that is gone shows in IsWindow.
        SendMessageW(window, WM_MOUSEMOVE, 0, at[k % 2]);
        if (!RedrawWindow(window, NULL, NULL, RDW_UPDATENOW))
            return IsWindow(window) ? ExitRedrawFailed : ExitWindowGone;
    }
    return IsWindow(window) ? ExitDone : ExitWindowGone;
}
