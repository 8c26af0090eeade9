// gdicount: counts the GDI handles that a running program's process has left, by loading gdicount.dll
// (beside this program) into it and running its countFreeGdiHandles there (see gdi_count_dll.c for why).
//
//   gdicount.exe <program path> <report file>
//
// The process is that of the program's main window (see find_window.h); the library stays loaded there, so
// a second count finds it. The report file gets one line: the number of free handles. Exit codes: 0 done,
// 1 wrong arguments, 2 no such window, 3 the process could not be opened, 4 the library could not be
// loaded into it, 5 the table never filled, 6 no report written.
#include "find_window.h"

#include <psapi.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>

enum {
    ExitDone = 0,
    ExitUsage = 1,
    ExitNoWindow = 2,
    ExitNoProcess = 3,
    ExitNotLoaded = 4,
    ExitNotFilled = 5,
    ExitNoReport = 6
};

// Runs `routine(parameter)` on a new thread of `process` and returns the thread's exit code.
static BOOL runRemote(HANDLE process, LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD* result) {
    HANDLE thread = CreateRemoteThread(process, NULL, 0, routine, parameter, 0, NULL);
    if (!thread) return FALSE;
    BOOL done = WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0 && GetExitCodeThread(thread, result);
    CloseHandle(thread);
    return done;
}

// The base address of the module loaded from `path` in `process`, or NULL.
static HMODULE remoteModule(HANDLE process, const wchar_t* path) {
    HMODULE modules[1024];
    DWORD bytes = 0;
    if (!EnumProcessModules(process, modules, sizeof modules, &bytes)) return NULL;
    for (DWORD k = 0; k < bytes / sizeof modules[0] && k < 1024; ++k) {
        wchar_t name[MAX_PATH];
        if (GetModuleFileNameExW(process, modules[k], name, MAX_PATH) && lstrcmpiW(name, path) == 0)
            return modules[k];
    }
    return NULL;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
    (void)instance, (void)previous, (void)arguments, (void)show;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count != 3) return ExitUsage;

    HWND window = findMainWindow(argv[1]);
    if (!window) return ExitNoWindow;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                     PROCESS_VM_WRITE | PROCESS_VM_READ,
                                 FALSE, processId);
    if (!process) return ExitNoProcess;

    // gdicount.dll beside this program.
    wchar_t library[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, library, MAX_PATH);
    wchar_t* name = library + length;
    while (name > library && name[-1] != L'\\')
        --name;
    if (length == 0 || (size_t)(name - library) + 13 >= MAX_PATH) return ExitUsage;
    lstrcpyW(name, L"gdicount.dll");

    // LoadLibraryW in the program's process (kernel32 lies at the same address in every process).
    const SIZE_T pathBytes = (lstrlenW(library) + 1) * sizeof(wchar_t);
    void* remotePath = VirtualAllocEx(process, NULL, pathBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD loaded = 0;
    if (!remotePath || !WriteProcessMemory(process, remotePath, library, pathBytes, NULL) ||
        !runRemote(
            process,
            (LPTHREAD_START_ROUTINE)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW"),
            remotePath, &loaded) ||
        !loaded)
        return ExitNotLoaded;
    VirtualFreeEx(process, remotePath, 0, MEM_RELEASE);
    HMODULE there = remoteModule(process, library);
    // The routine's offset in the library, from a copy of it mapped here without running it.
    HMODULE here = LoadLibraryExW(library, NULL, DONT_RESOLVE_DLL_REFERENCES);
    FARPROC routine = here ? GetProcAddress(here, "countFreeGdiHandles") : NULL;
    if (!there || !routine) return ExitNotLoaded;
    LPTHREAD_START_ROUTINE remoteRoutine =
        (LPTHREAD_START_ROUTINE)(void*)((char*)there + ((char*)(void*)routine - (char*)here));

    DWORD free = 0;
    if (!runRemote(process, remoteRoutine, NULL, &free) || free == 0) return ExitNotFilled;

    FILE* report = _wfopen(argv[2], L"w");
    if (!report) return ExitNoReport;
    fprintf(report, "%lu\n", (unsigned long)free);
    return fclose(report) == 0 ? ExitDone : ExitNoReport;
}
