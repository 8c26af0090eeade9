// The home-page link: a click starts explorer.exe from the Windows folder that windir names, maximized,
// with the address; an empty or missing windir is an error that the launcher reports and ends on.
//
// Wine gives a process started from Linux its own windir, so the launcher is started through the starter
// fixture with a windir of the test's own: a folder inside the stage whose name holds a blank ("Win dows"),
// with the recorder in it as explorer.exe. A trap recorder at the shorter path that ends at that blank
// (Win.exe), and another as explorer.exe beside the launcher, would log a start by a wrong path. The
// starter can also remove windir from the launcher's environment altogether.
#include "harness.h"
#include "launcher_view.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::e2e {
namespace {

constexpr unsigned ShowMaximized = 3;
constexpr const char* Address = "http://www.korvane.example";

// Collapses each run of backslashes into one, as the system does when it opens a file by that path.
std::string singleBackslashes(const std::string& path) {
    std::string result;
    for (char c : path)
        if (!(c == '\\' && !result.empty() && result.back() == '\\')) result += c;
    return result;
}

class LinkTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Stage& stage = session().stage;
        windowsFolder_ = stage.root() / "Win dows";
        explorer_ = stage.put(windowsFolder_ / "explorer.exe");
        traps_ = {stage.put(stage.root() / "Win.exe"), stage.put("explorer.exe")};
        velmark_ = stage.put(VelmarkPath);
    }

    LauncherWindow start(const std::optional<std::string>& windir) {
        starter_ = &session().startLauncherWithWindir(windir);
        return session().waitForLauncherWindow();
    }

    // Clicks banner 1 and waits for its program's line: the launcher handles clicks in order, so every
    // start that an earlier click caused has happened by then. Also waits until no recorder at the link's
    // places still runs without having written its line. Returns the whole log.
    std::vector<LaunchRecord> startsAfterAllClicks(const LauncherWindow& window, std::size_t linesSoFar) {
        session().input.click(window.id, banner(1).center());
        std::vector<LaunchRecord> records;
        EXPECT_TRUE(waitUntil(
            [&] {
                records = session().stage.records();
                return records.size() > linesSoFar &&
                       std::any_of(records.begin() + static_cast<std::ptrdiff_t>(linesSoFar), records.end(),
                                   [&](const LaunchRecord& r) { return r.path == windowsPath(velmark_); });
            },
            ReactionTimeout))
            << "banner 1's program never came after the link's starts";
        EXPECT_TRUE(session().waitUntilNoneRuns(recorders())) << "a recorder at the link's places still runs";
        return session().stage.records();
    }

    std::string logged() {
        std::ostringstream lines;
        for (const LaunchRecord& record : session().stage.records())
            lines << " " << record;
        return lines.str();
    }

    // The recorders at the link's places: the explorer in windir and the traps.
    std::vector<std::filesystem::path> recorders() const { return {explorer_, traps_[0], traps_[1]}; }

    // Checks that the log holds `clicks` starts of the explorer in windir (the command line naming it
    // exactly as windir + "\explorer.exe"), banner 1's start last, and nothing else.
    void expectExplorerStartedOncePerClick(const std::string& windir, int clicks) {
        const LauncherWindow window = start(windir);
        for (int click = 1; click <= clicks; ++click) {
            session().input.click(window.id, LinkLabel.center());
            ASSERT_EQ(session().waitForRecords(click).size(), static_cast<std::size_t>(click))
                << "click " << click << " on the link started nothing";
        }
        const std::vector<LaunchRecord> records = startsAfterAllClicks(window, clicks);
        ASSERT_EQ(records.size(), static_cast<std::size_t>(clicks + 1))
            << "expected " << clicks << " starts of the explorer and one of banner 1's program";
        const std::string commandLine = "\"" + windir + "\\explorer.exe\" " + Address;
        for (int line = 0; line < clicks; ++line) {
            SCOPED_TRACE(::testing::Message() << "line " << line + 1 << ": " << records[line]);
            // The explorer that ran is the recorder in windir (the system may hand the program its path
            // with doubled backslashes collapsed); the command line holds the path as the launcher made it.
            EXPECT_EQ(singleBackslashes(records[line].path), windowsPath(explorer_));
            EXPECT_EQ(records[line].commandLine, commandLine);
            EXPECT_NE(records[line].flags & StartfUseShowWindow, 0u);
            EXPECT_EQ(records[line].showWindow, ShowMaximized);
        }
        EXPECT_EQ(records.back().path, windowsPath(velmark_));
        EXPECT_TRUE(starter_->running()) << "the launcher ended after opening the link";
    }

    Process* starter_ = nullptr;
    std::filesystem::path windowsFolder_;
    std::filesystem::path explorer_;
    std::vector<std::filesystem::path>
        traps_; // the path ending at windir's blank; explorer.exe beside korvane
    std::filesystem::path velmark_;
};

TEST_F(LinkTest, EachClickStartsTheExplorerInWindirOnceMaximizedWithTheAddress) {
    expectExplorerStartedOncePerClick(windowsPath(windowsFolder_), 2);
}

// The launcher appends "\explorer.exe" to windir as it is: with a trailing backslash the path holds two.
// Windows still finds the file; Wine hands the program its own path with one backslash there.
TEST_F(LinkTest, WindirEndingInABackslashStartsTheExplorerByAPathWithTwoBackslashes) {
    const std::string windir = windowsPath(windowsFolder_) + "\\";
    expectExplorerStartedOncePerClick(windir, 1);
}

// The launcher reads windir as it is; empty or not set, the link's target has no Windows folder.
TEST_F(LinkTest, EmptyOrMissingWindirShowsTheErrorStartsNothingAndEndsWithCodeOneWhenDismissed) {
    const struct {
        const char* what;
        std::optional<std::string> windir;
    } cases[] = {
        {"windir empty", ""},
        {"windir not set", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LauncherWindow window = start(c.windir);
        session().input.click(window.id, LinkLabel.center());
        const auto box = session().waitForMessageBox(window);
        ASSERT_TRUE(box) << "no error message after a click on the link";

        // The box came after the start failed: whatever the click started has been created by now, and
        // has written its line once it no longer runs.
        EXPECT_TRUE(session().waitUntilNoneRuns(recorders())) << "a recorder at the link's places still runs";
        EXPECT_EQ(logged(), "") << "something started";
        EXPECT_TRUE(starter_->running()) << "the launcher ended before its message was dismissed";

        session().pressMessageBoxOk(*box);
        EXPECT_EQ(starter_->waitExit(ReactionTimeout), std::optional<int>(1));
        ASSERT_TRUE(waitForNoWindow(session().display(), {.name = LauncherCaption, .pid = window.pid},
                                    ReactionTimeout))
            << "the launcher's window is still there";
        EXPECT_EQ(logged(), "") << "something started";
    }
}

} // namespace
} // namespace korvane::e2e
