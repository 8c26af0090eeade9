// The steel-blue highlight as a user sees it follow the real pointer: after start its 8-px band lies around
// banner 1 and nowhere else; moving onto another banner moves the band there (and leaves no trace of the
// old one); moving off the banners, or about inside the framed one, changes nothing on screen.
//
// The checks compare the window (or, for quick reads, the highlight's area), pixel for pixel, with the
// picture it must show: the banners as their bitmaps, the band's ring around the framed banner, black
// where the other rings would lie, and the rest (frame, labels, close picture, background) as at start. To
// show that a move changed nothing, the test first makes the launcher prove that it has handled the move: a
// click after it (on the link, or on the framed banner) starts a recorder, and the recorder's line comes only
// after the move was handled; Session::settledPicture then waits until all that it drew is on screen.
#include "harness.h"
#include "launcher_view.h"

#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace korvane::e2e {
namespace {

// Empty when `picture` is exactly the window with the band around banner k and steel blue nowhere else;
// otherwise what is wrong, for the failure message.
std::string windowProblems(const Image& picture, const Image& start, int k) {
    if (picture.width() != LauncherWidth || picture.height() != LauncherHeight)
        return "the picture is " + std::to_string(picture.width()) + "x" + std::to_string(picture.height());
    std::ostringstream problems;
    const PictureDifference difference = compareAt(picture, {0, 0}, expectedWithBandAround(start, k));
    if (difference.count > 0)
        problems << difference.count << " pixels differ from the window with the band around banner " << k
                 << ":" << difference.firstFew << ". ";
    problems << bandAroundProblems(picture, k);
    return problems.str();
}

// One launcher per test with a recorder at each banner's program and, as explorer.exe in a Windows folder
// of the test's own, at the link's: clicks there are the launcher's receipts for the input before them.
class HighlightTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        putBannerPrograms(session().stage);
        const auto windir = session().stage.root() / "windows";
        session().stage.put(windir / "explorer.exe");
        session().startLauncherWithWindir(windowsPath(windir));
        window_ = session().waitForLauncherWindow();
        start_ = session().launcherPicture(window_);
    }

    // Moves the pointer onto banner k and waits until the window shows the band around it.
    void frame(int k, Point at) {
        session().input.moveTo(window_.id, at);
        ASSERT_EQ(windowProblems(waitForFramed(session().display(), window_.id, k), start_, k), "")
            << "after moving onto banner " << k << " at " << at;
    }

    // Clicks at `at` (a banner or the link), whose program then writes the next line of the log: once it
    // is there, the launcher has handled every input before the click. Returns whether it came.
    bool clickAndWaitForItsProgram(Point at) {
        const std::size_t before = session().stage.records().size();
        session().input.click(window_.id, at);
        return session().waitForRecords(before + 1).size() > before;
    }

    Image settledPicture() { return session().settledPicture(window_); }

    LauncherWindow window_;
    Image start_;
};

TEST_F(HighlightTest, FramesBannerOneAtStartAndFollowsThePointerOntoEachBanner) {
    struct Case {
        const char* what;
        std::optional<Point> pointer; // window coordinates; nothing: the pointer stays away from the window
        int framed;
    };
    const Case cases[] = {
        {"at start, the pointer away from the window", std::nullopt, 1},
        {"onto banner 2 at its top-left pixel", Point{banner(2).x, banner(2).y}, 2},
        {"onto banner 3 at its bottom-right pixel", Point{banner(3).right() - 1, banner(3).bottom() - 1}, 3},
        {"back onto banner 1 in its middle", banner(1).center(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pointer) session().input.moveTo(window_.id, *c.pointer);
        EXPECT_EQ(windowProblems(waitForFramed(session().display(), window_.id, c.framed), start_, c.framed),
                  "");
    }
}

// The band frames banner 2 (moved there by the pointer, so that "left where it was" differs from the start
// picture). After each move off the banners, a click on the link starts the stand-in explorer; its log
// line proves the move before it was handled, and only then is the window compared.
TEST_F(HighlightTest, StaysWhereItWasWhenThePointerLeavesTheBanners) {
    struct Case {
        const char* what;
        Point pointer; // window coordinates
    };
    const Case cases[] = {
        {"the background inside the frame", {80, 150}},
        {"the background outside the frame", {8, 300}},
        {"the frame's outline", {Frame.x, 300}},
        {"the band itself, one pixel left of banner 2", {banner(2).x - 1, 300}},
        {"the gap between banners 1 and 2", {400, 250}},
        {"the gap between banners 2 and 3", {400, 400}},
        {"the title label", TitleLabel.center()},
        {"the close picture", ClosePicture.center()},
        {"the link label", LinkLabel.center()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the band around banner 2, whatever a case before it did.
        ASSERT_NO_FATAL_FAILURE(frame(2, banner(2).center()));
        session().input.moveTo(window_.id, c.pointer);
        ASSERT_TRUE(clickAndWaitForItsProgram(LinkLabel.center())) << "the link's click started nothing";
        EXPECT_EQ(windowProblems(settledPicture(), start_, 2), "");
    }
}

// Moves inside the framed banner, from corner to corner and back, change nothing on screen: no drawing
// touches the highlight's area while they are handled (a band that is hidden and shown again, even if it
// ends where it was, is drawn there), and the window shows the same band afterwards. A click on that banner
// after the moves proves them all handled, and settledPicture that all the launcher drew is on screen.
TEST_F(HighlightTest, MovingWithinTheFramedBannerChangesNothingOnScreen) {
    struct Case {
        const char* what;
        int framed;
        bool frameFirst; // banner 1 is framed from the start
    };
    const Case cases[] = {
        {"banner 1, framed at start", 1, false},
        {"banner 3, framed by the pointer", 3, true},
    };
    constexpr int Rounds = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect& b = banner(c.framed);
        if (c.frameFirst) {
            ASSERT_NO_FATAL_FAILURE(frame(c.framed, {b.x + 5, b.y + 5}));
        }
        settledPicture(); // what framing it drew is on screen, and so not reported to the watch below
        DamageWatch watch(session().display(), window_.id);
        const Point inside[] = {
            {b.x, b.y}, {b.right() - 1, b.y}, {b.right() - 1, b.bottom() - 1}, {b.x, b.bottom() - 1},
            b.center(), {b.x + 1, b.y + 2}};
        for (int round = 0; round < Rounds; ++round)
            for (Point p : inside)
                session().input.moveTo(window_.id, p);
        ASSERT_TRUE(clickAndWaitForItsProgram(inside[std::size(inside) - 1]))
            << "the click on banner " << c.framed << " started nothing";
        const Image after = settledPicture();
        const Rect area = highlightAround(c.framed);
        for (const Rect& drawn : watch.drawn())
            EXPECT_FALSE(drawn.intersects(area))
                << "the launcher drew " << drawn << " across the highlight's area " << area;
        EXPECT_EQ(windowProblems(after, start_, c.framed), "");
    }
}

} // namespace
} // namespace korvane::e2e
