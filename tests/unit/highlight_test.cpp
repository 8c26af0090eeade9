// The highlight ss: where Align1 puts it, what it leaves alone, how it survives failing steps, and what
// happens when events run inside its message pump.
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(Highlight, AMoveOverAnotherBannerInsideThePumpLosesToTheOuterPlacement) {
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    // The nested move finds ss still framing banner 1 and places it around banner 3; then the outer
    // placement, which began for banner 2, finishes and wins.
    launcher.platform.pending.push_back([&] { launcher.form.i_MouseMove(3, 0, 0, 0, 0); });
    launcher.platform.deliver([&] { launcher.form.i_MouseMove(2, 0, 0, 0, 0); });
    EXPECT_EQ(launcher.ss(), AroundBanner2);
    EXPECT_TRUE(contains(launcher.platform.calls, "set ss Width 7650"));
    // The next move over banner 3 brings the highlight there.
    launcher.platform.deliver([&] { launcher.form.i_MouseMove(3, 0, 0, 0, 0); });
    EXPECT_EQ(launcher.ss(), AroundBanner3);
}

TEST(Highlight, ANestedMoveOverTheBannerStillFramedEndsAtOnceAndSsStaysHidden) {
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    bool hiddenInside = false;
    launcher.platform.pending.push_back([&] {
        launcher.form.i_MouseMove(1, 0, 0, 0, 0);
        hiddenInside = !launcher.ss().visible;
    });
    launcher.platform.deliver([&] { launcher.form.i_MouseMove(2, 0, 0, 0, 0); });
    EXPECT_TRUE(hiddenInside);
    EXPECT_EQ(launcher.ss(), AroundBanner2);
}

TEST(Highlight, AFailingHandlerInsideThePumpGoesToTheErrorReportAndThePlacementNeverResumes) {
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    launcher.platform.failOn("start");
    launcher.platform.pending.push_back([&] { launcher.form.i_Click(3); });
    const std::size_t before = launcher.platform.calls.size();
    launcher.platform.deliver([&] { launcher.form.i_MouseMove(2, 0, 0, 0, 0); });
    EXPECT_EQ(launcher.platform.errorReports.size(), 1u);
    EXPECT_TRUE(launcher.platform.ended);
    const std::vector<std::string> expected{"banner 2", "get i2 Width", "get ss Width", "show ss 0",
                                            "pump",     "folder",       "start !",      "error report"};
    EXPECT_EQ(launcher.platform.callsSince(before), expected);
    EXPECT_FALSE(launcher.ss().visible);
}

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
