// gdicount.dll: loaded into a running program by gdicount.exe, it counts the GDI handles that the
// program's process has left, from inside that process.
//
// Under Wine, GetGuiResources is a stub (always 0), so a program's GDI objects cannot be counted from
// outside; and Wine gives a process about 65,000 of them, so a program that leaks one per paint runs out
// only after some 65,000 paints. Counting what is left before and after many paints shows a leak at once.
#include <windows.h>

enum { MostHandles = 1 << 17 };
static HBRUSH taken[MostHandles];

// Thread routine: creates brushes until the process's table is full, deletes them all again, and returns
// how many it could create: the free handles (0 when the table never filled up).
__attribute__((dllexport)) DWORD WINAPI countFreeGdiHandles(LPVOID unused) {
    (void)unused;
    DWORD count = 0;
    while (count < MostHandles && (taken[count] = CreateSolidBrush(RGB(count & 255, 1, 2))) != NULL)
        ++count;
    const DWORD free = count == MostHandles ? 0 : count;
    while (count > 0)
        DeleteObject(taken[--count]);
    return free;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance, (void)reason, (void)reserved;
    return TRUE;
}
