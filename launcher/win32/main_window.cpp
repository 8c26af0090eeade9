#include "win32/main_window.h"

#include "layout.h"
#include "win32/error.h"
#include "win32/system.h"

#include <windowsx.h>

#include <cmath>
#include <new>
#include <string>

namespace korvane::win32 {
namespace {

constexpr wchar_t ClassName[] = L"korvane.frmMain";
constexpr float LargestTwips = 1.0e8f; // far beyond any screen, well inside the range of int pixels

std::int16_t modifiers(WPARAM wParam) {
    std::int16_t keys = 0;
    if (wParam & MK_SHIFT) keys |= shift::Shift;
    if (wParam & MK_CONTROL) keys |= shift::Ctrl;
    if (::GetKeyState(VK_MENU) < 0) keys |= shift::Alt;
    return keys;
}

std::int16_t buttonsDown(WPARAM wParam) {
    std::int16_t buttons = 0;
    if (wParam & MK_LBUTTON) buttons |= static_cast<std::int16_t>(MouseButton::Left);
    if (wParam & MK_RBUTTON) buttons |= static_cast<std::int16_t>(MouseButton::Right);
    if (wParam & MK_MBUTTON) buttons |= static_cast<std::int16_t>(MouseButton::Middle);
    return buttons;
}

void registerClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    // A shared icon belongs to the system's cache: nothing to destroy. The small icon is left to the
    // system, which takes it from the same icon group when it needs one.
    windowClass.hIcon = static_cast<HICON>(::LoadImageW(
        instance, MAKEINTRESOURCEW(layout::Window.iconResourceId), IMAGE_ICON, 32, 32, LR_SHARED));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = ClassName;
    // No CS_DBLCLKS: each press of a double click is a press of its own, and so a click of its own.
    if (!::RegisterClassExW(&windowClass)) throw systemError(L"Korvane could not register its window class.");
}

// The height of one line of text output in the window's own font.
double lineHeightTwips() {
    const HDC screen = ::GetDC(nullptr);
    const HGDIOBJ previous = ::SelectObject(screen, ::GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    const bool measured = ::GetTextMetricsW(screen, &metrics);
    ::SelectObject(screen, previous);
    ::ReleaseDC(nullptr, screen);
    const int pixels = measured ? metrics.tmHeight + metrics.tmExternalLeading : 13;
    return pixels * layout::TwipsPerPixel;
}

void checkTwips(float twips, bool size) {
    if (!std::isfinite(twips) || std::fabs(twips) > LargestTwips || (size && twips < 0))
        throw PlatformError(L"Invalid property value.");
}

} // namespace

MainWindow::MainWindow(HINSTANCE instance)
    : instance_(instance), scene_(sceneFromLayout()), painter_(instance) {
    registerClass(instance, &MainWindow::procedure);
    const DWORD style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX; // no frame, no title bar
    const DWORD extended = WS_EX_APPWINDOW;                     // a button on the taskbar all the same
    RECT frame{0, 0, layout::Window.clientWidthTwips / layout::TwipsPerPixel,
               layout::Window.clientHeightTwips / layout::TwipsPerPixel};
    ::AdjustWindowRectEx(&frame, style, FALSE, extended);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT desk{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &desk, 0); // keeps the whole screen if it fails
    const int x = desk.left + (desk.right - desk.left - width) / 2;
    const int y = desk.top + (desk.bottom - desk.top - height) / 2;
    const std::wstring caption(layout::Window.caption);
    if (!::CreateWindowExW(extended, ClassName, caption.c_str(), style, x, y, width, height, nullptr, nullptr,
                           instance, this))
        throw systemError(L"Korvane could not create its window.");
}

MainWindow::~MainWindow() {
    if (window_) ::DestroyWindow(window_);
}

int MainWindow::run(int show) {
    // The highlight is placed before the window is first seen, so it never shows its stored geometry.
    dispatch([&] { wiring_.load(); });
    ::ShowWindow(window_, show);
    ::UpdateWindow(window_);
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    return self->onMessage(message, wParam, lParam);
}

LRESULT MainWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // the paint covers everything
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_MOUSEMOVE: {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        dispatch([&] { wiring_.pointerMove(x, y, buttonsDown(wParam), modifiers(wParam)); });
        return 0;
    }
    case WM_LBUTTONDOWN:
        onButtonDown(MouseButton::Left, wParam, lParam);
        return 0;
    case WM_RBUTTONDOWN:
        onButtonDown(MouseButton::Right, wParam, lParam);
        return 0;
    case WM_MBUTTONDOWN:
        onButtonDown(MouseButton::Middle, wParam, lParam);
        return 0;
    case WM_LBUTTONUP:
        onButtonUp(MouseButton::Left, wParam, lParam);
        return 0;
    case WM_RBUTTONUP:
        onButtonUp(MouseButton::Right, wParam, lParam);
        return 0;
    case WM_MBUTTONUP:
        onButtonUp(MouseButton::Middle, wParam, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        wiring_.captureLost();
        return 0;
    case WM_CLOSE:
        dispatch([&] { unload(); });
        return 0;
    case WM_ENDSESSION:
        if (wParam) dispatch([&] { unload(); });
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

void MainWindow::onPaint() {
    PAINTSTRUCT paint{};
    const HDC dc = ::BeginPaint(window_, &paint);
    if (dc) painter_.paint(dc, paint.rcPaint, scene_);
    ::EndPaint(window_, &paint);
    dispatch([&] { wiring_.paint(); });
}

void MainWindow::onButtonDown(MouseButton button, WPARAM wParam, LPARAM lParam) {
    // Like any window that tracks a press, keep the pointer until the buttons are up, so that a release
    // outside the window still ends the press.
    ::SetCapture(window_);
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    dispatch([&] { wiring_.buttonDown(x, y, button, modifiers(wParam)); });
}

void MainWindow::onButtonUp(MouseButton button, WPARAM wParam, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    dispatch([&] { wiring_.buttonUp(x, y, button); });
    if (buttonsDown(wParam) == 0 && ::GetCapture() == window_) ::ReleaseCapture();
}

// The unload event: Form_Unload may refuse through the cancel flag; otherwise the window goes.
void MainWindow::unload() {
    std::int16_t cancel = 0;
    wiring_.unload(cancel);
    if (cancel == 0 && window_) ::DestroyWindow(window_);
}

template <class Handler> void MainWindow::dispatch(Handler&& handler) noexcept {
    if (ending_) return;
    try {
        handler();
    } catch (const PlatformError& error) {
        report(error.message());
    } catch (const std::bad_alloc&) {
        report(L"Korvane ran out of memory.");
    } catch (...) {
        report(L"Korvane met an unexpected error.");
    }
}

void MainWindow::report(const std::wstring& message) noexcept {
    ending_ = true;
    // A click that failed still holds the capture of its press; the message box must get the pointer.
    if (::GetCapture() == window_) ::ReleaseCapture();
    ::MessageBoxW(window_, message.c_str(), std::wstring(layout::Window.caption).c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    ::ExitProcess(1);
}

void MainWindow::requireWindow() const {
    if (!window_) throw PlatformError(L"Korvane's window is no longer there.");
}

ElementState& MainWindow::shape(Element element) {
    if (layout::of(element).kind != layout::Kind::Shape)
        throw PlatformError(L"Only the window's shapes can be moved, resized, shown or hidden.");
    return scene_[static_cast<std::size_t>(element)];
}

// Applies a change to a shape and repaints only what it uncovers and covers.
template <class Change> void MainWindow::changeShape(Element element, Change&& change) {
    requireWindow();
    ElementState& state = shape(element);
    const layout::PixelRect before = state.visible ? state.pixels() : layout::PixelRect{};
    change(state);
    const layout::PixelRect after = state.visible ? state.pixels() : layout::PixelRect{};
    if (before == after) return;
    invalidate(before);
    invalidate(after);
}

void MainWindow::invalidate(const layout::PixelRect& area) {
    if (area.width <= 0 || area.height <= 0) return;
    const RECT rect{area.left, area.top, area.right(), area.bottom()};
    ::InvalidateRect(window_, &rect, FALSE);
}

float MainWindow::get(Element element, Property property) {
    requireWindow();
    const ElementState& state = scene_[static_cast<std::size_t>(element)];
    switch (property) {
    case Property::Left:
        return state.left;
    case Property::Top:
        return state.top;
    case Property::Width:
        return state.width;
    case Property::Height:
        return state.height;
    }
    throw PlatformError(L"Invalid property.");
}

void MainWindow::set(Element element, Property property, float twips) {
    checkTwips(twips, property == Property::Width || property == Property::Height);
    changeShape(element, [&](ElementState& state) {
        switch (property) {
        case Property::Left:
            state.left = twips;
            break;
        case Property::Top:
            state.top = twips;
            break;
        case Property::Width:
            state.width = twips;
            break;
        case Property::Height:
            state.height = twips;
            break;
        }
    });
}

void MainWindow::move(Element element, float left, float top) {
    checkTwips(left, false);
    checkTwips(top, false);
    changeShape(element, [&](ElementState& state) {
        state.left = left;
        state.top = top;
    });
}

void MainWindow::setVisible(Element element, bool visible) {
    changeShape(element, [&](ElementState& state) { state.visible = visible; });
}

Element MainWindow::bannerItem(std::int16_t index) {
    if (const auto banner = layout::banner(index)) return *banner;
    throw PlatformError(L"Control array element '" + decimal(index) + L"' doesn't exist.");
}

std::int32_t MainWindow::windowHandle() {
    requireWindow();
    return HandleToLong(window_); // window handles carry 32 significant bits, also in 64-bit Windows
}

void MainWindow::unloadWindow() {
    requireWindow();
    unload();
}

void MainWindow::endApplication() {
    ::ExitProcess(0);
}

std::wstring MainWindow::executableFolder() {
    return win32::executableFolder();
}

std::uint32_t MainWindow::startProcess(const std::wstring& program,
                                       const std::optional<std::wstring>& argument, ShowState show) {
    return win32::startProcess(program, argument, show);
}

std::wstring MainWindow::environmentVariable(const std::wstring& name) {
    return win32::environmentVariable(name);
}

void MainWindow::pumpMessages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam)); // the main loop still has to see it
            return;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void MainWindow::printEmptyLine() {
    requireWindow();
    if (lineTwips_ == 0) lineTwips_ = lineHeightTwips(); // measured once, after the first paint is shown
    textTop_ += lineTwips_;                              // an empty line draws nothing
}

std::int32_t MainWindow::ReleaseCapture() {
    return ::ReleaseCapture();
}

std::int32_t MainWindow::SendMessageA(std::int32_t window, std::uint32_t message, std::int32_t wParam,
                                      std::int32_t lParam) {
    return static_cast<std::int32_t>(::SendMessageA(static_cast<HWND>(LongToHandle(window)), message,
                                                    static_cast<WPARAM>(wParam),
                                                    static_cast<LPARAM>(lParam)));
}

} // namespace korvane::win32
