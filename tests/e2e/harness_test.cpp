// The harness and the fixture programs themselves: every end-to-end test trusts what they read back
// (pixels, the fixture log, paths) and that they leave nothing running, so these are checked on their own.
#include "harness.h"
#include "launcher_view.h"

#include <algorithm>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/Xlib.h>
#include <png.h>

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;

// A folder of the running test's own for files it writes, removed when the test ends.
class Scratch {
public:
    Scratch() : folder_(stageRoot() / ("harness-" + currentTestName())) { fs::create_directories(folder_); }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path file(const std::string& name) const { return folder_ / name; }

private:
    fs::path folder_;
};

void writeBytes(const fs::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void putLittle(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A Windows bitmap written byte by byte, as the artwork script writes them, from a picture given top-down.
std::vector<unsigned char> bitmapBytes(const Image& picture, int bits, bool bottomUp) {
    const int bytesPerPixel = bits / 8;
    const int stride = (picture.width() * bytesPerPixel + 3) / 4 * 4;
    std::vector<unsigned char> out{'B', 'M'};
    putLittle(out, static_cast<std::uint32_t>(54 + stride * picture.height()), 4);
    putLittle(out, 0, 4);
    putLittle(out, 54, 4);
    putLittle(out, 40, 4);
    putLittle(out, static_cast<std::uint32_t>(picture.width()), 4);
    putLittle(out, static_cast<std::uint32_t>(bottomUp ? picture.height() : -picture.height()), 4);
    putLittle(out, 1, 2);
    putLittle(out, static_cast<std::uint32_t>(bits), 2);
    putLittle(out, 0, 4);
    putLittle(out, static_cast<std::uint32_t>(stride * picture.height()), 4);
    putLittle(out, 3780, 4);
    putLittle(out, 3780, 4);
    putLittle(out, 0, 4);
    putLittle(out, 0, 4);
    for (int row = 0; row < picture.height(); ++row) {
        const int y = bottomUp ? picture.height() - 1 - row : row;
        for (int x = 0; x < picture.width(); ++x) {
            const Rgb p = picture.at(x, y);
            out.insert(out.end(), {p.b, p.g, p.r});
            if (bits == 32) out.push_back(0);
        }
        for (int pad = picture.width() * bytesPerPixel; pad < stride; ++pad)
            out.push_back(0xee);
    }
    return out;
}

TEST(HarnessPictures, ReadsWindowsBitmapsWithTheirRowOrderPaddingAndChannelOrder) {
    // Odd widths need row padding; every pixel differs, so a swapped row, column or channel shows.
    struct Case {
        const char* what;
        int width, height, bits;
        bool bottomUp;
    };
    const Case cases[] = {
        {"24 bits, bottom-up, 3 bytes of padding", 5, 3, 24, true},
        {"24 bits, top-down, 2 bytes of padding", 2, 4, 24, false},
        {"24 bits, bottom-up, no padding", 4, 2, 24, true},
        {"32 bits, bottom-up", 3, 3, 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image picture(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                picture.at(x, y) = Rgb{static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(100 + y),
                                       static_cast<std::uint8_t>(200 + x + y)};
        const Scratch scratch;
        const fs::path file = scratch.file("picture.bmp");
        writeBytes(file, bitmapBytes(picture, c.bits, c.bottomUp));
        const Image read = readBmp(file);
        EXPECT_EQ(read.width(), c.width);
        EXPECT_EQ(read.height(), c.height);
        EXPECT_EQ(compareAt(read, {0, 0}, picture).count, 0) << compareAt(read, {0, 0}, picture).firstFew;
    }
}

TEST(HarnessPictures, RefusesWhatIsNoUncompressedBitmap) {
    const Scratch scratch;
    const fs::path file = scratch.file("broken.bmp");
    Image one(1, 1, Rgb{1, 2, 3});
    std::vector<unsigned char> eightBit = bitmapBytes(one, 24, true);
    eightBit[28] = 8;
    std::vector<unsigned char> truncated = bitmapBytes(Image(20, 20), 24, true);
    truncated.resize(200);
    const std::vector<std::vector<unsigned char>> cases{{'P', 'N', 'G'}, eightBit, truncated};
    for (const auto& bytes : cases) {
        writeBytes(file, bytes);
        EXPECT_THROW(readBmp(file), std::runtime_error);
    }
}

TEST(HarnessPictures, ComparesAPicturePlacedOnAnotherAndNamesTheFirstDifferences) {
    Image screen(10, 8, Rgb{0, 0, 0});
    Image part(3, 2, Rgb{7, 8, 9});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            screen.at(4 + x, 5 + y) = part.at(x, y);
    EXPECT_EQ(compareAt(screen, {4, 5}, part).count, 0);
    EXPECT_EQ(compareAt(screen, {5, 5}, part).count, 2); // shifted by one column: one column differs per row
    EXPECT_EQ(compareAt(screen, {8, 7}, part).count, 6); // partly outside: everything counts as different
    screen.at(6, 6) = Rgb{7, 8, 10};
    const PictureDifference one = compareAt(screen, {4, 5}, part);
    EXPECT_EQ(one.count, 1);
    EXPECT_NE(one.firstFew.find("(6,6)"), std::string::npos) << one.firstFew;
}

TEST(HarnessPaths, TurnsUnixPathsIntoTheWindowsPathsWineShows) {
    const struct {
        const char* unixPath;
        const char* windowsPath;
    } cases[] = {
        {"/", "Z:\\"},
        {"/tmp/a b/c.exe", "Z:\\tmp\\a b\\c.exe"},
        {"/work/x/../y/./Korvane spiel \xc3\xb8/korvane.exe",
         "Z:\\work\\y\\Korvane spiel \xc3\xb8\\korvane.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowsPath(c.unixPath), c.windowsPath) << c.unixPath;
}

TEST(HarnessFixtureLog, ReadsCompleteLinesAndKeepsTabsInsideTheCommandLine) {
    const Scratch scratch;
    const fs::path file = scratch.file("fixture.log");
    std::ofstream(file, std::ios::binary) << "Z:\\a\\velmark.exe\t\"Z:\\a\\velmark.exe\"\t1\t1\n"
                                          << "Z:\\w\\explorer.exe\t\"Z:\\w\\explorer.exe\" x\ty\t1\t3\n"
                                          << "Z:\\b\\\xc3\xb8.exe\t\t0\t0\n"
                                          << "Z:\\c\\half written.exe\t\"Z:\\c"; // no line end yet
    const auto records = readFixtureLog(file);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].path, "Z:\\a\\velmark.exe");
    EXPECT_EQ(records[0].commandLine, "\"Z:\\a\\velmark.exe\"");
    EXPECT_EQ(records[0].flags, 1u);
    EXPECT_EQ(records[0].showWindow, 1u);
    EXPECT_EQ(records[1].commandLine, "\"Z:\\w\\explorer.exe\" x\ty");
    EXPECT_EQ(records[1].showWindow, 3u);
    EXPECT_EQ(records[2].path, "Z:\\b\\\xc3\xb8.exe");
    EXPECT_EQ(records[2].commandLine, "");
    EXPECT_TRUE(readFixtureLog(scratch.file("never-written.log")).empty());

    std::ofstream(file, std::ios::binary) << "no tabs at all\n";
    EXPECT_THROW(readFixtureLog(file), std::runtime_error);
}

// processesRunning reads the /proc files of every process: one that ends in the middle of that is simply
// not listed, while the process looked for always is. Shells start and end short processes all along.
TEST(HarnessProcesses, FindsARunningProgramWhileOtherProcessesComeAndGo) {
    std::vector<Process> churn;
    for (int shell = 0; shell < 2; ++shell)
        churn.emplace_back(std::vector<std::string>{"/bin/sh", "-c", "while :; do /bin/true; done"},
                           std::map<std::string, std::string>{});
    Process sleeper({"/bin/sleep", "60"}, {});
    auto listed = [&] {
        const auto found = processesRunning("/bin/sleep");
        return std::find(found.begin(), found.end(), sleeper.pid()) != found.end();
    };
    // Right after the spawn the new program may not show its command line yet (the kernel lets the parent
    // go on before exec has set it up).
    ASSERT_TRUE(waitUntil(listed, ReactionTimeout)) << "the sleeping program was never listed";
    int missed = 0;
    for (int look = 0; look < 1000; ++look)
        missed += !listed();
    EXPECT_EQ(missed, 0) << "the sleeping program was not listed in " << missed << " of 1000 looks";
    sleeper.kill();
    EXPECT_FALSE(listed());
}

// The failure screenshots: read back with libpng, every pixel where it was, channels in order.
TEST(HarnessPictures, WritesAPngThatReadsBackPixelForPixel) {
    Image picture(7, 3);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.at(x, y) = Rgb{static_cast<std::uint8_t>(30 * x), static_cast<std::uint8_t>(70 * y),
                                   static_cast<std::uint8_t>(255 - 9 * (x + y))};
    const Scratch scratch;
    const fs::path file = scratch.file("sub/picture.png");
    savePng(picture, file);

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, file.c_str())) << png.message;
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) << png.message;
    ASSERT_EQ(png.width, 7u);
    ASSERT_EQ(png.height, 3u);
    Image read(7, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
            const unsigned char* p = &bytes[static_cast<std::size_t>(3 * (7 * y + x))];
            read.at(x, y) = Rgb{p[0], p[1], p[2]};
        }
    EXPECT_EQ(compareAt(read, {0, 0}, picture).count, 0) << compareAt(read, {0, 0}, picture).firstFew;
}

// The test process adopts orphans (Subreaper) and reaps them so that they do not linger as zombies, but it
// keeps nothing about them: the system hands their ids out again, and a live process that got one of them
// must read as alive. The id is handed out again on purpose here (ns_last_pid: the next new process gets
// the id after the one written), which needs root.
TEST(HarnessProcesses, ReapsAnEndedOrphanAndTakesALaterProcessWithItsIdForAlive) {
    const Subreaper adopt;
    const Scratch scratch;
    const fs::path pidFile = scratch.file("orphan.pid");
    // The shell ends at once; its background child, orphaned, comes to the test process.
    Process shell({"/bin/sh", "-c", "/bin/sleep 0.3 & echo $! > '" + pidFile.string() + "'"}, {});
    ASSERT_EQ(shell.waitExit(ReactionTimeout), 0);
    pid_t orphan = 0;
    std::ifstream(pidFile) >> orphan;
    ASSERT_GT(orphan, 0);
    ASSERT_TRUE(waitUntil([&] { return !processAlive(orphan); }, ReactionTimeout))
        << "the orphan never ended";
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(orphan))) << "the orphan was left a zombie";

    std::optional<Process> reuser;
    for (int attempt = 0; attempt < 20 && !reuser; ++attempt) {
        std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
        if (!(lastPid << (orphan - 1) << std::flush)) GTEST_SKIP() << "cannot choose process ids (not root)";
        lastPid.close();
        Process candidate({"/bin/sleep", "60"}, {});
        if (candidate.pid() == orphan) reuser = std::move(candidate);
    }
    ASSERT_TRUE(reuser) << "never got the orphan's id " << orphan << " again";
    EXPECT_TRUE(processAlive(orphan)) << "a live process reads as dead because its id was an orphan's";
    EXPECT_TRUE(reuser->running());
    reuser->kill();
    EXPECT_FALSE(processAlive(orphan));
}

TEST(HarnessDisplay, GivesEachTestItsOwnScreenAndReadsItsPixelsAtTheirPlaceAndColour) {
    Xvfb first;
    Xvfb second;
    EXPECT_NE(first.name(), second.name());
    EXPECT_EQ(first.width(), 1280);
    EXPECT_EQ(first.height(), 1024);

    // A colour whose channels all differ, at an odd place: a swapped channel or an offset shows.
    const Rect area{101, 203, 37, 19};
    const Rgb colour{10, 120, 230};
    CoverWindow cover(first.display(), area, colour);
    ASSERT_TRUE(waitUntil([&] { return screenshot(first.display(), area) == Image(37, 19, colour); }, 5s));
    const Image around = screenshot(first.display(), area.inflated(1));
    EXPECT_EQ(around.at(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(around.at(1, 1), colour);
    EXPECT_EQ(around.at(area.width, area.height), colour);
    EXPECT_EQ(around.at(area.width + 1, area.height + 1), (Rgb{0, 0, 0}));
    // The other display shows nothing of it.
    EXPECT_EQ(screenshot(second.display(), area), Image(37, 19, Rgb{0, 0, 0}));
}

// Xvfb names the display it took (-displayfd); the harness reaches its own server under that name, and
// that server is gone once the Xvfb object has ended it. Xvfb takes the lowest free number, so a test
// running beside this one may start a server of its own under the freed name at once: an atom interned on
// this server tells the two apart, since a new server knows none of the old one's atoms.
TEST(HarnessDisplay, NamesTheDisplayItsServerTookAndEndsThatServer) {
    auto xvfb = std::make_unique<Xvfb>();
    const std::string name = xvfb->name();
    Display* other = XOpenDisplay(name.c_str());
    ASSERT_NE(other, nullptr) << name << " does not answer";
    // The same server: a window made through one connection is seen through the other.
    const Rect area{11, 13, 5, 7};
    const Rgb colour{200, 10, 90};
    {
        CoverWindow cover(xvfb->display(), area, colour);
        EXPECT_EQ(screenshot(other, area), Image(area.width, area.height, colour));
    }
    const std::string marker = "KORVANE_HARNESS_TEST_" + std::to_string(::getpid());
    ASSERT_NE(XInternAtom(other, marker.c_str(), False), 0ul);
    XCloseDisplay(other);
    xvfb.reset();
    if (Display* now = XOpenDisplay(name.c_str())) {
        EXPECT_EQ(XInternAtom(now, marker.c_str(), True), 0ul) << "the server of " << name << " still runs";
        XCloseDisplay(now);
    }
}

// Sessions need the win64 build (launcher and fixtures) and the Wine prefix; they fail clearly without.
class FixtureProgramTest : public LauncherTest {};

TEST_F(FixtureProgramTest, RecorderKeepsEveryLineWhenManyStartAtOnce) {
    const fs::path program = session().stage.put("data/record \xc3\xb8.exe");
    const std::string filler(3000, 'x'); // long lines make a torn or lost write likely to show
    constexpr int count = 32;
    std::vector<Process*> started;
    for (int i = 0; i < count; ++i)
        started.push_back(&session().wine.start(program, {std::to_string(i), filler}));
    for (Process* process : started)
        EXPECT_EQ(process->waitExit(FirstWindowTimeout), 0);

    const auto records = session().stage.records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(count));
    const std::string quoted = "\"" + windowsPath(program) + "\" ";
    std::set<std::string> numbers;
    for (const LaunchRecord& record : records) {
        EXPECT_EQ(record.path, windowsPath(program));
        ASSERT_EQ(record.commandLine.rfind(quoted, 0), 0u) << record;
        const std::string arguments = record.commandLine.substr(quoted.size());
        const auto blank = arguments.find(' ');
        numbers.insert(arguments.substr(0, blank));
        EXPECT_EQ(arguments.substr(blank + 1), filler);
    }
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(count));
}

TEST_F(FixtureProgramTest, RecorderStaysAliveAsLongAsAskedAfterWritingItsLine) {
    const fs::path program = session().stage.put("data/stay.exe");
    Process& process = session().wine.start(program, {}, {{"KORVANE_FIXTURE_STAY_MS", "4000"}});
    ASSERT_EQ(session().waitForRecords(1, FirstWindowTimeout).size(), 1u);
    EXPECT_EQ(processesRunning(program), std::vector<pid_t>{process.pid()});
    EXPECT_TRUE(process.running());
    EXPECT_EQ(process.waitExit(20s), 0);
    EXPECT_TRUE(processesRunning(program).empty());
}

TEST_F(FixtureProgramTest, StarterStartsTheProgramByItsQuotedPathAndPassesItsExitCodeOn) {
    const fs::path starter = session().stage.put(session().stage.root() / "starter.exe", "starter");
    const fs::path program = session().stage.put("data/grim fen rider/grim fen rider.exe");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        int exitCode;
        bool records;
    };
    const Case cases[] = {
        {"a program that runs", {"C:\\elsewhere", windowsPath(program)}, {}, 0, true},
        {"its exit code passed on (no log: the recorder fails with 2)",
         {"--unset", windowsPath(program)},
         {{"KORVANE_FIXTURE_LOG", ""}},
         2,
         false},
        {"a missing program", {"", windowsPath(program.parent_path() / "missing.exe")}, {}, 251, false},
        {"a wrong number of arguments", {windowsPath(program)}, {}, 250, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = session().stage.records().size();
        Process& process = session().wine.start(starter, c.arguments, c.environment);
        EXPECT_EQ(process.waitExit(FirstWindowTimeout), c.exitCode);
        const auto records = session().stage.records();
        ASSERT_EQ(records.size(), before + (c.records ? 1 : 0));
        if (!c.records) continue;
        EXPECT_EQ(records.back().path, windowsPath(program));
        EXPECT_EQ(records.back().commandLine, "\"" + windowsPath(program) + "\"");
    }
}

TEST_F(FixtureProgramTest, SessionEndsEveryProcessStartedFromItAndNothingOfWine) {
    const fs::path starter = session().stage.put(session().stage.root() / "starter.exe", "starter");
    const fs::path program = session().stage.put("data/long lived.exe");
    // The recorder started by the starter is a grandchild, an orphan Wine hands to no one in particular.
    session().wine.start(starter, {"C:\\windows", windowsPath(program)},
                         {{"KORVANE_FIXTURE_STAY_MS", "60000"}});
    ASSERT_EQ(session().waitForRecords(1, FirstWindowTimeout).size(), 1u);
    ASSERT_EQ(processesRunning(program).size(), 1u);
    const auto started = session().wine.processes();
    EXPECT_EQ(started.size(), 2u); // the starter and the recorder

    session().wine.killAll();
    EXPECT_TRUE(processesRunning(program).empty());
    EXPECT_TRUE(processesRunning(starter).empty());
    for (pid_t pid : started)
        EXPECT_FALSE(processAlive(pid)) << pid;
}

// Each session runs its programs on a Wine server of its own: taskkill, which posts WM_CLOSE to the windows
// of every process of an image name on its server, closes the launcher of its session and not the other
// session's. A session that ends leaves nothing of its server: no process, no socket folder in /tmp (Wine
// makes one for every new prefix), no prefix.
TEST(HarnessWine, EachSessionHasAServerOfItsOwnAndLeavesNothingOfItBehind) {
    auto first = std::make_unique<Session>(currentTestName() + "-first");
    Session second(currentTestName() + "-second");
    const fs::path prefix = first->wineServer.prefix();
    const auto socketFolder = first->wineServer.socketFolder();
    ASSERT_TRUE(socketFolder) << prefix << " names no socket folder";
    EXPECT_TRUE(fs::is_directory(*socketFolder)) << *socketFolder;
    EXPECT_NE(prefix, second.wineServer.prefix());
    EXPECT_NE(socketFolder, second.wineServer.socketFolder());

    Process& firstLauncher = first->startLauncher();
    Process& secondLauncher = second.startLauncher();
    first->waitForLauncherWindow();
    const LauncherWindow secondWindow = second.waitForLauncherWindow();
    Process& taskkill = first->wine.start("taskkill", {"/im", "korvane.exe"});
    EXPECT_EQ(taskkill.waitExit(ReactionTimeout), 0) << "taskkill failed";
    EXPECT_EQ(firstLauncher.waitExit(ReactionTimeout), 0) << "taskkill did not close its session's launcher";
    // Posted messages come before pointer input: once the second launcher has followed a hover, a WM_CLOSE
    // from that taskkill would have been handled.
    second.input.moveTo(secondWindow.id, banner(2).center());
    EXPECT_TRUE(
        waitUntil([&] { return framedBanner(second.launcherPicture(secondWindow)) == 2; }, ReactionTimeout));
    EXPECT_TRUE(secondLauncher.running()) << "taskkill of the first session closed the second's launcher";

    const std::string onFirstServer = "WINEPREFIX=" + prefix.string();
    EXPECT_FALSE(processesWithVariable(onFirstServer).empty()) << "the first session's server is not running";
    first.reset();
    EXPECT_EQ(processesWithVariable(onFirstServer), std::vector<pid_t>{});
    EXPECT_FALSE(fs::exists(*socketFolder)) << *socketFolder;
    EXPECT_FALSE(fs::exists(fs::symlink_status(prefix))) << prefix;
    EXPECT_TRUE(secondLauncher.running()) << "the end of the first session ended the second's launcher";
}

} // namespace
} // namespace korvane::e2e
