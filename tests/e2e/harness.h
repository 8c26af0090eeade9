// The end-to-end harness: runs the real korvane.exe (the win64 build) under 64-bit Wine in an Xvfb display
// of the test's own and looks at it the way a user does.
//
// A test sees the launcher only from outside: the X window that Wine maps for it, the pixels of that window
// read back from the X server, real pointer and key input injected through XTest, and the one line that
// each started fixture program appends to a log file (see fixtures/recorder.c). Nothing here peeks into the
// launcher's memory or calls its code.
//
// Every wait polls a condition against a deadline and returns as soon as the condition holds; the deadlines
// are generous because the first Wine start of a session takes seconds. Each Session runs its programs on a
// Wine server of its own (WineServer), so parallel tests share no Wine desktop. Every process that a test
// starts, and every process that those start in turn, is ended when the test's Session ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

// Xlib's own declaration, repeated so that this header does not pull in Xlib's macros (None, Bool, Status)
// next to GoogleTest. Tests that need key symbols include <X11/keysym.h>.
typedef struct _XDisplay Display;

namespace korvane::e2e {

using XWindow = unsigned long; // Xlib's Window (an XID)

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// Deadlines. The first window of a run waits for Wine to start its services; later ones come in about a
// second, and the waits return as soon as their condition holds.
inline constexpr Millis FirstWindowTimeout = 30s;
inline constexpr Millis ReactionTimeout = 10s;

// ---------------------------------------------------------------------------------------------------------
// Waiting

// Polls `condition` every `interval` until it holds (true) or `timeout` has passed (false, after one last
// check at the deadline).
bool waitUntil(const std::function<bool()>& condition, Millis timeout, Millis interval = 20ms);

// ---------------------------------------------------------------------------------------------------------
// Where things are

std::filesystem::path sourceDir();  // the checkout (compiled in; KORVANE_SOURCE_DIR overrides)
std::filesystem::path win64Dir();   // KORVANE_WIN64_DIR, else <source>/build/win64
std::filesystem::path winePrefix(); // the run's prefix: KORVANE_WINEPREFIX, else <source>/build/wineprefix
std::filesystem::path assetsDir();  // KORVANE_ASSETS_DIR, else <source>/launcher/assets
std::filesystem::path stageRoot();  // <host build>/e2e-stage

// The launcher and a fixture program of the win64 build. Throw std::runtime_error that says what is
// missing and how to build it, so a test without a build fails clearly instead of timing out.
std::filesystem::path launcherExe();
std::filesystem::path fixtureExe(std::string_view name); // "recorder" -> <win64>/fixtures/recorder.exe

// The Windows form of an absolute Unix path as Wine sees it: drive Z: is the Unix root.
// "/a/b c/d.exe" -> "Z:\a\b c\d.exe" (UTF-8 in, UTF-8 out).
std::string windowsPath(const std::filesystem::path& unixPath);

// ---------------------------------------------------------------------------------------------------------
// Geometry and pictures

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }   // one past the last column
    int bottom() const { return y + height; } // one past the last row
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
    bool covers(const Rect& r) const {
        return r.x >= x && r.y >= y && r.right() <= right() && r.bottom() <= bottom();
    }
    bool intersects(const Rect& r) const {
        return r.x < right() && x < r.right() && r.y < bottom() && y < r.bottom();
    }
    Rect inflated(int by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
    Rect offset(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
    Point center() const { return {x + width / 2, y + height / 2}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& rect);
std::ostream& operator<<(std::ostream& out, const Point& point);

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& colour);

// An RGB picture, rows top-down.
class Image {
public:
    Image() = default;
    Image(int width, int height, Rgb fill = {});
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return pixels_.empty(); }
    Rgb at(int x, int y) const { return pixels_[index(x, y)]; }
    Rgb& at(int x, int y) { return pixels_[index(x, y)]; }
    Rgb at(Point p) const { return at(p.x, p.y); }
    Image crop(const Rect& area) const; // the part of this picture inside `area` (must lie inside)
    friend bool operator==(const Image&, const Image&) = default;

private:
    std::size_t index(int x, int y) const;
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgb> pixels_;
};

// Reads an uncompressed 24- or 32-bit Windows bitmap (bottom-up or top-down rows). Throws on anything else.
Image readBmp(const std::filesystem::path& file);
// Writes a picture as PNG, for a person to look at when a test fails. Throws when it cannot.
void savePng(const Image& image, const std::filesystem::path& file);

// Where `actual` (placed at `origin` of the screen picture) differs from `expected`: the number of
// differing pixels and the first few of them, in screen coordinates, for a readable failure message.
struct PictureDifference {
    int count = 0;
    std::string firstFew;
};
PictureDifference compareAt(const Image& screen, Point origin, const Image& expected);

// ---------------------------------------------------------------------------------------------------------
// Processes

// Whether a process exists and is not a zombie. Works for processes that are not our children too (Wine
// starts a Windows program's children as orphans; the harness adopts them, see Session). Looks only at the
// live process table, so a process id that was used by an ended process and is now used by another one
// reads as alive.
bool processAlive(pid_t pid);

// The running processes whose image is `exe`: Wine shows a Windows process's path (as the Windows form, or
// as the Unix path it was started by from Linux) as argv[0]. Compared without regard to ASCII case. A
// process that ends while it is looked at is simply not listed.
std::vector<pid_t> processesRunning(const std::filesystem::path& exe);

// The running processes (the test's own excepted) whose environment holds `assignment` ("NAME=value").
std::vector<pid_t> processesWithVariable(const std::string& assignment);

// A child process of the test. Its output goes to /dev/null, never to a pipe that the test reads (the
// Windows programs that it starts inherit the handles and would hold such a pipe open).
//
// Only the exit statuses of Process children are kept (until their Process has read them): the test
// process also reaps the orphans it adopts (see Subreaper), whose ids the system hands out again.
class Process {
public:
    // The file descriptor that `passedFd` gives the child, for a program that is told a descriptor number
    // to write to (Xvfb's -displayfd).
    static constexpr int PassedFdInChild = 3;

    Process() = default;
    // `passedFd`, if not -1, is open in the child as PassedFdInChild; nothing else of the test's is.
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
            int passedFd = -1);
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process(); // kills the process if it still runs, and reaps it

    pid_t pid() const { return pid_; }
    bool running();
    // The exit code, or 128 + signal for a process ended by a signal; nothing if it still runs at the
    // deadline.
    std::optional<int> waitExit(Millis timeout);
    void kill(); // SIGKILL and reap

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// ---------------------------------------------------------------------------------------------------------
// The X display of the test: an Xvfb of its own, no window manager.

class Xvfb {
public:
    // Starts Xvfb with -displayfd: it picks a free display number itself and writes it once it accepts
    // connections. Opens one connection for the test.
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    std::string name() const { return ":" + std::to_string(number_); } // the DISPLAY value
    Display* display() const { return display_; }
    XWindow root() const;
    int width() const;
    int height() const;

private:
    int number_ = -1;
    Process server_;
    Display* display_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------------
// Windows

struct WindowQuery {
    std::string name{};                    // WM_NAME (or _NET_WM_NAME), exact
    std::optional<pid_t> pid{};            // _NET_WM_PID: the Unix pid of the Windows process
    std::optional<std::string> wmClass{};  // WM_CLASS instance or class: Wine puts the exe name there
    std::optional<XWindow> transientFor{}; // WM_TRANSIENT_FOR: Wine sets it for an owned window
    std::optional<bool> owned{};           // with (true) or without (false) WM_TRANSIENT_FOR
};

struct WindowInfo {
    std::string name;
    std::string instance; // WM_CLASS
    std::string className;
    std::optional<pid_t> pid;
    std::optional<XWindow> transientFor;
    std::optional<unsigned long> motifDecorations; // _MOTIF_WM_HINTS decorations, when the hint says any
    bool viewable = false;
    bool childOfRoot = false; // not reparented into a frame
    Rect geometry;            // absolute on the root window
};

// Every mapped, viewable window that matches, top-level windows in stacking order (bottom first).
std::vector<XWindow> findWindows(Display* display, const WindowQuery& query);
// The first match, waited for with a deadline.
std::optional<XWindow> waitForWindow(Display* display, const WindowQuery& query, Millis timeout);
// Waits until no viewable window matches (true) or the deadline passes (false).
bool waitForNoWindow(Display* display, const WindowQuery& query, Millis timeout);

WindowInfo windowInfo(Display* display, XWindow window);
Rect windowGeometry(Display* display, XWindow window); // absolute on the root window
bool windowViewable(Display* display, XWindow window); // false as well once the window is destroyed

// ---------------------------------------------------------------------------------------------------------
// Screen

// The pixels of `area` of the root window (what a user sees there), clipped to the screen.
Image screenshot(Display* display, const Rect& area);
Image screenshot(Display* display); // the whole screen
// The pixels of a window's area as seen on screen (whatever is on top of it included).
Image screenshotOf(Display* display, XWindow window);

// Waits until a newly mapped window shows something of its first paint: its area on screen holds more
// than one colour (Wine maps the X window before the program's first paint reaches it, and until then it
// shows whatever lay beneath, black on an empty screen). Wine may put a paint on screen in parts, so the
// picture may still be incomplete (Session::waitForLauncherWindow waits for the whole first paint of the
// launcher). Returns the picture; throws on timeout.
Image waitForFirstPaint(Display* display, XWindow window, Millis timeout);

// Every drawing that reaches an X window while it lives, as the X DAMAGE extension reports it. Wine draws a
// Windows window's pixels into its X window: each time it flushes what the program painted, the server
// reports the rectangle it wrote (in window coordinates). Wine flushes in the order the program drew, so
// once a drawing is reported, everything the program drew before it is on screen.
class DamageWatch {
public:
    DamageWatch(Display* display, XWindow window); // watching from now on
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // Waits until a drawing that covers all of `area` has been reported (true) or the deadline passes.
    bool waitForCovering(const Rect& area, Millis timeout = ReactionTimeout);
    // The rectangles of every drawing reported so far.
    std::vector<Rect> drawn();

private:
    void collect();
    Display* connection_ = nullptr; // of its own: the events come to the connection that asked for them
    unsigned long damage_ = 0;
    int eventBase_ = 0;
    std::vector<Rect> drawn_;
};

// A plain window of the test's own over part of the screen, in one colour, while it lives: it hides what
// lies beneath, and taking it away makes the X server ask the windows beneath to repaint (Expose).
class CoverWindow {
public:
    CoverWindow(Display* display, const Rect& area, Rgb colour);
    ~CoverWindow();
    CoverWindow(const CoverWindow&) = delete;
    CoverWindow& operator=(const CoverWindow&) = delete;
    XWindow id() const { return window_; }

private:
    Display* display_;
    XWindow window_ = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Input: real X events through XTest, flushed and synced after each step.

class Input {
public:
    explicit Input(Display* display) : display_(display) {}

    void moveTo(Point screenPoint);
    void moveTo(XWindow window, Point windowPoint); // window coordinates, at the window's current place
    void press(unsigned button = 1);
    void release(unsigned button = 1);
    void click(Point screenPoint, unsigned button = 1); // move there, press, release
    void click(XWindow window, Point windowPoint, unsigned button = 1);

    void keyDown(unsigned long keysym); // e.g. XK_Shift_L
    void keyUp(unsigned long keysym);
    // Press and release `keysym` while holding `modifiers` (e.g. {XK_Shift_L}).
    void key(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});

    // Activates a Wine window the way a window manager does: sends it WM_TAKE_FOCUS, upon which Wine makes
    // it the foreground window and gives it the X focus; waits for that focus. Keyboard input reaches a
    // Wine program only through its desktop's foreground window: activate before pressing keys.
    bool activate(XWindow window, Millis timeout = ReactionTimeout);

private:
    void sync();
    unsigned keycode(unsigned long keysym);
    Display* display_;
};

// ---------------------------------------------------------------------------------------------------------
// What the fixture programs recorded

// STARTUPINFO's dwFlags bit that says wShowWindow holds the show state (STARTF_USESHOWWINDOW).
inline constexpr unsigned long StartfUseShowWindow = 0x1;

struct LaunchRecord {
    std::string path;        // GetModuleFileNameW: the program that really ran
    std::string commandLine; // GetCommandLineW
    unsigned long flags = 0; // STARTUPINFO dwFlags
    unsigned showWindow = 0; // STARTUPINFO wShowWindow
};
std::ostream& operator<<(std::ostream& out, const LaunchRecord& record);

// The complete lines of the log (a missing file is an empty log). Throws on a malformed line.
std::vector<LaunchRecord> readFixtureLog(const std::filesystem::path& file);

// ---------------------------------------------------------------------------------------------------------
// A test's own folder with the launcher and fixture programs in it

class Stage {
public:
    // <stageRoot>/<testName>/, emptied first. The launcher's folder inside it is `launcherFolder`, by
    // default a name with a blank and a letter outside the ANSI code page.
    explicit Stage(const std::string& testName, const std::string& launcherFolder = "Korvane spiel \xc3\xb8");
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& launcherDir() const { return launcherDir_; }
    std::filesystem::path launcher() const { return launcherDir_ / "korvane.exe"; }
    std::filesystem::path log() const { return root_ / "fixture.log"; }

    // Copies a fixture program to `relative` (against the launcher's folder, or absolute), creating folders
    // on the way; the constructor has put the launcher into its folder. Returns the full path.
    std::filesystem::path put(const std::filesystem::path& relative, std::string_view fixture = "recorder");
    void remove(const std::filesystem::path& relative);
    void removeAll(); // the whole stage (done after a passing test)

    std::vector<LaunchRecord> records() const { return readFixtureLog(log()); }

private:
    std::filesystem::path root_;
    std::filesystem::path launcherDir_;
};

// The three programs the banners start and the link's program, relative to the launcher's folder.
inline constexpr std::string_view VelmarkPath = "data/velmark/velmark.exe";
inline constexpr std::string_view GrimFenRiderPath = "data/grimfenrider/grim fen rider.exe";
inline constexpr std::string_view TallowGreyPath = "data/tallowgrey/tallow grey.exe";

// ---------------------------------------------------------------------------------------------------------
// Wine

// A Wine server, and so a Wine desktop, of one session's own. All programs of one server share its desktop,
// whatever X display they draw on: the foreground window and the key state, the mouse capture (while one
// window holds it, as during a press or Wine's move loop, the pointer input of every display goes to that
// window), the cursor position that Wine's own mouse moves go to, and the desktop's screen size. Parallel
// tests on one server took each other's clicks and drags.
//
// The server's prefix is a folder that links to everything of the run's prefix (drive C:, the devices),
// the same files and settings, but holds copies of its registry files (a server writes its registry back
// when it ends) and a dosdevices folder of its own (Wine adds devices there, and a test may add a drive),
// and not its `wineserver` file: Debian's Wine keeps the name of the server's socket folder
// there, and makes a new /tmp/wine-XXXXXX folder for a prefix without one.
class WineServer {
public:
    // Makes the prefix `folder` afresh from `shared` (which tools/wine-prefix must have made ready) and
    // starts its server. Whatever a run that crashed left in `folder` is ended and removed first.
    explicit WineServer(std::filesystem::path folder, const std::filesystem::path& shared = winePrefix());
    ~WineServer(); // stop()
    WineServer(const WineServer&) = delete;
    WineServer& operator=(const WineServer&) = delete;

    const std::filesystem::path& prefix() const { return prefix_; }
    // Makes drive `letter` of this prefix the Unix folder `folder` ("K:\" is then that folder).
    void mapDrive(char letter, const std::filesystem::path& folder);
    // The server's socket folder (/tmp/wine-XXXXXX), as the prefix names it.
    std::optional<std::filesystem::path> socketFolder() const;
    // Ends the server and every process on it, then removes its socket folder and the prefix. End the
    // programs of the test first, and the display after.
    void stop();

private:
    std::filesystem::path prefix_;
};

// Starts Windows programs under Wine on one display and one prefix (and so one Wine server). Each program
// gets the test's environment plus Wine's settings, DISPLAY, the fixture log, a marker of this Wine
// instance and the given extras; on destruction every process that carries the marker (the programs
// started here and all that they started) is ended, except Wine's own server and services.
class Wine {
public:
    Wine(const Xvfb& xvfb, const std::filesystem::path& prefix,
         std::map<std::string, std::string> environment);
    ~Wine();
    Wine(const Wine&) = delete;
    Wine& operator=(const Wine&) = delete;

    // `wine <exe> args...`: the pid is that of the Windows process itself (wine execs into it).
    Process& start(const std::filesystem::path& exe, const std::vector<std::string>& args = {},
                   const std::map<std::string, std::string>& extraEnvironment = {});
    void killAll();

    // Every live process that started from here (the marker is in its environment), Wine's own excepted.
    std::vector<pid_t> processes() const;

private:
    std::map<std::string, std::string> environment_;
    std::deque<Process> started_; // a deque: references handed out stay valid as it grows
};

// ---------------------------------------------------------------------------------------------------------
// A session: display, stage, Wine, and the launcher on it

struct LauncherWindow {
    XWindow id = 0;
    pid_t pid = 0; // _NET_WM_PID: the Unix pid of korvane.exe
    Rect geometry; // absolute on the root window
    Point toScreen(Point windowPoint) const {
        return {geometry.x + windowPoint.x, geometry.y + windowPoint.y};
    }
};

// The launcher's window as Wine maps it.
inline constexpr int LauncherWidth = 754;
inline constexpr int LauncherHeight = 641;
inline constexpr const char* LauncherCaption = "Korvane";

// Makes the test process the reaper of orphaned descendants: Wine starts a Windows program's children as
// orphans, which would otherwise stay zombies (and look alive) for the rest of the run.
struct Subreaper {
    Subreaper();
};

class Session : private Subreaper {
public:
    // Adopts orphaned descendants (so Wine's children are ours to reap), starts the display, the stage
    // named after the running test, a Wine server of the session's own (its prefix beside the stage), and
    // the Wine instance on it whose fixture log is the stage's log.
    explicit Session(const std::string& testName,
                     const std::string& launcherFolder = "Korvane spiel \xc3\xb8");
    ~Session(); // ends the programs, then the Wine server, then the display

    Xvfb xvfb;
    Stage stage;
    WineServer wineServer;
    Wine wine;
    Input input{xvfb.display()};
    Display* display() const { return xvfb.display(); }

    // Starts the staged launcher from Linux (Wine's windir) or through the starter fixture with another
    // windir (std::nullopt removes the variable). Returns the Unix process that was started from Linux:
    // the launcher itself, or the starter (whose exit code is the launcher's).
    Process& startLauncher(const std::map<std::string, std::string>& extraEnvironment = {});
    Process& startLauncherWithWindir(const std::optional<std::string>& windir,
                                     const std::map<std::string, std::string>& extraEnvironment = {});
    // Makes the launcher's folder the root of drive `letter` and starts it from there ("K:\korvane.exe").
    Process& startLauncherFromDrive(char letter);

    // Waits for the launcher's main window (caption, class korvane.exe, no owner) and for all of its first
    // paint on screen. Throws if it does not appear in time.
    LauncherWindow waitForLauncherWindow(Millis timeout = FirstWindowTimeout);
    // The launcher's window picture, as seen on screen, in window coordinates.
    Image launcherPicture(const LauncherWindow& window) const;

    // The message box that the launcher shows when something fails: caption "Korvane", owned by its
    // window (WM_TRANSIENT_FOR), same process. Wine maps only its client area (no window manager draws
    // the caption).
    std::optional<XWindow> waitForMessageBox(const LauncherWindow& owner, Millis timeout = ReactionTimeout);
    // Presses the box's OK button with the pointer, at the middle of the button as Windows places it (the
    // control fixture asks for the OK button of the window that the launcher's main window owns).
    // Pointer input reaches the window under it, whatever window of the session's Wine desktop is in the
    // foreground; keys would need Input::activate first. Throws when there is no such button in the box.
    void pressMessageBoxOk(XWindow box);

    // Makes the launcher's window handle an invalidation of `windowArea` (its client coordinates; the
    // whole window by default) as Windows sends one when a covering window goes away: runs the repaint
    // fixture, which returns once the window has painted. Returns the fixture's exit code (0: done).
    int repaintLauncher(const std::optional<Rect>& windowArea = std::nullopt);

    // Waits until none of `programs` runs any more (true) or the deadline passes (false): every program
    // that was started at one of them has written its line by then, so the log is complete.
    bool waitUntilNoneRuns(const std::vector<std::filesystem::path>& programs,
                           Millis timeout = ReactionTimeout) const;

    // The launcher's window picture, where the window is now, once everything that the launcher has drawn
    // so far has reached the screen: the launcher is made to paint FlushPixel (repaintLauncher), and the
    // picture is read once that drawing is reported (DamageWatch). The paint is a sent message, which the
    // launcher handles before queued input: input before this call needs a receipt of its own. Throws when
    // the drawing never comes.
    Image settledPicture(const LauncherWindow& window);
    // Background in the launcher's bottom-left corner, outside every element and every place of the
    // highlight: painting it again changes nothing and touches nothing that a test watches.
    static constexpr Rect FlushPixel{2, LauncherHeight - 3, 1, 1};

    // Waits until the log holds at least `count` lines; returns them (fewer when the deadline passes).
    std::vector<LaunchRecord> waitForRecords(std::size_t count, Millis timeout = ReactionTimeout) const;

    // Saves the whole screen to the stage (for a failing test) and returns the file.
    std::filesystem::path saveScreen(const std::string& name = "screen.png") const;
    // Keeps the stage folder after the session (set by the gtest fixture when a test fails).
    void keepStage() { keepStage_ = true; }

private:
    bool keepStage_ = false;
    // The Windows path the launcher was started by: the fixtures find its window by it.
    std::string launcherPath_;
};

// GoogleTest fixture: one session per test, the stage kept and the screen saved when the test fails.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    Session& session() { return *session_; }

private:
    std::unique_ptr<Session> session_;
};

// The name of the running test, usable as a folder name ("Suite.Test", '/' replaced).
std::string currentTestName();

} // namespace korvane::e2e
