#include "bas_all.h"

namespace korvane::basAll {

void OpenWebAddress(Platform& platform, std::wstring address) {
    // Looked up at every call: the Windows folder is never cached.
    const std::wstring windir = platform.environmentVariable(L"windir");
    platform.startProcess(windir + L"\\explorer.exe", std::move(address), ShowState::MaximizedFocus);
}

} // namespace korvane::basAll
