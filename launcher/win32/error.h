// One path for every Win32 failure: the operation or path concerned, followed by the system's own
// message for the error code, as a PlatformError.
#pragma once

#include "platform.h"

#include <windows.h>

#include <string>

namespace korvane::win32 {

PlatformError systemError(const std::wstring& what, DWORD code = ::GetLastError());

// A number in decimal digits. std::to_wstring would link the whole printf machinery into the product.
std::wstring decimal(long long value);

} // namespace korvane::win32
