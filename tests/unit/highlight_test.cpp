// The highlight ss: where Align1 puts it, what it leaves alone, how it survives failing steps, and what
// happens when events run inside its message pump.
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace korvane::testing {
namespace {

const Geometry AroundBanner1{2280, 1320, 8505, 2325, true};
const Geometry AroundBanner2{480, 3840, 8925, 2040, true};
const Geometry AroundBanner3{3120, 6120, 7650, 1455, true};
const Geometry Stored{1800, 1320, 2175, 2055, true};

bool contains(const std::vector<std::string>& calls, const std::string& prefix) {
    return std::any_of(calls.begin(), calls.end(),
                       [&](const std::string& c) { return c.starts_with(prefix); });
}

TEST(Highlight, LoadFramesBanner1WithAllSevenStepsInOrder) {
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    EXPECT_EQ(launcher.ss(), AroundBanner1);
    const std::vector<std::string> expected{
        "banner 1",           "get i1 Width", "get ss Width",      "show ss 0", "pump",
        "banner 1",           "get i1 Width", "set ss Width 8505", "banner 1",  "get i1 Left",
        "banner 1",           "get i1 Top",   "move ss 2280 1320", "banner 1",  "get i1 Height",
        "set ss Height 2325", "show ss 1"};
    EXPECT_EQ(launcher.platform.calls, expected);
    EXPECT_TRUE(launcher.platform.errorReports.empty());
}

TEST(Highlight, FollowsThePointerFromBannerToBanner) {
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    const struct {
        std::int16_t index;
        Geometry expected;
    } moves[] = {{2, AroundBanner2}, {3, AroundBanner3}, {1, AroundBanner1}, {3, AroundBanner3}};
    for (const auto& move : moves) {
        launcher.platform.deliver([&] { launcher.form.i_MouseMove(move.index, 0, 0, 30, 45); });
        EXPECT_EQ(launcher.ss(), move.expected) << "banner " << move.index;
    }
}

TEST(Highlight, MovingWithinTheFramedBannerOnlyReadsTwoWidths) {
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    const std::size_t before = launcher.platform.calls.size();
    for (int k = 0; k < 3; ++k)
        launcher.platform.deliver([&] { launcher.form.i_MouseMove(1, 1, 4, 15.0f * k, 0); });
    const std::vector<std::string> once{"banner 1", "get i1 Width", "get ss Width"};
    std::vector<std::string> expected;
    for (int k = 0; k < 3; ++k)
        expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(launcher.platform.callsSince(before), expected);
    EXPECT_EQ(launcher.ss(), AroundBanner1);
}

TEST(Highlight, AnIndexThatNamesNoBannerChangesNothingAndReportsNothing) {
    for (std::int16_t index : {0, 4, -1, 32767}) {
        FakeLauncher launcher;
        launcher.platform.deliver([&] { launcher.form.Align1(index); });
        EXPECT_EQ(launcher.ss(), Stored) << index;
        EXPECT_EQ(launcher.platform.calls, std::vector<std::string>{"banner " + std::to_string(index)});
        EXPECT_TRUE(launcher.platform.errorReports.empty());
        EXPECT_FALSE(launcher.platform.ended);
    }
}

TEST(Highlight, TwoBannersOfEqualWidthLookFramedAlready) {
    FakeLauncher launcher;
    launcher.platform[Element::i2].width = launcher.platform[Element::i1].width;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    launcher.platform.deliver([&] { launcher.form.i_MouseMove(2, 0, 0, 0, 0); });
    EXPECT_EQ(launcher.ss(), AroundBanner1);
}

// One failing operation per step: the rest of that step is skipped and the placement goes on, except
// that a failure in the test of step 1 leaves ss exactly as it was.
struct StepFailure {
    const char* failing;
    Geometry expected;
    bool pumped;
    friend void PrintTo(const StepFailure& f, std::ostream* os) { *os << "failing " << f.failing; }
};

class FailingStep : public ::testing::TestWithParam<StepFailure> {};

TEST_P(FailingStep, SkipsOnlyWhatTheFailureTouches) {
    const StepFailure& row = GetParam();
    FakeLauncher launcher;
    launcher.platform.failOn(row.failing);
    launcher.platform.deliver([&] { launcher.form.Form_Load(); });
    EXPECT_EQ(launcher.ss(), row.expected);
    EXPECT_EQ(contains(launcher.platform.calls, "pump"), row.pumped);
    EXPECT_TRUE(launcher.platform.errorReports.empty());
    EXPECT_FALSE(launcher.platform.ended);
}

INSTANTIATE_TEST_SUITE_P(
    Highlight, FailingStep,
    ::testing::Values(StepFailure{"get i1 Width", Stored, false},    // 1: reading the banner
                      StepFailure{"get ss Width", Stored, false},    // 1: reading the highlight
                      StepFailure{"show ss 0", AroundBanner1, true}, // 2: hide
                      StepFailure{"pump", AroundBanner1, true},      // 3: pump
                      StepFailure{"set ss Width", {2280, 1320, 2175, 2325, true}, true},
                      StepFailure{"get i1 Left", {1800, 1320, 8505, 2325, true}, true},
                      StepFailure{"get i1 Top", {1800, 1320, 8505, 2325, true}, true},
                      StepFailure{"move ss", {1800, 1320, 8505, 2325, true}, true},
                      StepFailure{"get i1 Height", {2280, 1320, 8505, 2055, true}, true},
                      StepFailure{"set ss Height", {2280, 1320, 8505, 2055, true}, true},
                      StepFailure{"show ss 1", {2280, 1320, 8505, 2325, false}, true}), // 7: show
    [](const ::testing::TestParamInfo<StepFailure>& info) { return "step" + std::to_string(info.index); });

TEST(Highlight, AFloatingPointFaultFailsOnlyItsStep) {
    const float trap = std::numeric_limits<float>::signaling_NaN();
    {
        // In the test, the fault ends Align1 before anything changes.
        FakeLauncher launcher;
        launcher.platform[Element::i1].width = trap;
        launcher.platform.deliver([&] { launcher.form.Form_Load(); });
        EXPECT_EQ(launcher.ss(), Stored);
        EXPECT_FALSE(contains(launcher.platform.calls, "show ss"));
    }
    {
        // In the move, ss keeps its old place and the placement goes on with the height.
        FakeLauncher launcher;
        launcher.platform[Element::i1].left = trap;
        launcher.platform.deliver([&] { launcher.form.Form_Load(); });
        EXPECT_EQ(launcher.ss(), (Geometry{1800, 1320, 8505, 2325, true}));
        EXPECT_FALSE(contains(launcher.platform.calls, "move ss"));
    }
}

TEST(Highlight, APlacementThatLostItsMoveIsNotRepeatedOverTheSameBanner) {
    FakeLauncher launcher;
    launcher.platform.failOn("move ss");
    launcher.platform.deliver([&] { launcher.form.Form_Load(); });
    launcher.platform.failing.clear();
    launcher.platform.deliver([&] { launcher.form.i_MouseMove(1, 0, 0, 0, 0); });
    EXPECT_EQ(launcher.ss(), (Geometry{1800, 1320, 8505, 2325, true}));
}

// What runs inside the message pump of a placement: the outer placement began for banner 2 while ss
// framed banner 1, hid ss and pumps; the queued event runs to its end in there, with ss hidden. A handler
// that succeeds leaves the placement to go on with its own banner and end framed; one that ends the
// process (a failure, through the error report, or a close) ends it there, and ss is never shown again.
struct Nested {
    const char* what;
    std::function<void(FakeLauncher&)> event;
    const char* failing;             // an operation that fails, or nullptr
    std::vector<std::string> inside; // the calls the event makes inside the pump
    bool resumes;                    // the placement goes on after the pump
    std::vector<Started> started;
    bool errorReport;
    friend void PrintTo(const Nested& n, std::ostream* os) { *os << n.what; }
};

const std::vector<std::string> PlacementBefore{"banner 2", "get i2 Width", "get ss Width", "show ss 0",
                                               "pump"};
const std::vector<std::string> PlacementAfter{"banner 2",      "get i2 Width",       "set ss Width 8925",
                                              "banner 2",      "get i2 Left",        "banner 2",
                                              "get i2 Top",    "move ss 480 3840",   "banner 2",
                                              "get i2 Height", "set ss Height 2040", "show ss 1"};

class InsideThePump : public ::testing::TestWithParam<Nested> {};

TEST_P(InsideThePump, AHandlerRunsToItsEndWhileTheHighlightIsHidden) {
    const Nested& row = GetParam();
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    if (row.failing) launcher.platform.failOn(row.failing);
    launcher.platform.pending.push_back([&] { row.event(launcher); });
    const std::size_t before = launcher.platform.calls.size();
    launcher.platform.deliver([&] { launcher.form.i_MouseMove(2, 0, 0, 0, 0); });

    std::vector<std::string> expected = PlacementBefore;
    expected.insert(expected.end(), row.inside.begin(), row.inside.end());
    if (row.resumes) expected.insert(expected.end(), PlacementAfter.begin(), PlacementAfter.end());
    EXPECT_EQ(launcher.platform.callsSince(before), expected);
    EXPECT_EQ(launcher.platform.started, row.started);
    EXPECT_EQ(launcher.platform.errorReports.size(), row.errorReport ? 1u : 0u);
    EXPECT_EQ(launcher.platform.ended, !row.resumes);
    if (row.resumes) {
        EXPECT_EQ(launcher.ss(), AroundBanner2);
    } else {
        EXPECT_FALSE(launcher.ss().visible) << "ss was shown again after the process ended";
    }
}

const std::vector<std::string> PlacementAround3{
    "banner 3",          "get i3 Width",      "get ss Width",  "show ss 0",          "pump",     "banner 3",
    "get i3 Width",      "set ss Width 7650", "banner 3",      "get i3 Left",        "banner 3", "get i3 Top",
    "move ss 3120 6120", "banner 3",          "get i3 Height", "set ss Height 1455", "show ss 1"};
const Started Program3{L"C:\\Games\\korvane\\data\\tallowgrey\\tallow grey.exe", std::nullopt,
                       ShowState::NormalFocus};
const Started HomePage{L"C:\\Windows\\explorer.exe", std::wstring(HomePageAddress),
                       ShowState::MaximizedFocus};

INSTANTIATE_TEST_SUITE_P(
    Highlight, InsideThePump,
    ::testing::Values(
        // The nested move finds ss still at banner 1's width, places it around banner 3 and shows it; then
        // the outer placement, which began for banner 2, finishes and wins until the pointer moves again.
        Nested{"a move over another banner",
               [](FakeLauncher& l) { l.form.i_MouseMove(3, 0, 0, 0, 0); },
               nullptr,
               PlacementAround3,
               true,
               {},
               false},
        // ss still has banner 1's width: the nested call ends at its test, and ss stays hidden meanwhile.
        Nested{"a move over the banner still framed",
               [](FakeLauncher& l) { l.form.i_MouseMove(1, 0, 0, 0, 0); },
               nullptr,
               {"banner 1", "get i1 Width", "get ss Width"},
               true,
               {},
               false},
        Nested{"a click on banner 3",
               [](FakeLauncher& l) { l.form.i_Click(3); },
               nullptr,
               {"folder", "start"},
               true,
               {Program3},
               false},
        Nested{"a click on the link",
               [](FakeLauncher& l) { l.form.Label2_Click(); },
               nullptr,
               {"env windir", "start"},
               true,
               {HomePage},
               false},
        Nested{"a left press on the background",
               [](FakeLauncher& l) { l.form.Form_MouseDown(1, 0, 0, 0); },
               nullptr,
               {"ReleaseCapture", "handle", "SendMessageA 4660 161 2 0"},
               true,
               {},
               false},
        Nested{
            "a repaint", [](FakeLauncher& l) { l.form.Form_Paint(); }, nullptr, {"print"}, true, {}, false},
        Nested{"a click on a banner whose program fails to start",
               [](FakeLauncher& l) { l.form.i_Click(3); },
               "start",
               {"folder", "start !", "error report"},
               false,
               {},
               true},
        Nested{"a click on the close picture",
               [](FakeLauncher& l) { l.form.Image4_Click(); },
               nullptr,
               {"unload", "end"},
               false,
               {},
               false}),
    [](const ::testing::TestParamInfo<Nested>& info) { return "event" + std::to_string(info.index); });

TEST(Highlight, LeavingTheBannersLeavesTheHighlightWhereItIs) {
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    launcher.platform.deliver([&] { launcher.wiring.pointerMove(300, 300, 0, 0); }); // banner 2
    const std::size_t before = launcher.platform.calls.size();
    for (const auto& [x, y] : {std::pair{5, 5}, {100, 40}, {700, 20}, {300, 600}, {20, 300}, {300, 390}})
        launcher.platform.deliver([&] { launcher.wiring.pointerMove(x, y, 0, 0); });
    EXPECT_EQ(launcher.ss(), AroundBanner2);
    EXPECT_TRUE(launcher.platform.callsSince(before).empty());
}

} // namespace
} // namespace korvane::testing
