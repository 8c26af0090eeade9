// basAll: opens a web address in the user's browser through explorer.exe in the Windows folder.
#pragma once

#include "platform.h"

#include <string>

namespace korvane::basAll {

// Starts "<windir>\explorer.exe <address>" maximized, without waiting. The address goes by value and
// unchanged: no quoting, trimming or check. Failures pass on to the caller.
void OpenWebAddress(Platform& platform, std::wstring address);

} // namespace korvane::basAll
