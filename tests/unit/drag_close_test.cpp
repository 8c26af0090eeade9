// Dragging the window by its background or title, and closing the launcher.
#include "fake_platform.h"

#include <gtest/gtest.h>

namespace korvane::testing {
namespace {

const std::vector<std::string> Drag{"ReleaseCapture", "handle", "SendMessageA 4660 161 2 0"};

struct Press {
    std::int16_t button, shift;
    bool drags;
    friend void PrintTo(const Press& p, std::ostream* os) {
        *os << "button " << p.button << ", shift " << p.shift;
    }
};

class MouseDown : public ::testing::TestWithParam<Press> {};

TEST_P(MouseDown, OnlyExactlyTheLeftButtonDragsWhateverTheModifiers) {
    const Press& press = GetParam();
    for (bool onTitle : {false, true}) {
        FakeLauncher launcher;
        launcher.platform.deliver([&] {
            if (onTitle)
                launcher.form.Label1_MouseDown(press.button, press.shift, 100, 200);
            else
                launcher.form.Form_MouseDown(press.button, press.shift, 100, 200);
        });
        EXPECT_EQ(launcher.platform.calls, press.drags ? Drag : std::vector<std::string>{})
            << "button " << press.button << " shift " << press.shift
            << (onTitle ? " on the title" : " on the window");
    }
}

INSTANTIATE_TEST_SUITE_P(Drag, MouseDown,
                         ::testing::Values(Press{1, 0, true}, Press{1, 1, true}, Press{1, 2, true},
                                           Press{1, 4, true}, Press{1, 7, true}, Press{0, 0, false},
                                           Press{2, 0, false}, Press{3, 0, false}, Press{4, 0, false},
                                           Press{5, 0, false}, Press{-1, 0, false}, Press{257, 0, false}),
                         [](const ::testing::TestParamInfo<Press>& info) {
                             const auto text = [](int v) {
                                 return v < 0 ? "minus" + std::to_string(-v) : std::to_string(v);
                             };
                             return "button" + text(info.param.button) + "_shift" + text(info.param.shift);
                         });

TEST(Drag, AFailingWindowHandleGoesToTheErrorReportWithoutTheMessage) {
    FakeLauncher launcher;
    launcher.platform.failOn("handle");
    launcher.platform.deliver([&] { launcher.form.Form_MouseDown(1, 0, 0, 0); });
    EXPECT_EQ(launcher.platform.calls,
              (std::vector<std::string>{"ReleaseCapture", "handle !", "error report"}));
    EXPECT_TRUE(launcher.platform.ended);
}

TEST(Drag, PressesReachTheDragOnlyFromTheBackgroundShapesAndTitle) {
    const struct {
        const char* what;
        int x, y;
        bool drags;
    } presses[] = {
        {"background", 5, 600, true},       {"frame outline", 17, 300, true},
        {"highlight band", 155, 150, true}, {"title label", 390, 60, true},
        {"banner 1", 300, 150, false},      {"banner 3", 300, 450, false},
        {"link label", 130, 630, false},    {"close picture", 700, 20, false},
    };
    for (const auto& press : presses) {
        FakeLauncher launcher;
        launcher.platform.deliver([&] { launcher.wiring.load(); });
        const std::size_t before = launcher.platform.calls.size();
        launcher.platform.deliver(
            [&] { launcher.wiring.buttonDown(press.x, press.y, MouseButton::Left, 0); });
        EXPECT_EQ(launcher.platform.callsSince(before), press.drags ? Drag : std::vector<std::string>{})
            << press.what;
        launcher.platform.calls.resize(before);
        launcher.platform.deliver(
            [&] { launcher.wiring.buttonDown(press.x, press.y, MouseButton::Right, 0); });
        EXPECT_TRUE(launcher.platform.callsSince(before).empty()) << press.what << ", right button";
    }
}

TEST(Close, TheClosePictureUnloadsAndTheUnloadEndsTheProcessAtOnce) {
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    const std::size_t before = launcher.platform.calls.size();
    launcher.platform.deliver([&] { launcher.form.Image4_Click(); });
    EXPECT_EQ(launcher.platform.callsSince(before), (std::vector<std::string>{"unload", "end"}));
    EXPECT_TRUE(launcher.platform.ended);
    EXPECT_TRUE(launcher.platform.errorReports.empty());
}

TEST(Close, AFailingUnloadGoesToTheErrorReport) {
    FakeLauncher launcher;
    launcher.platform.failOn("unload");
    launcher.platform.deliver([&] { launcher.form.Image4_Click(); });
    EXPECT_EQ(launcher.platform.calls, (std::vector<std::string>{"unload !", "error report"}));
    EXPECT_TRUE(launcher.platform.ended);
}

TEST(Close, TheUnloadLeavesTheCancelFlagAsItWas) {
    for (std::int16_t flag : {0, 1, -1}) {
        FakeLauncher launcher;
        std::int16_t cancel = flag;
        launcher.platform.deliver([&] { launcher.wiring.unload(cancel); });
        EXPECT_EQ(cancel, flag);
        EXPECT_EQ(launcher.platform.calls, std::vector<std::string>{"end"});
    }
}

} // namespace
} // namespace korvane::testing
