#include "frm_main.h"

#include "bas_all.h"

#include <cfenv>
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

// One single-precision sum or difference, with the floating-point status tested right after it: an
// invalid operation, a division by zero or an overflow fails the step that asked for it. The operands
// pass through volatile so the compiler cannot move the arithmetic out from between clear and test.
float checked(float a, float b, bool subtract) {
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile float x = a;
    volatile float y = b;
    volatile float result = subtract ? x - y : x + y;
    const int faults = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    if (faults & FE_OVERFLOW) throw PlatformError(L"Overflow");
    if (faults & FE_DIVBYZERO) throw PlatformError(L"Division by zero");
    if (faults & FE_INVALID) throw PlatformError(L"Invalid floating-point operation");
    return result;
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
