#include "fake_platform.h"

#include <cmath>
#include <sstream>

namespace korvane::testing {
namespace {

std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

const char* name(Property property) {
    switch (property) {
    case Property::Left:
        return "Left";
    case Property::Top:
        return "Top";
    case Property::Width:
        return "Width";
    case Property::Height:
        return "Height";
    }
    return "?";
}

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

} // namespace

std::string name(Element element) {
    static const char* const names[] = {"Label1", "Label2", "Image4", "i1", "i2", "i3", "s", "ss"};
    return names[static_cast<std::size_t>(element)];
}

FakePlatform::FakePlatform() {
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const auto& stored = layout::of(static_cast<Element>(k));
        elements[k] = {static_cast<float>(stored.twips.left), static_cast<float>(stored.twips.top),
                       static_cast<float>(stored.twips.width), static_cast<float>(stored.twips.height),
                       stored.visible};
    }
}

void FakePlatform::record(std::string line) {
    for (const std::string& prefix : failing) {
        if (line.starts_with(prefix)) {
            calls.push_back(line + " !");
            throw PlatformError(L"failure on demand: " + std::wstring(line.begin(), line.end()));
        }
    }
    calls.push_back(std::move(line));
}

void FakePlatform::dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const PlatformError& error) {
        errorReports.push_back(error.message());
        calls.push_back("error report");
        ended = true;
        throw ProcessEnded{};
    }
}

void FakePlatform::deliver(const std::function<void()>& handler) {
    if (ended) return; // a process that has ended handles nothing more
    try {
        dispatch(handler);
    } catch (const ProcessEnded&) {}
}

float FakePlatform::get(Element element, Property property) {
    record("get " + name(element) + " " + name(property));
    const Geometry& g = (*this)[element];
    switch (property) {
    case Property::Left:
        return g.left;
    case Property::Top:
        return g.top;
    case Property::Width:
        return g.width;
    case Property::Height:
        return g.height;
    }
    return NAN;
}

void FakePlatform::set(Element element, Property property, float twips) {
    record("set " + name(element) + " " + name(property) + " " + number(twips));
    Geometry& g = (*this)[element];
    (property == Property::Width    ? g.width
     : property == Property::Height ? g.height
     : property == Property::Left   ? g.left
                                    : g.top) = twips;
}

void FakePlatform::move(Element element, float left, float top) {
    record("move " + name(element) + " " + number(left) + " " + number(top));
    (*this)[element].left = left;
    (*this)[element].top = top;
}

void FakePlatform::setVisible(Element element, bool visible) {
    record("show " + name(element) + " " + (visible ? "1" : "0"));
    (*this)[element].visible = visible;
}

Element FakePlatform::bannerItem(std::int16_t index) {
    record("banner " + std::to_string(index));
    if (const auto banner = layout::banner(index)) return *banner;
    throw PlatformError(L"Control array element doesn't exist.");
}

std::int32_t FakePlatform::windowHandle() {
    record("handle");
    return Handle;
}

void FakePlatform::unloadWindow() {
    record("unload");
    std::int16_t cancel = 0;
    if (form) form->Form_Unload(cancel);
}

void FakePlatform::endApplication() {
    calls.push_back("end");
    ended = true;
    throw ProcessEnded{};
}

std::wstring FakePlatform::executableFolder() {
    record("folder");
    return folder;
}

std::uint32_t FakePlatform::startProcess(const std::wstring& program,
                                         const std::optional<std::wstring>& argument, ShowState show) {
    record("start");
    started.push_back({program, argument, show});
    return static_cast<std::uint32_t>(1000 + started.size());
}

std::wstring FakePlatform::environmentVariable(const std::wstring& variable) {
    record("env " + narrow(variable));
    const auto found = environment.find(variable);
    return found == environment.end() ? std::wstring() : found->second;
}

void FakePlatform::pumpMessages() {
    record("pump");
    auto events = std::move(pending);
    pending.clear();
    for (const auto& event : events)
        dispatch(event);
}

void FakePlatform::printEmptyLine() {
    record("print");
    ++textLines;
}

std::int32_t FakePlatform::ReleaseCapture() {
    record("ReleaseCapture");
    return 1;
}

std::int32_t FakePlatform::SendMessageA(std::int32_t window, std::uint32_t message, std::int32_t wParam,
                                        std::int32_t lParam) {
    record("SendMessageA " + std::to_string(window) + " " + std::to_string(message) + " " +
           std::to_string(wParam) + " " + std::to_string(lParam));
    return 0;
}

} // namespace korvane::testing
