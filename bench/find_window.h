// The main window of a running program, for the bench's Windows helpers: the visible top-level window
// without owner whose process runs the given program (its full path, compared without regard to case).
#pragma once

#include <windows.h>

typedef struct {
    const wchar_t* program;
    HWND found;
} WindowSearch;

static BOOL windowRunsProgram(HWND window, const wchar_t* program) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return FALSE;
    wchar_t image[32768];
    DWORD size = sizeof image / sizeof image[0];
    BOOL same = QueryFullProcessImageNameW(process, 0, image, &size) && lstrcmpiW(image, program) == 0;
    CloseHandle(process);
    return same;
}

static BOOL CALLBACK visitWindow(HWND window, LPARAM context) {
    WindowSearch* search = (WindowSearch*)context;
    if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER)) return TRUE;
    if (!windowRunsProgram(window, search->program)) return TRUE;
    search->found = window;
    return FALSE;
}

// NULL when the program shows no such window.
static HWND findMainWindow(const wchar_t* program) {
    WindowSearch search = {program, NULL};
    EnumWindows(visitWindow, (LPARAM)&search);
    return search.found;
}
