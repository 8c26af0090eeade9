// Clicking a banner starts its program, as the started program itself reports it (the recorder fixture's
// log): its own path is the full path under the launcher's folder, its command line that path in double
// quotes and nothing else, its start-up info asks for show state 1. The launcher's folder holds a blank
// and a letter outside the ANSI code page, and a recorder waits at every shorter path that ends at a blank
// of a program's full path (with ".exe" put on), where a start by command line alone would land: none of
// them may ever start. The launcher stays open after a click and the highlight stays where it was; when a
// program is missing it shows its error, starts nothing, and ends once the error is dismissed. From the
// root folder of a drive, the program's path joins the root's own backslash with its first one.
#include "harness.h"
#include "launcher_view.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr unsigned ShowNormal = 1;

// The shorter paths that a start by command line would try for `program`: each part of its full path that
// ends right before a blank, with ".exe" put on ("<stage>/Korvane.exe", ".../grim fen.exe", ...).
std::vector<fs::path> shorterPathsEndingAtABlank(const fs::path& program) {
    const std::string full = program.string();
    std::vector<fs::path> traps;
    for (std::size_t blank = full.find(' '); blank != std::string::npos; blank = full.find(' ', blank + 1))
        traps.emplace_back(full.substr(0, blank) + ".exe");
    return traps;
}

// One launcher per test, staged with a recorder at each banner's program and at every trap path.
class LaunchTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        programs_ = putBannerPrograms(session().stage);
        for (const fs::path& program : programs_)
            for (const fs::path& trap : shorterPathsEndingAtABlank(program))
                if (std::find(traps_.begin(), traps_.end(), trap) == traps_.end()) traps_.push_back(trap);
        for (const fs::path& trap : traps_)
            session().stage.put(trap);
        launcher_ = &start();
        window_ = session().waitForLauncherWindow();
    }

    // Starts the staged launcher; by default from Linux, by its Unix path.
    virtual Process& start() { return session().startLauncher(); }

    // The line that a start of banner k's program by its full path leaves in the log.
    LaunchRecord expectedRecord(int k) const {
        const std::string path = windowsPath(programs_[k - 1]);
        return {path, "\"" + path + "\"", StartfUseShowWindow, ShowNormal};
    }

    // Waits until no staged program (banner program or trap) runs any more: every process the launcher
    // started has written its line by then, so the log is complete.
    bool waitUntilNoStagedProgramRuns() {
        std::vector<fs::path> staged = programs_;
        staged.insert(staged.end(), traps_.begin(), traps_.end());
        return session().waitUntilNoneRuns(staged);
    }

    // Clicks `at` (window coordinates) and waits until the log holds a line more than `linesBefore` and no
    // staged program runs any more; returns the whole log then.
    std::vector<LaunchRecord> clickAndWaitForTheStart(Point at, std::size_t linesBefore) {
        session().input.click(window_.id, at);
        EXPECT_GT(session().waitForRecords(linesBefore + 1).size(), linesBefore)
            << "the click started nothing";
        EXPECT_TRUE(waitUntilNoStagedProgramRuns()) << "the started program never ended";
        return session().stage.records();
    }

    bool launcherWindowShown() {
        return !findWindows(
                    session().display(),
                    {.name = LauncherCaption, .pid = window_.pid, .wmClass = "korvane.exe", .owned = false})
                    .empty();
    }

    std::vector<fs::path> programs_; // banner 1, 2, 3
    std::vector<fs::path> traps_;
    Process* launcher_ = nullptr;
    LauncherWindow window_;
};

void expectSameRecord(const LaunchRecord& actual, const LaunchRecord& expected) {
    EXPECT_EQ(actual.path, expected.path);
    EXPECT_EQ(actual.commandLine, expected.commandLine);
    EXPECT_EQ(actual.flags & StartfUseShowWindow, StartfUseShowWindow) << "flags " << actual.flags;
    EXPECT_EQ(actual.showWindow, expected.showWindow);
}

// For each banner in turn: the pointer frames it, a click there starts exactly its program, and then the
// window is still there, its process runs, and the band is still around the banner under the pointer.
TEST_F(LaunchTest, ClickOnEachBannerStartsExactlyItsProgramAndTheLauncherStaysAsItWas) {
    const fs::path& root = session().stage.root();
    const fs::path& folder = session().stage.launcherDir();
    const std::vector<fs::path> expectedTraps{
        root / "Korvane.exe", root / "Korvane spiel.exe", folder / "data/grimfenrider/grim.exe",
        folder / "data/grimfenrider/grim fen.exe", folder / "data/tallowgrey/tallow.exe"};
    for (const fs::path& trap : expectedTraps)
        EXPECT_TRUE(std::find(traps_.begin(), traps_.end(), trap) != traps_.end()) << trap << " is no trap";
    const struct Case {
        const char* what;
        int banner;
        Point at; // window coordinates
    } cases[] = {
        {"banner 2, near its top-left corner", 2, {45, 270}},
        {"banner 3, in its middle", 3, banner(3).center()},
        {"banner 1, near its bottom-right corner", 1, {705, 230}},
    };
    std::size_t clicks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session().input.moveTo(window_.id, c.at);
        ASSERT_EQ(bandAroundProblems(waitForFramed(session().display(), window_.id, c.banner), c.banner), "")
            << "the pointer on the banner did not frame it";

        const auto records = clickAndWaitForTheStart(c.at, clicks);
        ASSERT_EQ(records.size(), ++clicks)
            << "the click started more than its program: " << ::testing::PrintToString(records);
        expectSameRecord(records.back(), expectedRecord(c.banner));

        EXPECT_TRUE(launcher_->running()) << "the launcher ended after the click";
        EXPECT_TRUE(launcherWindowShown()) << "the launcher's window went after the click";
        EXPECT_EQ(bandAroundProblems(session().settledPicture(window_), c.banner), "")
            << "the click moved the band";
    }
}

// A quick double click on banner 2 (two presses of their own, the window class takes no double clicks),
// then one click each on banners 3 and 1: one process per click, each of its banner, and nothing else.
TEST_F(LaunchTest, EveryClickStartsOneProcessOfItsBannerAndNoShorterPathEverStarts) {
    const int clicks[] = {2, 2, 3, 1};
    for (int k : clicks)
        session().input.click(window_.id, banner(k).center());
    const auto first = session().waitForRecords(std::size(clicks));
    ASSERT_GE(first.size(), std::size(clicks)) << "fewer programs started than clicks were made";
    ASSERT_TRUE(waitUntilNoStagedProgramRuns()) << "the started programs never ended";

    // Programs started at nearly the same moment may write their lines in either order.
    auto byPath = [](const LaunchRecord& a, const LaunchRecord& b) { return a.path < b.path; };
    std::vector<LaunchRecord> expected;
    for (int k : clicks)
        expected.push_back(expectedRecord(k));
    std::vector<LaunchRecord> actual = session().stage.records();
    std::sort(expected.begin(), expected.end(), byPath);
    std::sort(actual.begin(), actual.end(), byPath);
    ASSERT_EQ(actual.size(), expected.size()) << "the log holds other lines too";
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(actual[i]);
        expectSameRecord(actual[i], expected[i]);
    }
    std::set<std::string> trapPaths;
    for (const fs::path& trap : traps_)
        trapPaths.insert(windowsPath(trap));
    for (const LaunchRecord& record : actual)
        EXPECT_EQ(trapPaths.count(record.path), 0u) << "a shorter path started: " << record.path;
    EXPECT_TRUE(launcher_->running());
    EXPECT_TRUE(launcherWindowShown());
}

// Without tallow grey.exe, a click on banner 3 shows the error owned by the launcher's window and starts
// nothing (no trap either); the launcher waits for the user, and ends with exit code 1 once OK is clicked.
TEST_F(LaunchTest, MissingProgramShowsTheErrorStartsNothingAndEndsTheLauncherWhenDismissed) {
    session().stage.remove(TallowGreyPath);
    session().input.click(window_.id, banner(3).center());

    // The box: caption "Korvane", owned by the launcher's window (WM_TRANSIENT_FOR), of its process.
    const auto box = session().waitForMessageBox(window_);
    ASSERT_TRUE(box) << "no error message owned by the launcher's window appeared";
    EXPECT_EQ(windowInfo(session().display(), *box).pid, window_.pid);
    // The box came after the start failed: whatever that click started has been created by now.
    ASSERT_TRUE(waitUntilNoStagedProgramRuns());
    const auto started = session().stage.records();
    EXPECT_TRUE(started.empty()) << "something started: " << started.front();
    ASSERT_TRUE(launcher_->running()) << "the launcher ended before the error was dismissed";

    session().pressMessageBoxOk(*box);
    EXPECT_EQ(launcher_->waitExit(ReactionTimeout), 1);
    EXPECT_TRUE(waitForNoWindow(session().display(),
                                {.name = LauncherCaption, .pid = window_.pid, .wmClass = "korvane.exe"},
                                ReactionTimeout))
        << "a window of the launcher is still shown";
    EXPECT_TRUE(session().stage.records().empty());
}

// The launcher started as K:\korvane.exe, its folder the root of drive K:. The root keeps its backslash
// ("K:\"), and the program's path, which begins with one, is joined to it as it is.
class DriveRootLaunchTest : public LaunchTest {
protected:
    Process& start() override { return session().startLauncherFromDrive('k'); }
};

TEST_F(DriveRootLaunchTest, ClickStartsTheProgramByTheRootAndItsPathJoinedWithTwoBackslashes) {
    std::size_t clicks = 0;
    for (int k : {1, 2, 3}) {
        std::string inFolder(BannerPrograms[k - 1]);
        std::replace(inFolder.begin(), inFolder.end(), '/', '\\');
        SCOPED_TRACE(inFolder);
        const auto records = clickAndWaitForTheStart(banner(k).center(), clicks);
        ASSERT_EQ(records.size(), ++clicks)
            << "the click started more than its program: " << ::testing::PrintToString(records);
        // The system reports the program's own path with one backslash after the drive; the command line
        // holds the path as the launcher joined it.
        expectSameRecord(records.back(),
                         {"K:\\" + inFolder, "\"K:\\\\" + inFolder + "\"", StartfUseShowWindow, ShowNormal});
    }
    EXPECT_TRUE(launcher_->running());
}

} // namespace
} // namespace korvane::e2e
