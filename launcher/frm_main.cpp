#include "frm_main.h"

#include "bas_all.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace korvane {
namespace {

constexpr float Margin = 120.0f;     // twips of highlight on every side of the banner
constexpr float TwoMargins = 240.0f; // added to the banner's width and height

// Beside every banner's Index, the program it starts, relative to the launcher's folder.
constexpr std::wstring_view ProgramPaths[] = {
    L"\\data\\velmark\\velmark.exe",
    L"\\data\\grimfenrider\\grim fen rider.exe",
    L"\\data\\tallowgrey\\tallow grey.exe",
};

constexpr std::uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr std::int32_t HTCAPTION = 2;
constexpr std::int16_t LeftButton = 1;

// A NaN whose quiet bit is clear: IEEE arithmetic on it raises the invalid-operation flag.
bool signaling(float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0 && (bits & 0x00400000u) == 0;
}

// One single-precision sum or difference, failing its step on the floating-point faults that it raises.
// For an addition or subtraction, IEEE 754 raises exactly these: overflow when finite operands give an
// infinite result, invalid operation when infinities of opposite sign meet or an operand is a signaling
// NaN, and never division by zero. All of them leave a result that is not finite, so that one comparison
// is the whole test on the path every pointer move takes; only then are the operands looked at.
float checked(float a, float b, bool subtract) {
    const float result = subtract ? a - b : a + b;
    if (std::isfinite(result)) [[likely]]
        return result;
    if (signaling(a) || signaling(b) || (std::isinf(a) && std::isinf(b) && std::isnan(result)))
        throw PlatformError(L"Invalid floating-point operation");
    if (std::isfinite(a) && std::isfinite(b)) throw PlatformError(L"Overflow");
    return result; // an infinity or a quiet NaN came in and went on: no fault of this step
}

float plus(float a, float b) {
    return checked(a, b, false);
}
float minus(float a, float b) {
    return checked(a, b, true);
}

// Runs one step of Align1: a failure skips the rest of the step and the placement goes on.
template <class Step> void tolerate(Step&& step) {
    try {
        step();
    } catch (const PlatformError&) {}
}

} // namespace

void frmMain::Form_Load() {
    Align1(1);
}

void frmMain::i_MouseMove(std::int16_t Index, std::int16_t, std::int16_t, float, float) {
    Align1(Index);
}

void frmMain::Align1(std::int16_t Index) {
    Platform& p = platform_;
    // 1. The width of ss tells which banner it frames; when it is this one, there is nothing to do.
    //    A failure here leaves ss exactly as it was.
    try {
        const float bannerWidth = p.get(p.bannerItem(Index), Property::Width);
        const float highlightWidth = p.get(Element::ss, Property::Width);
        if (plus(bannerWidth, TwoMargins) == highlightWidth) return;
    } catch (const PlatformError&) {
        return;
    }
    // 2-7. Each step looks up what it uses afresh: the pump may run handlers that change the window.
    tolerate([&] { p.setVisible(Element::ss, false); });
    // A handler that fails while it runs inside the pump goes to the error report like anywhere else,
    // and the process ends there; the pump never hands such a failure back to this step.
    tolerate([&] { p.pumpMessages(); });
    tolerate([&] {
        p.set(Element::ss, Property::Width, plus(p.get(p.bannerItem(Index), Property::Width), TwoMargins));
    });
    tolerate([&] {
        const float left = minus(p.get(p.bannerItem(Index), Property::Left), Margin);
        const float top = minus(p.get(p.bannerItem(Index), Property::Top), Margin);
        p.move(Element::ss, left, top);
    });
    tolerate([&] {
        p.set(Element::ss, Property::Height, plus(p.get(p.bannerItem(Index), Property::Height), TwoMargins));
    });
    tolerate([&] { p.setVisible(Element::ss, true); });
}

void frmMain::i_Click(std::int16_t Index) {
    if (Index < 1 || Index > 3) return;
    const std::wstring folder = platform_.executableFolder();
    platform_.startProcess(folder + std::wstring(ProgramPaths[Index - 1]), std::nullopt,
                           ShowState::NormalFocus);
}

void frmMain::Form_MouseDown(std::int16_t Button, std::int16_t, float, float) {
    dragWindow(Button);
}

void frmMain::Label1_MouseDown(std::int16_t Button, std::int16_t, float, float) {
    dragWindow(Button);
}

// The system moves the window as if its caption were pressed; the launcher never learns where to.
void frmMain::dragWindow(std::int16_t Button) {
    if (Button != LeftButton) return;
    platform_.ReleaseCapture();
    platform_.SendMessageA(platform_.windowHandle(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void frmMain::Form_Paint() {
    platform_.printEmptyLine();
}

void frmMain::Image4_Click() {
    platform_.unloadWindow();
}

void frmMain::Form_Unload(std::int16_t&) {
    platform_.endApplication();
}

void frmMain::Label2_Click() {
    basAll::OpenWebAddress(platform_, std::wstring(HomePageAddress));
}

} // namespace korvane
