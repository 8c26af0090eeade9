// The launcher's window as a user sees it right after start: one frameless window of the layout's size,
// the pictures pixel for pixel at their places, the frame and the highlight exactly where the layout puts
// them, white text in the two label boxes, black everywhere else, and the same picture after a repaint.
#include "harness.h"
#include "launcher_view.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

namespace korvane::e2e {
namespace {

bool isBlack(Rgb p) {
    return p == Black;
}

bool inFrameLine(Point p) {
    return Frame.contains(p) && !Rect{Frame.x + FrameLine, Frame.y + FrameLine, Frame.width - 2 * FrameLine,
                                      Frame.height - 2 * FrameLine}
                                     .contains(p);
}

// Counts the pixels of `picture` for which `where` holds and `expected` does not, naming the first few.
struct RegionCheck {
    int checked = 0;
    int wrong = 0;
    std::string firstWrong;
};

template <typename Where, typename Expected>
RegionCheck checkRegion(const Image& picture, Where where, Expected expected) {
    RegionCheck check;
    std::ostringstream few;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (!where(Point{x, y})) continue;
            ++check.checked;
            if (expected(picture.at(x, y))) continue;
            if (++check.wrong <= 5) few << " " << Point{x, y} << "=" << picture.at(x, y);
        }
    check.firstWrong = few.str();
    return check;
}

// One launcher per test, started untouched (pointer parked away), its first paint settled.
class LauncherWindowTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        launcher_ = &session().startLauncher();
        window_ = session().waitForLauncherWindow();
        picture_ = session().launcherPicture(window_);
    }

    Process* launcher_ = nullptr;
    LauncherWindow window_;
    Image picture_;
};

TEST_F(LauncherWindowTest, MapsAsOneFramelessWindowOfTheLayoutSizeWithItsCaption) {
    const WindowInfo info = windowInfo(session().display(), window_.id);
    EXPECT_EQ(info.name, "Korvane");
    EXPECT_EQ(info.instance, "korvane.exe");
    EXPECT_EQ(info.geometry.width, LauncherWidth);
    EXPECT_EQ(info.geometry.height, LauncherHeight);
    // The X window is the whole Windows window: nothing reparents it into a frame, and Wine asks for no
    // decorations (it does when the window has a caption or a border).
    EXPECT_TRUE(info.childOfRoot);
    EXPECT_EQ(info.motifDecorations.value_or(0), 0u);
    // It belongs to the process that was started, and that process runs on.
    EXPECT_EQ(info.pid, launcher_->pid());
    EXPECT_TRUE(launcher_->running());
    // All of it lies on the screen, where a user can see it (and the pixel tests read it whole).
    EXPECT_GE(info.geometry.x, 0);
    EXPECT_GE(info.geometry.y, 0);
    EXPECT_LE(info.geometry.right(), session().xvfb.width());
    EXPECT_LE(info.geometry.bottom(), session().xvfb.height());
    // Exactly one main window of the launcher is shown.
    EXPECT_EQ(
        findWindows(session().display(), {.name = LauncherCaption, .wmClass = "korvane.exe", .owned = false})
            .size(),
        1u);
}

TEST_F(LauncherWindowTest, ShowsEachPicturePixelForPixelAtItsPlaceAndNaturalSize) {
    struct Case {
        const char* file;
        Rect place;
    };
    const Case cases[] = {
        {"banner1.bmp", banner(1)},
        {"banner2.bmp", banner(2)},
        {"banner3.bmp", banner(3)},
        {"close.bmp", ClosePicture},
    };
    ASSERT_EQ(picture_.width(), LauncherWidth);
    ASSERT_EQ(picture_.height(), LauncherHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = assetsDir() / c.file;
        ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing";
        const Image expected = readBmp(file);
        EXPECT_EQ(expected.width(), c.place.width);
        EXPECT_EQ(expected.height(), c.place.height);
        const PictureDifference difference = compareAt(picture_, {c.place.x, c.place.y}, expected);
        EXPECT_EQ(difference.count, 0) << "pixels differ:" << difference.firstFew;
    }
}

TEST_F(LauncherWindowTest, PaintsBackgroundFrameAndHighlightExactlyWhereTheLayoutPutsThem) {
    const Rect highlight = highlightAround(1);
    const Rect elements[] = {banner(3), banner(2), banner(1), LinkLabel, ClosePicture, TitleLabel, highlight};
    auto onBackground = [&](Point p) {
        if (inFrameLine(p)) return false;
        return std::none_of(std::begin(elements), std::end(elements),
                            [&](const Rect& r) { return r.contains(p); });
    };
    struct Case {
        const char* what;
        std::function<bool(Point)> where;
        std::function<bool(Rgb)> expected;
    };
    const Case cases[] = {
        {"the frame's 2-px outline is dark grey", inFrameLine, [](Rgb p) { return p == FrameGrey; }},
        {"the highlight is steel blue in the 8-px ring around banner 1",
         [&](Point p) { return highlight.contains(p) && !banner(1).contains(p); },
         [](Rgb p) { return p == SteelBlue; }},
        {"the background (inside the frame too) is black", onBackground, isBlack},
        {"steel blue appears nowhere but in the highlight", [&](Point p) { return !highlight.contains(p); },
         [](Rgb p) { return p != SteelBlue; }},
    };
    ASSERT_EQ(picture_.width(), LauncherWidth);
    ASSERT_EQ(picture_.height(), LauncherHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RegionCheck check = checkRegion(picture_, c.where, c.expected);
        EXPECT_GT(check.checked, 0);
        EXPECT_EQ(check.wrong, 0) << check.wrong << " of " << check.checked
                                  << " pixels wrong:" << check.firstWrong;
    }
}

TEST_F(LauncherWindowTest, WritesWhiteTextInsideBothLabelBoxesAlignedAsTheLayoutSays) {
    ASSERT_EQ(picture_.width(), LauncherWidth);
    ASSERT_EQ(picture_.height(), LauncherHeight);

    // The title is left-aligned: its ink starts at the box's left edge (the glyph's own bearing aside).
    const Rect title = inkBounds(picture_, TitleLabel);
    SCOPED_TRACE(::testing::Message()
                 << "title ink " << title << ", link ink " << inkBounds(picture_, LinkLabel));
    ASSERT_GT(title.width, 0) << "no white text in the title box";
    EXPECT_LE(title.x - TitleLabel.x, 6);
    EXPECT_GT(title.width, TitleLabel.width / 4) << "the title is far narrower than \"// korvane\" in 32 px";

    // The link is centred and underlined: a row of white runs under (almost) the whole text.
    const Rect link = inkBounds(picture_, LinkLabel);
    ASSERT_GT(link.width, 0) << "no white text in the link box";
    const int leftMargin = link.x - LinkLabel.x;
    const int rightMargin = LinkLabel.right() - link.right();
    EXPECT_LE(std::abs(leftMargin - rightMargin), 6) << "margins " << leftMargin << " and " << rightMargin;
    EXPECT_GT(link.width, LinkLabel.width / 3) << "the link is far narrower than its address in 35 px";
    int longestRun = 0;
    for (int y = link.y; y < link.bottom(); ++y) {
        int run = 0;
        for (int x = link.x; x < link.right(); ++x) {
            run = nearWhite(picture_.at(x, y)) ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
    }
    EXPECT_GE(longestRun, link.width * 8 / 10) << "no underline under the link";
}

// Under Wine a window that another X window covered is restored from Wine's copy of its pixels, without a
// paint of the launcher's; the repaint fixture makes the launcher paint (part of) its window the way
// Windows asks a window that another one uncovered. The window must look exactly as before: a paint that
// skips an element that the dirty rectangle cuts through, or sets the dirty rectangle to the background,
// shows here.
TEST_F(LauncherWindowTest, LooksExactlyAsBeforeAfterBeingAskedToRepaint) {
    struct Case {
        const char* what;
        std::optional<Rect> area; // window coordinates; nothing: the whole window
    };
    const Case cases[] = {
        {"the whole window", std::nullopt},
        {"across banner 1, the highlight, the frame and the title", Rect{100, 30, 300, 200}},
        {"through the link's text", Rect{300, 590, 150, 40}},
        {"one column through the title, frame, banners and link", Rect{377, 0, 1, LauncherHeight}},
        {"the right part, the close picture and the frame's edge", Rect{600, 0, 154, 300}},
    };
    const Image before = picture_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(session().repaintLauncher(c.area), 0) << "the repaint fixture found no window to repaint";
        // The fixture returns once the launcher has painted; settledPicture waits until that is on screen.
        const PictureDifference difference = compareAt(session().settledPicture(window_), {0, 0}, before);
        EXPECT_EQ(difference.count, 0) << "pixels differ afterwards:" << difference.firstFew;
    }
    EXPECT_TRUE(launcher_->running());
}

} // namespace
} // namespace korvane::e2e
