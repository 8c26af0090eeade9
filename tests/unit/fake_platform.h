// A fake platform for the form's unit tests: it keeps the elements' geometry as the layout gives it,
// records every call as one readable line, fails any call on demand, runs queued events inside the
// message pump, and plays the backend's part when a handler fails (error report, then the process ends).
#pragma once

#include "frm_main.h"
#include "layout.h"
#include "platform.h"
#include "wiring.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvane::testing {

// Thrown where the real application end would end the process; nothing in the launcher catches it.
struct ProcessEnded {};

struct Geometry {
    float left, top, width, height;
    bool visible;
    bool operator==(const Geometry&) const = default;
};

struct Started {
    std::wstring program;
    std::optional<std::wstring> argument;
    ShowState show;
    bool operator==(const Started&) const = default;
};

std::string name(Element element);

class FakePlatform final : public Platform {
public:
    FakePlatform();

    // Calls are recorded as e.g. "get i1 Width", "set ss Width 8505", "move ss 2280 1320", "show ss 0",
    // "banner 2", "pump", "folder", "start", "env windir", "handle", "unload", "end", "print",
    // "ReleaseCapture", "SendMessageA 4660 161 2 0". failOn("set ss Width") makes every call whose line
    // starts with that text throw PlatformError (still recorded, with " !" appended).
    std::vector<std::string> calls;
    std::set<std::string> failing;
    void failOn(std::string prefix) { failing.insert(std::move(prefix)); }

    std::array<Geometry, ElementCount> elements{};
    Geometry& operator[](Element element) { return elements[static_cast<std::size_t>(element)]; }

    std::wstring folder = L"C:\\Games\\korvane";
    std::map<std::wstring, std::wstring> environment{{L"windir", L"C:\\Windows"}};
    std::vector<Started> started;
    int textLines = 0;
    static constexpr std::int32_t Handle = 0x1234;

    // Events waiting to run inside the next message pump.
    std::vector<std::function<void()>> pending;
    // The form that receives the unload event.
    frmMain* form = nullptr;

    // What the backend does with an event: runs the handler; a failure is reported and ends the process.
    // deliver() is the message loop's dispatch; inside the pump the end of the process unwinds through
    // whatever handler was running, as the real application end never returns to it.
    std::vector<std::wstring> errorReports;
    bool ended = false;
    void deliver(const std::function<void()>& handler);

    std::vector<std::string> callsSince(std::size_t first) const {
        return {calls.begin() + static_cast<std::ptrdiff_t>(first), calls.end()};
    }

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
    void record(std::string line);
    void dispatch(const std::function<void()>& handler);
};

// The form on the fake platform, wired as the backend wires it.
struct FakeLauncher {
    FakePlatform platform;
    frmMain form{platform};
    Wiring wiring{form};
    FakeLauncher() { platform.form = &form; }
    Geometry ss() { return platform[Element::ss]; }
};

} // namespace korvane::testing
