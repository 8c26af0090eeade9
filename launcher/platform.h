// The platform services that the main window's code relies on, as one abstract interface.
//
// frmMain and basAll never include <windows.h>: they reach windows, processes and the environment only
// through this interface. The Win32 backend (launcher/win32/) is the real implementation; the unit tests
// drive the same code through a fake. Every operation runs on the UI thread. An operation that fails
// throws PlatformError, which names what went wrong in words a user can read.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace korvane {

// The elements of frmMain. The banner array i has the members i1, i2 and i3 (Index 1 to 3).
enum class Element : std::uint8_t { Label1, Label2, Image4, i1, i2, i3, s, ss };
inline constexpr int ElementCount = 8;

// Geometry of an element, in twips (15 to the pixel at 96 dpi).
enum class Property : std::uint8_t { Left, Top, Width, Height };

// How a started program shows its first window (the values of SW_SHOWNORMAL and SW_SHOWMAXIMIZED).
enum class ShowState : std::uint16_t { NormalFocus = 1, MaximizedFocus = 3 };

class PlatformError : public std::exception {
public:
    explicit PlatformError(std::wstring message);
    const std::wstring& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::wstring message_;
    std::string utf8_;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Element geometry: reads any property; writes Width or Height.
    virtual float get(Element element, Property property) = 0;
    virtual void set(Element element, Property property, float twips) = 0;
    // Element move: new left and top, width and height unchanged.
    virtual void move(Element element, float left, float top) = 0;
    // Element visibility.
    virtual void setVisible(Element element, bool visible) = 0;
    // Banner array item: the member of i with this Index; no such member is a failure.
    virtual Element bannerItem(std::int16_t index) = 0;

    // The 32-bit system handle of frmMain.
    virtual std::int32_t windowHandle() = 0;
    // Unloads frmMain; its unload event reaches Form_Unload before this returns.
    virtual void unloadWindow() = 0;
    // Ends the process at once; no further event is handled.
    [[noreturn]] virtual void endApplication() = 0;

    // The folder of the running executable, without a trailing separator (unless it is a root).
    virtual std::wstring executableFolder() = 0;
    // Starts `program` (a full path, taken whole even when it holds blanks) without waiting for it.
    // With an argument, the program's command line is its quoted path, one blank and the argument as
    // given; without one, the quoted path alone. Returns the task (process) identifier.
    virtual std::uint32_t startProcess(const std::wstring& program,
                                       const std::optional<std::wstring>& argument, ShowState show) = 0;
    // The value of an environment variable; empty text when it is not set.
    virtual std::wstring environmentVariable(const std::wstring& name) = 0;
    // Handles the pending window messages, running their handlers, then returns.
    virtual void pumpMessages() = 0;
    // Writes one empty line on frmMain: draws nothing, moves the text position down one line.
    virtual void printEmptyLine() = 0;

    // The two user32 calls of the window drag, passed through as they are.
    virtual std::int32_t ReleaseCapture() = 0;
    virtual std::int32_t SendMessageA(std::int32_t window, std::uint32_t message, std::int32_t wParam,
                                      std::int32_t lParam) = 0;
};

// The command line that startProcess hands to a program: its path in double quotes, so that a blank in
// the path never splits it, then one blank and the argument when there is one.
std::wstring commandLineFor(const std::wstring& program, const std::optional<std::wstring>& argument);

} // namespace korvane
