// The Win32 host of frmMain: one frameless top-level popup whose client area is the whole window, with
// windowless elements. It implements the Platform that the form's code calls, turns window messages into
// the form's events through Wiring, and is the one place where a handler's failure is caught: there it
// becomes the error report, and the process ends. No exception ever leaves the window procedure.
#pragma once

#include "frm_main.h"
#include "platform.h"
#include "wiring.h"
#include "win32/painter.h"

#include <windows.h>

namespace korvane::win32 {

class MainWindow final : public Platform {
public:
    // Builds the window, hidden, with its elements and pictures; throws PlatformError on failure.
    explicit MainWindow(HINSTANCE instance);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow() override;

    // Delivers the load event, shows the window and runs the message loop until the window is gone.
    int run(int show);

    float get(Element element, Property property) override;
    void set(Element element, Property property, float twips) override;
    void move(Element element, float left, float top) override;
    void setVisible(Element element, bool visible) override;
    Element bannerItem(std::int16_t index) override;
    std::int32_t windowHandle() override;
    void unloadWindow() override;
    [[noreturn]] void endApplication() override;
    std::wstring executableFolder() override;
    std::uint32_t startProcess(const std::wstring& program, const std::optional<std::wstring>& argument,
                               ShowState show) override;
    std::wstring environmentVariable(const std::wstring& name) override;
    void pumpMessages() override;
    void printEmptyLine() override;
    std::int32_t ReleaseCapture() override;
    std::int32_t SendMessageA(std::int32_t window, std::uint32_t message, std::int32_t wParam,
                              std::int32_t lParam) override;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void onPaint();
    void onButtonDown(MouseButton button, WPARAM wParam, LPARAM lParam);
    void onButtonUp(MouseButton button, WPARAM wParam, LPARAM lParam);
    void unload();

    template <class Handler> void dispatch(Handler&& handler) noexcept;
    [[noreturn]] void report(const std::wstring& message) noexcept;

    ElementState& shape(Element element);
    template <class Change> void changeShape(Element element, Change&& change);
    void invalidate(const layout::PixelRect& area);
    void requireWindow() const;

    HINSTANCE instance_;
    HWND window_ = nullptr;
    Scene scene_;
    Painter painter_;
    frmMain form_{*this};
    Wiring wiring_{form_};
    double textTop_ = 0;   // where text output would write next, in twips
    double lineTwips_ = 0; // the height of one line of text output; 0 until first measured
    bool ending_ = false;  // the error report is up: no handler runs any more
};

} // namespace korvane::win32
