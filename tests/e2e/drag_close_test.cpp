// Moving the launcher's window with the real pointer, and closing it with the real keyboard.
//
// There is no window manager: a left press on the background, the title, the frame's outline or the
// highlight's visible band hands the window to Wine's own move loop, which follows the pointer until the
// release. The tests read the X window's geometry before and after, and its pixels. Pointer input is
// handled in order, so when the highlight follows a later hover onto another banner, everything sent
// before it has been handled: only then do the tests check that something did NOT happen.
#include "harness.h"
#include "launcher_view.h"

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace korvane::e2e {
namespace {

class PointerTest : public LauncherTest {
protected:
    // The window's picture where the window is now.
    Image picture() {
        return screenshot(session().display(), windowGeometry(session().display(), window_.id));
    }

    // Moves the pointer onto banner `index` and waits until the highlight frames it. Pointer input is
    // handled in order: once it frames that banner, every press, move and release sent before has been
    // handled (a move loop still running would have swallowed the hover).
    ::testing::AssertionResult hoverUntilFramed(int index) {
        session().input.moveTo(window_.id, banner(index).center());
        if (waitUntil([&] { return framedBanner(picture()) == index; }, ReactionTimeout))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the highlight never framed banner " << index
               << " under the pointer: the launcher did not handle the input sent before";
    }

    // The same, onto a banner that the highlight does not frame now.
    ::testing::AssertionResult hoverAnotherBanner() {
        int framed = 0;
        if (!waitUntil([&] { return (framed = framedBanner(picture())) != 0; }, ReactionTimeout))
            return ::testing::AssertionFailure() << "the highlight frames no banner";
        return hoverUntilFramed(framed % 3 + 1);
    }

    LauncherWindow window_;
};

// A launcher started from Linux, its first paint settled, the highlight around banner 1.
class StartedLauncherTest : public PointerTest {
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

class DragTest : public StartedLauncherTest {};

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

// Every surface that drags, pressed with the left button and moved: the window follows the pointer by
// exactly its movement, is there once the release has been handled, and looks exactly as before.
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

        const Rect before = windowGeometry(session().display(), window_.id);
        const Point from{before.x + c.press.x, before.y + c.press.y};
        if (c.modifier) session().input.keyDown(c.modifier);
        session().input.moveTo(from);
        session().input.press();
        if (c.modifier) {
            EXPECT_TRUE(modifierDown(session().display(), c.modifier)) << "the key is not held";
        }
        for (int step = 1; step <= 10; ++step)
            session().input.moveTo({from.x + c.by.x * step / 10, from.y + c.by.y * step / 10});
        session().input.release();
        if (c.modifier) session().input.keyUp(c.modifier);

        // Once the highlight follows a hover, the release has been handled and the move loop is over: the
        // window must be where the pointer took it (Wine moved it before it painted the hover).
        ASSERT_TRUE(hoverUntilFramed(2));
        const Rect expected = before.offset(c.by.x, c.by.y);
        EXPECT_EQ(windowGeometry(session().display(), window_.id), expected)
            << "not moved by the pointer's movement from " << before;
        // Back on banner 1 it looks exactly as at start, at its new place.
        ASSERT_TRUE(hoverUntilFramed(1));
        const Rect now = windowGeometry(session().display(), window_.id);
        Image after;
        waitUntil([&] { return (after = screenshot(session().display(), now)) == start_; }, ReactionTimeout);
        const PictureDifference difference = compareAt(after, {0, 0}, start_);
        EXPECT_EQ(difference.count, 0) << "the moved window looks different:" << difference.firstFew;
        if (HasFailure() && !failedBefore)
            session().saveScreen(std::string("drag-failure-") + c.what + ".png");
    }
    EXPECT_TRUE(launcher_->running());
}

// A press and release on a drag surface, with no move in between, leaves the window where it is.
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
        const Rect before = windowGeometry(session().display(), window_.id);
        session().input.click(window_.id, c.at);
        ASSERT_TRUE(hoverAnotherBanner());
        EXPECT_EQ(windowGeometry(session().display(), window_.id), before);
    }
    EXPECT_TRUE(launcher_->running());
}

// Presses that must not drag: the right and middle buttons anywhere, and the left button on the elements
// that take the press for themselves (banners, link, close picture). Each press moves the pointer and is
// released away from the pressed element, so that no click follows. The launcher is started with a windir
// of the test's own and recorders at every program's place, so that a wrong click would show in the log.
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
        Point from; // window coordinates
        Point to;   // where the pointer is released, away from what was pressed
        unsigned button;
    };
    const Case cases[] = {
        {"right button on the background", {550, 40}, {610, 80}, 3},
        {"right button on the title", {60, 40}, {120, 60}, 3},
        {"middle button on the background", {30, 450}, {90, 410}, 2},
        {"left button on banner 1", {600, 160}, {728, 160}, 1},
        {"left button on banner 2", banner(2).center(), {25, 324}, 1},
        {"left button on banner 3", banner(3).center(), {463, 515}, 1},
        {"left button on the link", LinkLabel.center(), {60, 608}, 1},
        {"left button on the close picture", ClosePicture.center(), {600, 31}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect before = windowGeometry(session().display(), window_.id);
        session().input.drag(window_.id, c.from, c.to, 10, c.button);
        ASSERT_TRUE(hoverAnotherBanner());
        EXPECT_EQ(windowGeometry(session().display(), window_.id), before) << "the window moved";
        EXPECT_TRUE(windowViewable(session().display(), window_.id)) << "the window is gone";
        EXPECT_TRUE(starter_->running()) << "the launcher ended";
        EXPECT_TRUE(nothingStarted()) << "a press released elsewhere was taken for a click";
    }
}

// Alt+F4 on the launcher's window (activated first: keys reach only the foreground window) makes the
// system send it WM_CLOSE, which ends the launcher as its close picture does.
class CloseByKeyTest : public StartedLauncherTest {};

TEST_F(CloseByKeyTest, AltF4EndsTheLauncherWithExitCodeZero) {
    ASSERT_TRUE(session().input.activate(window_.id)) << "the launcher's window never got the focus";
    session().input.key(XK_F4, {XK_Alt_L});
    EXPECT_EQ(launcher_->waitExit(ReactionTimeout), std::optional<int>(0));
    EXPECT_TRUE(
        waitForNoWindow(session().display(), {.name = LauncherCaption, .pid = window_.pid}, ReactionTimeout));
}

} // namespace
} // namespace korvane::e2e
