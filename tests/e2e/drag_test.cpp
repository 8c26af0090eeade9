// Moving the launcher's window with the real pointer.
//
// There is no window manager: a left press on the background, the title, the frame's outline or the
// highlight's visible band hands the window to Wine's own move loop, which follows the pointer until the
// release. The tests send one input step at a time and send the next only once the launcher has handled
// it, as seen from outside. Wine starts the move loop only when the launcher has handled the press, and it
// updates the button state when it reads the X events, ahead of the messages it queues: a release sent
// too soon can end the loop before it has seen the moves, and a test that expects no drag would then pass
// for a launcher that drags. Two receipts show that a step has been handled:
// - during a drag, the X window stands where the pointer's movement so far has taken it;
// - otherwise, the highlight frames the banner that the pointer was moved onto. Pointer input is handled in
//   order, so everything sent before has been handled too; and a move loop still running would have
//   swallowed the hover and moved the window instead.
#include "harness.h"
#include "launcher_view.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace korvane::e2e {
namespace {

class PointerTest : public LauncherTest {
protected:
    Rect geometry() { return windowGeometry(session().display(), window_.id); }

    // Waits until the highlight frames banner `index` in the window's picture where the window is now.
    bool waitUntilFramed(int index) {
        return framedBanner(waitForFramed(session().display(), window_.id, index)) == index;
    }

    // The banner that the highlight frames, once it frames one (0 when it never does).
    int framedNow() {
        int framed = 0;
        waitUntil([&] { return (framed = framedBanner(screenshotOf(session().display(), window_.id))) != 0; },
                  ReactionTimeout);
        return framed;
    }

    // Moves the pointer onto banner `index` and waits until the highlight frames it: the receipt for
    // every press, move and release sent before.
    ::testing::AssertionResult hoverUntilFramed(int index) {
        session().input.moveTo(window_.id, banner(index).center());
        if (waitUntilFramed(index)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the highlight never framed banner " << index
               << " under the pointer: the launcher did not handle the input sent before, or a move loop "
                  "took the hover";
    }

    // The same, onto a banner that the highlight does not frame now.
    ::testing::AssertionResult hoverAnotherBanner() {
        const int framed = framedNow();
        if (framed == 0) return ::testing::AssertionFailure() << "the highlight frames no banner";
        return hoverUntilFramed(framed % 3 + 1);
    }

    LauncherWindow window_;
};

// A launcher started from Linux, its first paint settled, the highlight around banner 1.
class DragTest : public PointerTest {
protected:
    void SetUp() override {
        PointerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        launcher_ = &session().startLauncher();
        window_ = session().waitForLauncherWindow();
        start_ = session().launcherPicture(window_);
    }

    Process* launcher_ = nullptr;
    Image start_;
};

// Where the title's text is, in the start picture: its white ink in Label1's box.
struct TitleInk {
    Rect bounds;
    Point letter; // a white pixel of a glyph
};

TitleInk titleInk(const Image& picture) {
    TitleInk ink;
    ink.bounds = inkBounds(picture, TitleLabel);
    if (ink.bounds.width == 0) return ink;
    // A white pixel with white neighbours, in the middle row of the ink: well inside a stroke.
    const int y = ink.bounds.center().y;
    for (int x = ink.bounds.x + 1; x < ink.bounds.right() - 1; ++x)
        if (nearWhite(picture.at(x - 1, y)) && nearWhite(picture.at(x, y)) &&
            nearWhite(picture.at(x + 1, y))) {
            ink.letter = {x, y};
            break;
        }
    return ink;
}

// Whether the X server holds a modifier down right now (the state that a pointer press carries).
bool modifierDown(Display* display, unsigned long keysym) {
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return (mask & (keysym == XK_Control_L ? ControlMask : ShiftMask)) != 0;
}

// Every surface that drags, pressed with the left button and moved: the window follows each step of the
// pointer by exactly its movement, stays there once the release has been handled, and after the whole
// table (which brings it back) looks exactly as it did at start.
TEST_F(DragTest, MovesByExactlyThePointersMovementFromEveryDragSurface) {
    ASSERT_EQ(start_.width(), LauncherWidth);
    ASSERT_EQ(start_.height(), LauncherHeight);
    ASSERT_EQ(framedBanner(start_), 1);
    const TitleInk ink = titleInk(start_);
    ASSERT_GT(ink.bounds.width, 0) << "no white text in the title box";
    ASSERT_LT(ink.bounds.right() + 20, TitleLabel.right()) << "no room right of the title's text";
    ASSERT_NE(ink.letter, Point{}) << "no stroke found in the title's text " << ink.bounds;
    const Point rightOfTitle{(ink.bounds.right() + TitleLabel.right()) / 2, TitleLabel.center().y};

    enum class Looks { Black, Grey, Blue, White };
    struct Case {
        const char* what;
        Point press; // window coordinates
        Point by;    // the pointer's movement
        Looks looks; // what the start picture shows at the press point (checks the table itself)
        unsigned long modifier = 0; // held from before the press until after the release
    };
    // The movements add up to nothing: the window ends where it started.
    const Case cases[] = {
        {"background right of the title", {550, 40}, {60, 40}, Looks::Black},
        {"background inside the frame, left of banner 3", {30, 450}, {-60, -40}, Looks::Black},
        {"background below the frame, left of the link", {60, 600}, {-45, 25}, Looks::Black},
        {"title label, right of its text", rightOfTitle, {45, -25}, Looks::Black},
        {"title label, on a letter", ink.letter, {30, -50}, Looks::White},
        {"frame outline, left edge", {16, 300}, {-30, 50}, Looks::Grey},
        {"frame outline, bottom edge", {400, 528}, {80, 10}, Looks::Grey},
        {"highlight band left of banner 1", {155, 160}, {-80, -10}, Looks::Blue},
        {"highlight band above banner 1", {400, 90}, {1, 1}, Looks::Blue},
        {"background with Shift held", {550, 40}, {-1, -1}, Looks::Black, XK_Shift_L},
        {"title letter with Ctrl held", ink.letter, {70, 33}, Looks::White, XK_Control_L},
        {"highlight band with Shift held", {155, 160}, {-70, -33}, Looks::Blue, XK_Shift_L},
    };
    const Rect start = geometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool failedBefore = HasFailure();
        const Rgb at = start_.at(c.press);
        switch (c.looks) {
        case Looks::Black:
            ASSERT_EQ(at, Black) << "the press point is not on the background";
            break;
        case Looks::Grey:
            ASSERT_EQ(at, FrameGrey) << "the press point is not on the frame's outline";
            break;
        case Looks::Blue:
            ASSERT_EQ(at, SteelBlue) << "the press point is not on the highlight's band";
            break;
        case Looks::White:
            ASSERT_TRUE(nearWhite(at)) << "the press point is not on a letter: " << at;
            break;
        }

        const Rect before = geometry();
        const Point from{before.x + c.press.x, before.y + c.press.y};
        if (c.modifier) session().input.keyDown(c.modifier);
        session().input.moveTo(from);
        session().input.press();
        if (c.modifier) {
            EXPECT_TRUE(modifierDown(session().display(), c.modifier)) << "the key is not held";
        }
        for (int step = 1; step <= 10; ++step) {
            const Point moved{c.by.x * step / 10, c.by.y * step / 10};
            session().input.moveTo({from.x + moved.x, from.y + moved.y});
            const Rect expected = before.offset(moved.x, moved.y);
            if (!waitUntil([&] { return geometry() == expected; }, ReactionTimeout)) {
                ADD_FAILURE() << "step " << step << " of 10: the window stands at " << geometry()
                              << ", not at " << expected << " where the pointer took it";
                break;
            }
        }
        session().input.release();
        if (c.modifier) session().input.keyUp(c.modifier);

        ASSERT_TRUE(hoverUntilFramed(2));
        EXPECT_EQ(geometry(), before.offset(c.by.x, c.by.y))
            << "not where the pointer left it: the window moved after the release";
        // Back on banner 1, where the band rows expect the highlight and the final picture has it.
        ASSERT_TRUE(hoverUntilFramed(1));
        if (HasFailure() && !failedBefore)
            session().saveScreen(std::string("drag-failure-") + c.what + ".png");
    }

    const Rect end = geometry();
    EXPECT_EQ(end, start) << "the movements add up to nothing";
    Image after;
    waitUntil([&] { return (after = screenshot(session().display(), end)) == start_; }, ReactionTimeout);
    const PictureDifference difference = compareAt(after, {0, 0}, start_);
    EXPECT_EQ(difference.count, 0) << "the moved window looks different:" << difference.firstFew;
    EXPECT_TRUE(launcher_->running());
}

// A press and release on a drag surface, with no move in between, leaves the window where it is, and no
// move loop outlives the release: a hover afterwards reaches the launcher and does not move the window.
TEST_F(DragTest, PressAndReleaseWithoutMoveLeavesTheWindowInPlace) {
    const TitleInk ink = titleInk(start_);
    ASSERT_NE(ink.letter, Point{}) << "no stroke found in the title's text";
    const struct {
        const char* what;
        Point at;
    } cases[] = {
        {"background", {550, 40}},
        {"title letter", ink.letter},
        {"frame outline", {16, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect before = geometry();
        session().input.click(window_.id, c.at);
        ASSERT_TRUE(hoverAnotherBanner());
        EXPECT_EQ(geometry(), before);
    }
    EXPECT_TRUE(launcher_->running());
}

// Presses that must not drag: the right and middle buttons anywhere, and the left button on the elements
// that take the press for themselves (banners, link, close picture). With the button still held, the
// pointer goes onto a banner that neither is pressed nor framed, and only once the highlight frames it
// (so the press was handled and no move loop took the pointer) is the button released there: a release on
// another element than the pressed one is no click. The launcher is started with a windir of the test's
// own and recorders at every program's place, so that a wrong click would show in the log.
class DragRefusalTest : public PointerTest {
protected:
    void SetUp() override {
        PointerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Stage& stage = session().stage;
        programs_ = putBannerPrograms(stage);
        programs_.push_back(stage.put(stage.root() / "windows" / "explorer.exe"));
        starter_ = &session().startLauncherWithWindir(windowsPath(stage.root() / "windows"));
        window_ = session().waitForLauncherWindow();
    }

    // Nothing was started: no line in the log, and no recorder running that has yet to write one.
    ::testing::AssertionResult nothingStarted() {
        std::ostringstream found;
        for (const LaunchRecord& record : session().stage.records())
            found << " started " << record;
        for (const auto& program : programs_)
            if (!processesRunning(program).empty()) found << " running " << program;
        if (found.str().empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << found.str();
    }

    Process* starter_ = nullptr;
    std::vector<std::filesystem::path> programs_;
};

TEST_F(DragRefusalTest, RightOrMiddlePressesAndPressesOnBannersLinkOrClosePictureMoveNothing) {
    struct Case {
        const char* what;
        Point at; // window coordinates
        unsigned button;
    };
    const Case cases[] = {
        {"right button on the background", {550, 40}, 3},
        {"right button on the title", {60, 40}, 3},
        {"middle button on the background", {30, 450}, 2},
        {"left button on banner 1", {600, 160}, 1},
        {"left button on banner 2", banner(2).center(), 1},
        {"left button on banner 3", banner(3).center(), 1},
        {"left button on the link", LinkLabel.center(), 1},
        {"left button on the close picture", ClosePicture.center(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect before = geometry();
        // The press point frames the banner there, if any: the hover goes to a third one.
        const int framed = framedNow();
        const int pressed = bannerAt(c.at);
        int hover = 1;
        while (hover == framed || hover == pressed)
            ++hover;

        const Point hoverAt = banner(hover).center();
        session().input.moveTo({before.x + c.at.x, before.y + c.at.y});
        // The highlight's move pumps messages: a press that came meanwhile would be handled inside it, and
        // the highlight would end around the pressed banner whatever the pointer did next.
        if (pressed) {
            ASSERT_TRUE(waitUntilFramed(pressed)) << "the pointer on banner " << pressed;
        }
        session().input.press(c.button);
        session().input.moveTo({before.x + hoverAt.x, before.y + hoverAt.y});
        EXPECT_TRUE(waitUntilFramed(hover))
            << "with the button held, the highlight never followed the pointer onto banner " << hover
            << ": the press took the pointer";
        session().input.release(c.button);
        ASSERT_TRUE(hoverAnotherBanner());

        EXPECT_EQ(geometry(), before) << "the window moved";
        EXPECT_TRUE(windowViewable(session().display(), window_.id)) << "the window is gone";
        EXPECT_TRUE(starter_->running()) << "the launcher ended";
        EXPECT_TRUE(nothingStarted()) << "a press released elsewhere was taken for a click";
    }
}

} // namespace
} // namespace korvane::e2e
