#include "platform.h"

namespace korvane {
namespace {

// wchar_t is UTF-16 on Windows and UTF-32 on the host; both become UTF-8 for what().
std::string toUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        auto code = static_cast<std::uint32_t>(text[k]);
        if (code >= 0xD800 && code < 0xDC00 && k + 1 < text.size()) {
            const auto low = static_cast<std::uint32_t>(text[k + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++k;
            }
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

} // namespace

PlatformError::PlatformError(std::wstring message) : message_(std::move(message)), utf8_(toUtf8(message_)) {}

std::wstring commandLineFor(const std::wstring& program, const std::optional<std::wstring>& argument) {
    std::wstring line = L"\"" + program + L"\"";
    if (argument) line += L" " + *argument;
    return line;
}

} // namespace korvane
