// Closing the launcher with the pointer, the keyboard and from another program: the process ends at once
// with exit code 0 and its window goes, and a program that it started before lives on.
//
// WM_CLOSE comes from Wine's taskkill without /f, which posts WM_CLOSE to the top-level windows of the
// processes of an image name (it never terminates them: only /f does) on the session's own Wine server.
// Alt+F4 makes the system send WM_CLOSE to the foreground window; keys reach only that window, so the
// launcher's window is activated first. The end of the session is WM_ENDSESSION (22) with wParam TRUE,
// posted by the post fixture: nothing else would end the launcher then, unlike wineboot --end-session,
// which also ends processes by itself.
#include "harness.h"
#include "launcher_view.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include <X11/keysym.h>

namespace korvane::e2e {
namespace {

class CloseTest : public LauncherTest {};

TEST_F(CloseTest, ClickOnTheClosePictureAltF4OrWmCloseFromAnotherProgramEndsWithExitCodeZero) {
    Session& s = session();
    struct Case {
        const char* what;
        std::function<void(XWindow window)> close;
    };
    const Case cases[] = {
        {"a click on the close picture",
         [&](XWindow window) { s.input.click(window, ClosePicture.center()); }},
        {"Alt+F4 on the activated window",
         [&](XWindow window) {
             ASSERT_TRUE(s.input.activate(window)) << "the launcher's window never got the focus";
             s.input.key(XK_F4, {XK_Alt_L});
         }},
        {"WM_CLOSE posted by taskkill",
         [&](XWindow) {
             Process& taskkill = s.wine.start("taskkill", {"/im", "korvane.exe"});
             EXPECT_EQ(taskkill.waitExit(ReactionTimeout), std::optional<int>(0)) << "taskkill failed";
         }},
        {"the end of the session (WM_ENDSESSION posted as the system sends it)",
         [&](XWindow) {
             const auto post = s.stage.put(s.stage.root() / "post.exe", "post");
             Process& sender = s.wine.start(post, {windowsPath(s.stage.launcher()), "22", "1"});
             EXPECT_EQ(sender.waitExit(ReactionTimeout), std::optional<int>(0)) << "WM_ENDSESSION not posted";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Process& launcher = s.startLauncher();
        const WindowQuery query{.name = LauncherCaption, .pid = launcher.pid(), .owned = false};
        const auto window = waitForWindow(s.display(), query, FirstWindowTimeout);
        ASSERT_TRUE(window) << "the launcher's window did not appear";
        waitForFirstPaint(s.display(), *window, ReactionTimeout);
        ASSERT_TRUE(launcher.running());

        c.close(*window);
        EXPECT_EQ(launcher.waitExit(ReactionTimeout), std::optional<int>(0));
        EXPECT_TRUE(waitForNoWindow(s.display(), query, ReactionTimeout)) << "the window is still there";
    }
}

TEST_F(CloseTest, ProgramStartedFromABannerRunsOnAfterTheLauncherCloses) {
    Session& s = session();
    const auto velmark = s.stage.put(VelmarkPath);
    // The program stays until the session ends it, whatever the load makes the waits below take.
    Process& launcher = s.startLauncher({{"KORVANE_FIXTURE_STAY_MS", "3600000"}});
    const LauncherWindow window = s.waitForLauncherWindow();

    s.input.click(window.id, banner(1).center());
    const auto records = s.waitForRecords(1);
    ASSERT_EQ(records.size(), 1u) << "banner 1 started nothing";
    EXPECT_EQ(records[0].path, windowsPath(velmark));
    const auto started = processesRunning(velmark);
    ASSERT_EQ(started.size(), 1u) << "the started program is not running";

    s.input.click(window.id, ClosePicture.center());
    EXPECT_EQ(launcher.waitExit(ReactionTimeout), std::optional<int>(0));
    EXPECT_TRUE(waitForNoWindow(s.display(), {.name = LauncherCaption, .pid = window.pid}, ReactionTimeout));
    EXPECT_EQ(processesRunning(velmark), started) << "the started program did not outlive the launcher";
}

// A click on the close picture with a click on banner 1 waiting right behind it: the process ends inside
// the first click, and the second is never handled. The hold fixture stops the launcher's thread while both
// clicks are sent, so the second is sure to be waiting when the first is handled.
TEST_F(CloseTest, InputWaitingBehindTheCloseIsNeverHandled) {
    Session& s = session();
    const auto velmark = s.stage.put(VelmarkPath);
    Process& launcher = s.startLauncher();
    const LauncherWindow window = s.waitForLauncherWindow();

    const auto held = s.stage.root() / "held", release = s.stage.root() / "release";
    Process& hold = s.wine.start(s.stage.put(s.stage.root() / "hold.exe", "hold"),
                                 {windowsPath(s.stage.launcher()), windowsPath(held), windowsPath(release)});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(held); }, ReactionTimeout))
        << "the launcher's thread was not stopped (hold ended with " << hold.waitExit(0ms).value_or(-1)
        << ")";
    s.input.click(window.id, ClosePicture.center());
    s.input.click(window.id, banner(1).center());
    std::ofstream{release};
    EXPECT_EQ(hold.waitExit(ReactionTimeout), std::optional<int>(0));

    EXPECT_EQ(launcher.waitExit(ReactionTimeout), std::optional<int>(0));
    // A program that the launcher started exists by the time its start returned, before the process ended.
    EXPECT_EQ(s.wine.processes(), std::vector<pid_t>{}) << "something started after the close";
    EXPECT_EQ(s.stage.records().size(), 0u) << "banner 1's program started after the close";
    EXPECT_TRUE(processesRunning(velmark).empty());
}

} // namespace
} // namespace korvane::e2e
