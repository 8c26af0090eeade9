// baseline: the least Win32 program that shows what the launcher shows at first sight in size and colour,
// a black frameless 754x641 popup centred on the work area, for tools/bench to measure the launcher's
// start-up time and memory against under the same Wine in the same display.
//
// Its first paint fills the window black (the class brush) and sets one marker pixel, magenta at (0,0),
// which the launcher never shows: the bench takes the marker on screen as "painted" and cannot mistake a
// leftover picture of the launcher for it.
#include <windows.h>

enum { Width = 754, Height = 641 };

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        SetPixelV(dc, 0, 0, RGB(255, 0, 255));
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
    (void)previous, (void)arguments;
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    windowClass.lpszClassName = L"KorvaneBaseline";
    if (!RegisterClassW(&windowClass)) return 1;

    RECT desk = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desk, 0); // keeps the whole screen if it fails
    const int x = desk.left + (desk.right - desk.left - Width) / 2;
    const int y = desk.top + (desk.bottom - desk.top - Height) / 2;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Baseline", WS_POPUP, x, y, Width, Height,
                                  NULL, NULL, instance, NULL);
    if (!window) return 1;
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return (int)message.wParam;
}
