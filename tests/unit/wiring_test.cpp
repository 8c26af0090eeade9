// Which pointer event reaches which handler: clicks, moves and presses on each element, and repaints.
#include "fake_platform.h"

#include <gtest/gtest.h>

namespace korvane::testing {
namespace {

struct Point {
    int x, y;
};

const Point OnBanner[] = {{0, 0}, {300, 150}, {300, 300}, {300, 450}}; // by Index
const Point OnClose{700, 20}, OnLink{200, 600}, OnTitle{50, 30}, OnBackground{5, 600};

void click(FakeLauncher& launcher, Point down, Point up, MouseButton button = MouseButton::Left) {
    launcher.platform.deliver([&] { launcher.wiring.buttonDown(down.x, down.y, button, 0); });
    launcher.platform.deliver([&] { launcher.wiring.buttonUp(up.x, up.y, button); });
}

TEST(Wiring, APressAndReleaseOnTheSameBannerStartsItsProgram) {
    const wchar_t* programs[] = {nullptr, L"C:\\Games\\korvane\\data\\velmark\\velmark.exe",
                                 L"C:\\Games\\korvane\\data\\grimfenrider\\grim fen rider.exe",
                                 L"C:\\Games\\korvane\\data\\tallowgrey\\tallow grey.exe"};
    for (std::int16_t index = 1; index <= 3; ++index) {
        FakeLauncher launcher;
        click(launcher, OnBanner[index], OnBanner[index]);
        ASSERT_EQ(launcher.platform.started.size(), 1u);
        EXPECT_EQ(launcher.platform.started[0].program, programs[index]);
    }
}

TEST(Wiring, NoClickWithoutPressAndReleaseOnOneElementWithTheLeftButton) {
    struct Case {
        const char* what;
        Point down, up;
        MouseButton button;
    } cases[] = {
        {"released on another banner", OnBanner[2], OnBanner[3], MouseButton::Left},
        {"released on the background", OnBanner[1], OnBackground, MouseButton::Left},
        {"pressed on the background", OnBackground, OnBanner[1], MouseButton::Left},
        {"right button", OnBanner[1], OnBanner[1], MouseButton::Right},
        {"middle button", OnLink, OnLink, MouseButton::Middle},
    };
    for (const Case& c : cases) {
        FakeLauncher launcher;
        click(launcher, c.down, c.up, c.button);
        EXPECT_TRUE(launcher.platform.started.empty()) << c.what;
        EXPECT_FALSE(launcher.platform.ended) << c.what;
    }
}

TEST(Wiring, ALostCaptureBetweenPressAndReleaseCancelsTheClick) {
    FakeLauncher launcher;
    launcher.platform.deliver(
        [&] { launcher.wiring.buttonDown(OnBanner[1].x, OnBanner[1].y, MouseButton::Left, 0); });
    launcher.wiring.captureLost();
    launcher.platform.deliver(
        [&] { launcher.wiring.buttonUp(OnBanner[1].x, OnBanner[1].y, MouseButton::Left); });
    EXPECT_TRUE(launcher.platform.started.empty());
}

TEST(Wiring, TheLinkOpensTheHomePageAndTheClosePictureEndsTheLauncher) {
    FakeLauncher link;
    click(link, OnLink, OnLink);
    click(link, OnLink, OnLink);
    EXPECT_EQ(link.platform.started.size(), 2u);
    EXPECT_EQ(link.platform.started[0].show, ShowState::MaximizedFocus);

    FakeLauncher close;
    click(close, OnClose, OnClose);
    EXPECT_EQ(close.platform.calls, (std::vector<std::string>{"unload", "end"}));
}

// The title answers its presses with the drag and nothing else: a left press and release on it must not
// also count as a click that starts a program, opens the link or closes the launcher.
TEST(Wiring, TheTitleTakesPressesButNoClicks) {
    const struct {
        MouseButton button;
        std::vector<std::string> calls;
    } cases[] = {
        {MouseButton::Left, {"ReleaseCapture", "handle", "SendMessageA 4660 161 2 0"}},
        {MouseButton::Right, {}},
        {MouseButton::Middle, {}},
    };
    for (const auto& c : cases) {
        FakeLauncher launcher;
        click(launcher, OnTitle, OnTitle, c.button);
        EXPECT_EQ(launcher.platform.calls, c.calls) << "button " << static_cast<int>(c.button);
        EXPECT_TRUE(launcher.platform.started.empty());
        EXPECT_FALSE(launcher.platform.ended);
    }
}

TEST(Wiring, OnlyMovesOverABannerReachAHandler) {
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    const std::size_t before = launcher.platform.calls.size();
    for (Point p : {OnClose, OnLink, OnTitle, OnBackground})
        launcher.platform.deliver([&] { launcher.wiring.pointerMove(p.x, p.y, 1, 0); });
    EXPECT_TRUE(launcher.platform.callsSince(before).empty());
    launcher.platform.deliver([&] { launcher.wiring.pointerMove(OnBanner[3].x, OnBanner[3].y, 0, 0); });
    EXPECT_EQ(launcher.ss(), (Geometry{3120, 6120, 7650, 1455, true}));
}

TEST(Wiring, EveryRepaintWritesOneEmptyLineAndTouchesNoElement) {
    FakeLauncher launcher;
    for (int k = 0; k < 5; ++k)
        launcher.platform.deliver([&] { launcher.wiring.paint(); });
    EXPECT_EQ(launcher.platform.textLines, 5);
    EXPECT_EQ(launcher.platform.calls, std::vector<std::string>(5, "print"));
}

TEST(Wiring, AFailingTextOutputGoesToTheErrorReport) {
    FakeLauncher launcher;
    launcher.platform.failOn("print");
    launcher.platform.deliver([&] { launcher.wiring.paint(); });
    EXPECT_EQ(launcher.platform.errorReports.size(), 1u);
    EXPECT_TRUE(launcher.platform.ended);
}

} // namespace
} // namespace korvane::testing
