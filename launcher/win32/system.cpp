#include "win32/system.h"

#include "win32/error.h"
#include "win32/handles.h"

namespace korvane::win32 {

std::wstring executableFolder() {
    // GetModuleFileNameW truncates silently when the buffer is short: grow until the path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) throw systemError(L"Korvane could not find the folder it runs from.");
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return path;
    // A drive's root keeps its backslash ("C:\"), as a folder path always names a root.
    const bool root = slash == 2 && path[1] == L':';
    path.resize(root ? slash + 1 : slash);
    return path;
}

std::wstring environmentVariable(const std::wstring& name) {
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_SUCCESS || code == ERROR_ENVVAR_NOT_FOUND) return {}; // empty or not set
            throw systemError(L"Korvane could not read the environment variable \"" + name + L"\".", code);
        }
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length); // the size needed, terminator included
    }
}

std::uint32_t startProcess(const std::wstring& program, const std::optional<std::wstring>& argument,
                           ShowState show) {
    // The program is named as the application, so the system never tries a shorter path that ends at one
    // of its blanks; its command line starts with the same path in quotes for the program's own parsing.
    std::wstring commandLine = commandLineFor(program, argument); // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &started))
        throw systemError(L"Korvane could not start \"" + program + L"\".");
    // Nothing waits for the program: its handles go at once.
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    return started.dwProcessId;
}

} // namespace korvane::win32
