// The launcher under long runs of input: thousands of random pointer events, and thousands of highlight
// placements each followed by a paint. It must neither crash nor hang, start nothing but its three
// programs (each exactly as often as a banner was clicked), keep answering the pointer, paint the same
// pictures at the end as at the start, and hold no more GDI objects than it did at start.
//
// GDI objects are counted from inside the launcher's process (bench/gdi_count.c): GetGuiResources is a
// stub under Wine, and running out of handles is no sure sign either: Wine gives a process about 65,000
// GDI handles (a leak of one object per paint would last some 28,000 placements), and with the table
// full the launcher's painting may well go on drawing the right picture.
#include "harness.h"
#include "launcher_view.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace korvane::e2e {
namespace {

// A left press here drags the window: everything but the banners, the link and the close picture (the
// frame and the highlight are shapes, which take no input, so a press on them reaches the window).
bool drags(Point p) {
    return bannerAt(p) == 0 && !LinkLabel.contains(p) && !ClosePicture.contains(p);
}

class RobustnessTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        putBannerPrograms(session().stage);
        // Shorter paths that end at a blank of the real ones: a start that split a path would run these.
        session().stage.put("data/grimfenrider/grim.exe");
        session().stage.put("data/tallowgrey/tallow.exe");
        launcher_ = &session().startLauncher();
        window_ = session().waitForLauncherWindow();
        start_ = session().launcherPicture(window_);
        ASSERT_EQ(framedBanner(start_), 1)
            << "the launcher did not start with the highlight around banner 1; its window is at "
            << window_.geometry;
        ASSERT_EQ(compareAt(start_, {0, 0}, expectedWithBandAround(start_, 1)).count, 0)
            << "the banners do not show their pictures at start";
    }

    // The launcher still runs, with its one window mapped at `geometry`.
    void expectAlive(const Rect& geometry) {
        EXPECT_TRUE(launcher_->running()) << "the launcher's process ended";
        EXPECT_TRUE(windowViewable(session().display(), window_.id)) << "the launcher's window went away";
        EXPECT_EQ(windowGeometry(session().display(), window_.id), geometry);
    }

    // Whether the launcher still runs, or how it ended, for a failure message.
    std::string launcherState() {
        if (launcher_->running()) return "the launcher still runs";
        const auto code = launcher_->waitExit(0ms);
        return "the launcher ended with exit code " + (code ? std::to_string(*code) : std::string("?"));
    }

    Process* launcher_ = nullptr;
    LauncherWindow window_;
    Image start_;
};

// ---------------------------------------------------------------------------------------------------------
// Random pointer events

struct PointerEvent {
    enum class Kind { Move, LeftClick, RightClick, LeftDrag, RightDrag } kind;
    std::vector<Point> path; // window points at the window's place when it starts: press at the first,
                             // moves through the rest, release at the last (one point for moves and clicks)
};

std::ostream& operator<<(std::ostream& out, const PointerEvent& event) {
    static const char* names[] = {"move", "left click", "right click", "left drag", "right drag"};
    out << names[static_cast<int>(event.kind)];
    for (const Point& p : event.path)
        out << " " << p;
    return out;
}

// Draws events whose every point lies in the window, two pixels clear of the link and the close picture,
// and whose drags keep the whole window on the screen wherever they take it.
class EventSource {
public:
    EventSource(unsigned seed, const Rect& screen) : random_(seed), screen_(screen) {}

    PointerEvent next(const Rect& window) {
        using Kind = PointerEvent::Kind;
        static constexpr std::array<std::pair<Kind, int>, 5> Weights{{{Kind::Move, 50},
                                                                      {Kind::LeftClick, 12},
                                                                      {Kind::RightClick, 10},
                                                                      {Kind::LeftDrag, 20},
                                                                      {Kind::RightDrag, 8}}};
        int pick = std::uniform_int_distribution<int>(0, 99)(random_);
        Kind kind = Kind::Move;
        for (const auto& [candidate, weight] : Weights) {
            if (pick < weight) {
                kind = candidate;
                break;
            }
            pick -= weight;
        }
        if (kind != Kind::LeftDrag && kind != Kind::RightDrag) return {kind, {allowedPoint()}};
        for (;;) {
            const Point from = allowedPoint();
            const int dx = std::uniform_int_distribution<int>(-40, 40)(random_);
            const int dy = std::uniform_int_distribution<int>(-40, 40)(random_);
            const int steps = std::uniform_int_distribution<int>(1, 5)(random_);
            if (!screen_.contains({window.x + dx, window.y + dy}) ||
                !screen_.contains({window.right() - 1 + dx, window.bottom() - 1 + dy}))
                continue;
            std::vector<Point> path{from};
            for (int i = 1; i <= steps; ++i)
                path.push_back({from.x + dx * i / steps, from.y + dy * i / steps});
            if (std::all_of(path.begin(), path.end(), [](Point p) { return allowed(p); }))
                return {kind, path};
        }
    }

private:
    static bool allowed(Point p) {
        return Rect{0, 0, LauncherWidth, LauncherHeight}.contains(p) && !LinkLabel.inflated(2).contains(p) &&
               !ClosePicture.inflated(2).contains(p);
    }
    Point allowedPoint() {
        for (;;) {
            const Point p{std::uniform_int_distribution<int>(0, LauncherWidth - 1)(random_),
                          std::uniform_int_distribution<int>(0, LauncherHeight - 1)(random_)};
            if (allowed(p)) return p;
        }
    }

    std::mt19937 random_;
    Rect screen_;
};

TEST_F(RobustnessTest, TwoThousandRandomPointerEventsLeaveItAnsweringAndStartOnlyItsPrograms) {
    constexpr unsigned Seed = 20240611;
    constexpr int Events = 2000;
    SCOPED_TRACE(::testing::Message() << "random seed " << Seed);
    Display* display = session().display();
    Input& input = session().input;
    EventSource source(Seed, {0, 0, session().xvfb.width(), session().xvfb.height()});

    // What the launcher must do, event by event: where its window is, and how often each program was
    // clicked. Which banner the band frames in between is not foretold: pointer moves that wait in the
    // launcher's queue are merged into the next one, as on Windows, so a move over a banner may never reach
    // the launcher when another move follows it quickly.
    Rect geometry = window_.geometry;
    std::array<int, 3> clicks{};
    int windowDrags = 0;
    std::deque<std::string> recent; // the last events, for a failure message

    for (int n = 0; n < Events; ++n) {
        // Where the window really is now: every event lands inside it.
        const Rect at = windowGeometry(display, window_.id);
        ASSERT_EQ(at, geometry) << "before event " << n << "; " << launcherState() << "; the last events:\n"
                                << ::testing::PrintToString(recent);
        const PointerEvent event = source.next(at);
        std::ostringstream text;
        text << n << ": " << event << " at window " << at;
        recent.push_back(text.str());
        if (recent.size() > 12) recent.pop_front();

        auto onScreen = [&](Point p) { return Point{at.x + p.x, at.y + p.y}; };
        const Point first = event.path.front(), last = event.path.back();
        using Kind = PointerEvent::Kind;
        const unsigned button = event.kind == Kind::RightClick || event.kind == Kind::RightDrag ? 3 : 1;
        const bool leftDragOfWindow = button == 1 && drags(first);
        input.moveTo(onScreen(first));
        if (event.kind == Kind::Move) continue;
        // Sent back to back, as a quick hand moves: the window's move loop takes the moves and the release
        // from the launcher's queue in order, however late it starts.
        input.press(button);
        for (std::size_t i = 1; i < event.path.size(); ++i)
            input.moveTo(onScreen(event.path[i]));
        input.release(button);
        if (button == 1 && bannerAt(first) && bannerAt(first) == bannerAt(last))
            ++clicks[bannerAt(first) - 1];
        if (leftDragOfWindow && first != last) {
            geometry = at.offset(last.x - first.x, last.y - first.y);
            ++windowDrags;
            ASSERT_TRUE(
                waitUntil([&] { return windowGeometry(display, window_.id) == geometry; }, ReactionTimeout))
                << "the window did not follow the drag to " << geometry << "; it is at "
                << windowGeometry(display, window_.id) << "; " << launcherState() << "; the last events:\n"
                << ::testing::PrintToString(recent);
        }
    }

    std::cout << Events << " events: " << clicks[0] << ", " << clicks[1] << " and " << clicks[2]
              << " clicks on banners 1, 2 and 3; " << windowDrags << " drags of the window\n";

    // One more click, on banner 1: once every started program has written its line, the launcher has
    // handled every event before it (it handles input in order). Starting the programs (a Wine process
    // each) is the slow part of the events, hence the long deadline.
    input.click(Point{geometry.x + banner(1).center().x, geometry.y + banner(1).center().y});
    ++clicks[0];
    const int expected = clicks[0] + clicks[1] + clicks[2];
    std::vector<LaunchRecord> records = session().waitForRecords(static_cast<std::size_t>(expected), 60s);
    EXPECT_GE(records.size(), static_cast<std::size_t>(expected)) << "fewer programs started than clicked";

    // The launcher still answers: a move over each banner frames exactly that banner. With nothing else
    // waiting, each move is the only one that a placement can meet.
    for (int k : {2, 3, 1}) {
        SCOPED_TRACE(::testing::Message() << "final move over banner " << k);
        const auto moved = std::chrono::steady_clock::now();
        session().input.moveTo(Point{geometry.x + banner(k).center().x, geometry.y + banner(k).center().y});
        const Image picture = waitForFramed(session().display(), window_.id, k);
        EXPECT_EQ(framedBanner(picture), k)
            << "after "
            << std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - moved).count() << " ms; "
            << launcherState();
        if (k == 1) {
            const PictureDifference difference =
                compareAt(picture, {0, 0}, expectedWithBandAround(start_, k));
            EXPECT_EQ(difference.count, 0)
                << "the window's pixels differ from the start picture with the band around banner " << k
                << ":" << difference.firstFew;
        }
    }
    expectAlive(geometry);

    // Only the three programs started, each as often as its banner was clicked: read the log again once
    // the programs have ended, so that a start too many shows too.
    const auto& folder = session().stage.launcherDir();
    std::vector<std::filesystem::path> programs;
    for (std::string_view program : BannerPrograms)
        programs.push_back(folder / program);
    EXPECT_TRUE(session().waitUntilNoneRuns(programs)) << "the started programs still run";
    records = session().stage.records();
    std::map<std::string, int> started;
    for (const LaunchRecord& record : records) {
        const auto known =
            std::find_if(BannerPrograms.begin(), BannerPrograms.end(), [&](std::string_view program) {
                const std::string path = windowsPath(folder / program);
                return record.path == path && record.commandLine == "\"" + path + "\"";
            });
        EXPECT_NE(known, BannerPrograms.end()) << "a start of something else: " << record;
        ++started[record.path];
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(started[windowsPath(folder / BannerPrograms[k])], clicks[k])
            << "starts of " << BannerPrograms[k] << " (clicks on banner " << k + 1 << ")";
    EXPECT_EQ(records.size(), static_cast<std::size_t>(expected));
}

// ---------------------------------------------------------------------------------------------------------
// Many placements, each painted

// A Windows helper program of tools/bench's (built by the win64 preset into <win64>/bench).
std::filesystem::path benchProgram(const std::string& name) {
    const std::filesystem::path program = win64Dir() / "bench" / (name + ".exe");
    if (!std::filesystem::is_regular_file(program))
        throw std::runtime_error(program.string() + " is missing (cmake --build --preset win64)");
    return program;
}

// The GDI handles that the launcher's process has left (bench/gdi_count.c), or nothing when the helper
// failed (its exit code then goes to the test's output).
std::optional<long> freeGdiHandles(Session& session) {
    const std::filesystem::path report = session.stage.root() / "gdi-count.txt";
    std::filesystem::remove(report);
    Process& count = session.wine.start(benchProgram("gdicount"),
                                        {windowsPath(session.stage.launcher()), windowsPath(report)});
    const auto code = count.waitExit(ReactionTimeout);
    std::ifstream in(report);
    long free = 0;
    if (code != 0 || !(in >> free)) {
        std::cout << "gdicount ended with " << (code ? std::to_string(*code) : "nothing (still running)")
                  << " (2 no window, 3 no process, 4 library not loaded, 5 table never filled)\n";
        return std::nullopt;
    }
    return free;
}

// Runs bench/placements.exe against the launcher: `count` WM_MOUSEMOVE messages sent to its window over
// banner `first` and banner `second` by turns, each followed by a paint that it handles at once.
int placeAndPaint(Session& session, long count, int first, int second) {
    const Point a = banner(first).center(), b = banner(second).center();
    Process& placements =
        session.wine.start(benchProgram("placements"),
                           {windowsPath(session.stage.launcher()), std::to_string(count), std::to_string(a.x),
                            std::to_string(a.y), std::to_string(b.x), std::to_string(b.y)});
    return placements.waitExit(45s).value_or(-1);
}

// Every placement is painted (two paints, in fact: one inside Align1's message pump, one after it), and
// the launcher's process must have exactly as many GDI handles left after 11,000 of them as before.
TEST_F(RobustnessTest, PaintsCorrectlyAndLeaksNoGdiHandleOverElevenThousandPaintedPlacements) {
    const auto atStart = freeGdiHandles(session());
    ASSERT_TRUE(atStart) << "could not count the GDI handles of the launcher's process";

    struct Case {
        const char* what;
        long count;
        int first, second; // banners of the even and the odd messages
        int framedAtEnd;   // the banner of the last message, never the one framed before
    };
    const Case cases[] = {
        {"1,001 placements between banners 3 and 2 end at banner 3", 1001, 3, 2, 3},
        {"10,000 placements between banners 1 and 2 end at banner 2", 10000, 1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(placeAndPaint(session(), c.count, c.first, c.second), 0)
            << "the placements did not all run (1 usage, 2 no window, 3 a redraw failed, 4 the window went "
               "away, -1 still running at the deadline); "
            << launcherState();
        const Image picture = waitForFramed(session().display(), window_.id, c.framedAtEnd);
        const PictureDifference difference =
            compareAt(picture, {0, 0}, expectedWithBandAround(start_, c.framedAtEnd));
        EXPECT_EQ(difference.count, 0) << "pixels differ from the start picture with the band around banner "
                                       << c.framedAtEnd << ":" << difference.firstFew;
        const auto left = freeGdiHandles(session());
        ASSERT_TRUE(left) << "could not count the GDI handles of the launcher's process";
        EXPECT_EQ(*left, *atStart) << "free GDI handles of the launcher's process, at start " << *atStart
                                   << ", now " << *left;
    }
    expectAlive(window_.geometry);
}

} // namespace
} // namespace korvane::e2e
