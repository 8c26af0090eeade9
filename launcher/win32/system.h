// The process-wide services of the platform: where the executable lives, the environment, and starting
// programs. None of them touches the window.
#pragma once

#include "platform.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvane::win32 {

std::wstring executableFolder();
std::wstring environmentVariable(const std::wstring& name);
std::uint32_t startProcess(const std::wstring& program, const std::optional<std::wstring>& argument,
                           ShowState show);

} // namespace korvane::win32
