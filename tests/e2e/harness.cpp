// The end-to-end harness: display, Wine processes, windows, pixels, input, fixture log and staging.
#include "harness.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <png.h>

extern char** environ;

namespace korvane::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------------------
// Waiting

bool waitUntil(const std::function<bool()>& condition, Millis timeout, Millis interval) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(interval, deadline - Clock::now()));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Where things are

namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

fs::path sourceDir() {
    return environmentValue("KORVANE_SOURCE_DIR").value_or(KORVANE_E2E_SOURCE_DIR);
}

fs::path win64Dir() {
    return environmentValue("KORVANE_WIN64_DIR").value_or((sourceDir() / "build/win64").string());
}

fs::path winePrefix() {
    return environmentValue("KORVANE_WINEPREFIX").value_or((sourceDir() / "build/wineprefix").string());
}

fs::path assetsDir() {
    return environmentValue("KORVANE_ASSETS_DIR").value_or((sourceDir() / "launcher/assets").string());
}

fs::path stageRoot() {
    return fs::path(KORVANE_E2E_BINARY_DIR) / "e2e-stage";
}

fs::path launcherExe() {
    fs::path exe = win64Dir() / "korvane.exe";
    if (!fs::is_regular_file(exe))
        throw std::runtime_error("the launcher is not built: " + exe.string() +
                                 " is missing (cmake --preset win64 && cmake --build --preset win64)");
    return exe;
}

fs::path fixtureExe(std::string_view name) {
    fs::path exe = win64Dir() / "fixtures" / (std::string(name) + ".exe");
    if (!fs::is_regular_file(exe))
        throw std::runtime_error("the fixture program is not built: " + exe.string() +
                                 " is missing (cmake --preset win64 && cmake --build --preset win64)");
    return exe;
}

std::string windowsPath(const fs::path& unixPath) {
    std::string path = fs::absolute(unixPath).lexically_normal().string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// ---------------------------------------------------------------------------------------------------------
// Geometry and pictures

std::ostream& operator<<(std::ostream& out, const Rect& rect) {
    return out << "(" << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height << ")";
}

std::ostream& operator<<(std::ostream& out, const Point& point) {
    return out << "(" << point.x << "," << point.y << ")";
}

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
    return out << "rgb(" << int(colour.r) << "," << int(colour.g) << "," << int(colour.b) << ")";
}

Image::Image(int width, int height, Rgb fill)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill) {
    if (width < 0 || height < 0) throw std::invalid_argument("negative image size");
}

std::size_t Image::index(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        throw std::out_of_range("pixel (" + std::to_string(x) + "," + std::to_string(y) + ") outside " +
                                std::to_string(width_) + "x" + std::to_string(height_));
    return static_cast<std::size_t>(y) * width_ + x;
}

Image Image::crop(const Rect& area) const {
    if (area.x < 0 || area.y < 0 || area.right() > width_ || area.bottom() > height_)
        throw std::out_of_range("crop area outside the picture");
    Image part(area.width, area.height);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            part.at(x, y) = at(area.x + x, area.y + y);
    return part;
}

namespace {

std::uint32_t little32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t little16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::vector<unsigned char> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

Image readBmp(const fs::path& file) {
    const std::vector<unsigned char> data = readFile(file);
    auto fail = [&](const std::string& why) { return std::runtime_error(file.string() + ": " + why); };
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') throw fail("not a Windows bitmap");
    const std::uint32_t pixelOffset = little32(&data[10]);
    const std::uint32_t headerSize = little32(&data[14]);
    if (headerSize < 40) throw fail("unsupported bitmap header");
    const auto width = static_cast<std::int32_t>(little32(&data[18]));
    const auto signedHeight = static_cast<std::int32_t>(little32(&data[22]));
    const std::uint16_t bits = little16(&data[28]);
    const std::uint32_t compression = little32(&data[30]);
    if (bits != 24 && bits != 32)
        throw fail("only 24- and 32-bit bitmaps are read, not " + std::to_string(bits));
    if (compression != 0 && !(compression == 3 && bits == 32)) throw fail("compressed bitmap");
    if (width <= 0 || signedHeight == 0) throw fail("empty bitmap");
    const bool bottomUp = signedHeight > 0;
    const int height = bottomUp ? signedHeight : -signedHeight;
    const std::size_t bytesPerPixel = bits / 8;
    const std::size_t stride = (static_cast<std::size_t>(width) * bytesPerPixel + 3) / 4 * 4;
    if (pixelOffset + stride * height > data.size()) throw fail("truncated bitmap");

    Image image(width, height);
    for (int row = 0; row < height; ++row) {
        const unsigned char* line = &data[pixelOffset + stride * row];
        const int y = bottomUp ? height - 1 - row : row;
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = line + x * bytesPerPixel;
            image.at(x, y) = Rgb{p[2], p[1], p[0]};
        }
    }
    return image;
}

void savePng(const Image& image, const fs::path& file) {
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<std::size_t>(image.width()) * image.height() * 3);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Rgb p = image.at(x, y);
            rgb.insert(rgb.end(), {p.r, p.g, p.b});
        }
    fs::create_directories(file.parent_path());
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width());
    png.height = static_cast<png_uint_32>(image.height());
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, file.c_str(), 0, rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot write " + file.string() + ": " + png.message);
}

PictureDifference compareAt(const Image& screen, Point origin, const Image& expected) {
    PictureDifference difference;
    std::ostringstream few;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const Point at{origin.x + x, origin.y + y};
            const bool inside = at.x >= 0 && at.y >= 0 && at.x < screen.width() && at.y < screen.height();
            if (inside && screen.at(at) == expected.at(x, y)) continue;
            if (++difference.count <= 5) {
                few << " at " << at << " expected " << expected.at(x, y);
                if (inside)
                    few << " got " << screen.at(at);
                else
                    few << " (outside the picture)";
            }
        }
    difference.firstFew = few.str();
    return difference;
}

// ---------------------------------------------------------------------------------------------------------
// Processes

namespace {

// The children that Process started and that have not been reaped yet, and the exit statuses of those
// reaped but not yet read by their Process. Only these: the test process is a child subreaper (see
// Session), so it reaps orphaned Wine processes too, and an id kept for one of those would later name
// whatever process the system gives that id next.
std::map<pid_t, std::optional<int>>& started() {
    static std::map<pid_t, std::optional<int>> children;
    return children;
}

// Reaps every child that has ended (so no zombie lingers and looks alive), keeping the statuses of those
// that a Process waits for.
void collectExited() {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        if (const auto child = started().find(pid); child != started().end()) child->second = status;
    }
}

int exitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The whole file, or nothing when it cannot be read. Plain read(2): a /proc file of a process that ends
// while it is read fails with ESRCH, which a stream turns into an exception from inside its buffer.
std::optional<std::string> readText(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            ::close(fd);
            if (count < 0) return std::nullopt;
            return text;
        }
    }
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...); nothing when there is no such process.
std::optional<char> processState(pid_t pid) {
    const auto stat = readText("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    const auto close = stat->rfind(')'); // the command name may hold blanks and parentheses
    if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
    return (*stat)[close + 2];
}

std::vector<std::string> nulSeparated(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::vector<pid_t> allProcesses() {
    std::vector<pid_t> pids;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.empty() &&
            std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

std::string argv0(pid_t pid) {
    const auto cmdline = readText("/proc/" + std::to_string(pid) + "/cmdline");
    if (!cmdline) return {};
    const auto args = nulSeparated(*cmdline);
    return args.empty() ? std::string() : args.front();
}

} // namespace

bool processAlive(pid_t pid) {
    collectExited(); // a child of ours that has ended is a zombie until then
    const auto state = processState(pid);
    return state && *state != 'Z' && *state != 'X';
}

std::vector<pid_t> processesRunning(const fs::path& exe) {
    const std::string unixForm = lowerAscii(fs::absolute(exe).lexically_normal().string());
    const std::string windowsForm = lowerAscii(windowsPath(exe));
    std::vector<pid_t> found;
    for (pid_t pid : allProcesses()) {
        const std::string image = lowerAscii(argv0(pid));
        if ((image == unixForm || image == windowsForm) && processAlive(pid)) found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> processesWithVariable(const std::string& assignment) {
    std::vector<pid_t> found;
    for (pid_t pid : allProcesses()) {
        if (pid == ::getpid()) continue;
        const auto environment = readText("/proc/" + std::to_string(pid) + "/environ");
        if (!environment) continue;
        const auto variables = nulSeparated(*environment);
        if (std::find(variables.begin(), variables.end(), assignment) != variables.end() && processAlive(pid))
            found.push_back(pid);
    }
    return found;
}

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                 int passedFd) {
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> pairs;
    for (const auto& [name, value] : environment)
        pairs.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& pair : pairs)
        envp.push_back(pair.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // dup2 onto another number leaves the copy open across exec whatever the original's close-on-exec
    // flag; a descriptor that already has the child's number is moved away first.
    int movedFd = -1;
    if (passedFd == PassedFdInChild) passedFd = movedFd = ::fcntl(passedFd, F_DUPFD_CLOEXEC, 10);
    if (passedFd >= 0) posix_spawn_file_actions_adddup2(&actions, passedFd, PassedFdInChild);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int error = ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (movedFd >= 0) ::close(movedFd);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(error));
    }
    started()[pid_] = std::nullopt;
}

Process::Process(Process&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        kill();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

Process::~Process() {
    kill();
}

bool Process::running() {
    if (pid_ <= 0 || status_) return false;
    collectExited();
    const auto child = started().find(pid_);
    if (child == started().end()) throw std::logic_error("a process that the harness did not start");
    if (!child->second) return true;
    status_ = child->second;
    started().erase(child);
    return false;
}

std::optional<int> Process::waitExit(Millis timeout) {
    if (pid_ <= 0) return std::nullopt;
    if (!waitUntil([this] { return !running(); }, timeout)) return std::nullopt;
    return exitCode(*status_);
}

void Process::kill() {
    if (pid_ <= 0) return;
    if (running()) {
        ::kill(pid_, SIGKILL);
        waitUntil([this] { return !running(); }, 10s, 5ms);
    }
    pid_ = -1;
}

// ---------------------------------------------------------------------------------------------------------
// The X display

namespace {

// Windows come and go while the harness looks at them: an error about a vanished window must not end the
// test process (Xlib's default handler exits).
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

std::map<std::string, std::string> currentEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string pair(*entry);
        const auto equals = pair.find('=');
        if (equals != std::string::npos) environment[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    return environment;
}

} // namespace

namespace {

// Reads what `fd` yields up to its first line end, until the deadline or the end of the file.
std::string readLine(int fd, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
        if (left <= 0) return line;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return line;
        char buffer[32];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return line;
        line.append(buffer, static_cast<std::size_t>(count));
        if (line.find('\n') != std::string::npos) return line.substr(0, line.find('\n'));
    }
}

} // namespace

Xvfb::Xvfb() {
    XSetErrorHandler(ignoreXError);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    std::string number;
    try {
        server_ = Process({"Xvfb", "-displayfd", std::to_string(Process::PassedFdInChild), "-screen", "0",
                           "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                          currentEnvironment(), pipeFds[1]);
        ::close(pipeFds[1]); // so that the read ends when Xvfb does
        pipeFds[1] = -1;
        number = readLine(pipeFds[0], 10s);
    } catch (...) {
        ::close(pipeFds[0]);
        if (pipeFds[1] >= 0) ::close(pipeFds[1]);
        throw;
    }
    ::close(pipeFds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("Xvfb named no display (is it installed?)");
    number_ = std::stoi(number);
    display_ = XOpenDisplay(name().c_str());
    if (!display_) throw std::runtime_error("cannot open the display " + name() + " that Xvfb named");
}

Xvfb::~Xvfb() {
    if (display_) XCloseDisplay(display_);
    if (server_.pid() > 0 && server_.running()) {
        ::kill(server_.pid(), SIGTERM); // lets Xvfb remove its lock and socket
        server_.waitExit(5s);
    }
}

XWindow Xvfb::root() const {
    return DefaultRootWindow(display_);
}
int Xvfb::width() const {
    return DisplayWidth(display_, DefaultScreen(display_));
}
int Xvfb::height() const {
    return DisplayHeight(display_, DefaultScreen(display_));
}

// ---------------------------------------------------------------------------------------------------------
// Windows

namespace {

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// A window property's items: bytes for format 8, longs (as Xlib hands them out) for format 32.
struct Property {
    Atom type = 0;
    int format = 0;
    std::vector<unsigned char> bytes;
    std::vector<unsigned long> longs;
};

std::optional<Property> property(Display* display, XWindow window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom(display, name), 0, 1 << 16, False, AnyPropertyType, &type,
                           &format, &count, &remaining, &data) != Success ||
        type == 0) {
        if (data) XFree(data);
        return std::nullopt;
    }
    Property result{type, format, {}, {}};
    if (format == 8) result.bytes.assign(data, data + count);
    if (format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        result.longs.assign(items, items + count);
    }
    XFree(data);
    return result;
}

std::string windowName(Display* display, XWindow window) {
    if (auto name = property(display, window, "_NET_WM_NAME"); name && name->format == 8)
        return {name->bytes.begin(), name->bytes.end()};
    if (auto name = property(display, window, "WM_NAME"); name && name->format == 8)
        return {name->bytes.begin(), name->bytes.end()};
    return {};
}

void collectWindows(Display* display, XWindow parent, std::vector<XWindow>& windows) {
    XWindow root = 0, parentOfParent = 0;
    XWindow* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &parentOfParent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
        windows.push_back(children[i]);
        collectWindows(display, children[i], windows);
    }
    if (children) XFree(children);
}

bool matches(Display* display, XWindow window, const WindowQuery& query) {
    if (windowName(display, window) != query.name) return false;
    if (!windowViewable(display, window)) return false;
    const WindowInfo info = windowInfo(display, window);
    if (query.pid && info.pid != query.pid) return false;
    if (query.wmClass && info.instance != *query.wmClass && info.className != *query.wmClass) return false;
    if (query.transientFor && info.transientFor != query.transientFor) return false;
    if (query.owned && info.transientFor.has_value() != *query.owned) return false;
    return true;
}

} // namespace

std::vector<XWindow> findWindows(Display* display, const WindowQuery& query) {
    XSync(display, False);
    std::vector<XWindow> all;
    collectWindows(display, DefaultRootWindow(display), all);
    std::vector<XWindow> found;
    for (XWindow window : all)
        if (matches(display, window, query)) found.push_back(window);
    return found;
}

std::optional<XWindow> waitForWindow(Display* display, const WindowQuery& query, Millis timeout) {
    std::optional<XWindow> found;
    waitUntil(
        [&] {
            const auto windows = findWindows(display, query);
            if (!windows.empty()) found = windows.front();
            return found.has_value();
        },
        timeout);
    return found;
}

bool waitForNoWindow(Display* display, const WindowQuery& query, Millis timeout) {
    return waitUntil([&] { return findWindows(display, query).empty(); }, timeout);
}

WindowInfo windowInfo(Display* display, XWindow window) {
    WindowInfo info;
    info.name = windowName(display, window);
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
        if (hint.res_name) info.instance = hint.res_name, XFree(hint.res_name);
        if (hint.res_class) info.className = hint.res_class, XFree(hint.res_class);
    }
    if (auto pid = property(display, window, "_NET_WM_PID"); pid && !pid->longs.empty())
        info.pid = static_cast<pid_t>(pid->longs.front());
    XWindow owner = 0;
    if (XGetTransientForHint(display, window, &owner) && owner != 0) info.transientFor = owner;
    // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status; bit 1 of flags: decorations valid.
    if (auto hints = property(display, window, "_MOTIF_WM_HINTS"); hints && hints->longs.size() >= 3)
        if (hints->longs[0] & 2) info.motifDecorations = hints->longs[2];
    info.viewable = windowViewable(display, window);
    XWindow root = 0, parent = 0;
    XWindow* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        info.childOfRoot = parent == root;
        if (children) XFree(children);
    }
    info.geometry = windowGeometry(display, window);
    return info;
}

Rect windowGeometry(Display* display, XWindow window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    int x = 0, y = 0;
    XWindow child = 0;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

bool windowViewable(Display* display, XWindow window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// ---------------------------------------------------------------------------------------------------------
// Screen

namespace {

int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1))
        mask >>= 1, ++shift;
    return shift;
}

} // namespace

Image screenshot(Display* display, const Rect& area) {
    const int screen = DefaultScreen(display);
    const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    const int x1 = std::min(area.right(), DisplayWidth(display, screen));
    const int y1 = std::min(area.bottom(), DisplayHeight(display, screen));
    if (x1 <= x0 || y1 <= y0) return {};
    XSync(display, False);
    XImage* shot = XGetImage(display, DefaultRootWindow(display), x0, y0, static_cast<unsigned>(x1 - x0),
                             static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!shot) throw std::runtime_error("XGetImage failed");
    const int rs = shiftOf(shot->red_mask), gs = shiftOf(shot->green_mask), bs = shiftOf(shot->blue_mask);
    const bool direct = shot->bits_per_pixel == 32 && shot->byte_order == LSBFirst;
    Image image(x1 - x0, y1 - y0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            unsigned long pixel = 0;
            if (direct) {
                const auto* row =
                    reinterpret_cast<const unsigned char*>(shot->data + y * shot->bytes_per_line);
                pixel = little32(row + 4 * x);
            } else {
                pixel = XGetPixel(shot, x, y);
            }
            image.at(x, y) = Rgb{static_cast<std::uint8_t>((pixel & shot->red_mask) >> rs),
                                 static_cast<std::uint8_t>((pixel & shot->green_mask) >> gs),
                                 static_cast<std::uint8_t>((pixel & shot->blue_mask) >> bs)};
        }
    XDestroyImage(shot);
    return image;
}

Image screenshot(Display* display) {
    const int screen = DefaultScreen(display);
    return screenshot(display, {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
}

Image screenshotOf(Display* display, XWindow window) {
    return screenshot(display, windowGeometry(display, window));
}

CoverWindow::CoverWindow(Display* display, const Rect& area, Rgb colour) : display_(display) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True; // placed exactly where asked, whatever manages windows
    attributes.background_pixel = (static_cast<unsigned long>(colour.r) << 16) | (colour.g << 8) | colour.b;
    window_ =
        XCreateWindow(display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.width),
                      static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window_);
    XSync(display, False);
}

CoverWindow::~CoverWindow() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
}

Image waitForFirstPaint(Display* display, XWindow window, Millis timeout) {
    Image shot;
    const bool painted = waitUntil(
        [&] {
            shot = screenshotOf(display, window);
            if (shot.empty()) return false;
            const Rgb first = shot.at(0, 0);
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (shot.at(x, y) != first) return true;
            return false;
        },
        timeout);
    if (!painted) throw std::runtime_error("the window never showed anything but one colour");
    return shot;
}

DamageWatch::DamageWatch(Display* display, XWindow window) {
    connection_ = XOpenDisplay(DisplayString(display));
    if (!connection_) throw std::runtime_error("cannot open a second connection to the display");
    int errorBase = 0;
    if (!XDamageQueryExtension(connection_, &eventBase_, &errorBase)) {
        XCloseDisplay(connection_);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    damage_ = XDamageCreate(connection_, window, XDamageReportRawRectangles);
    // The server reports the whole window at once when the watch is made, as if it had just been drawn:
    // that report is in by the end of the round trip, and says nothing about drawing.
    XSync(connection_, False);
    collect();
    drawn_.clear();
}

DamageWatch::~DamageWatch() {
    XDamageDestroy(connection_, damage_); // an error if the window went first: ignored
    XCloseDisplay(connection_);
}

void DamageWatch::collect() {
    while (XPending(connection_) > 0) {
        XEvent event;
        XNextEvent(connection_, &event);
        if (event.type != eventBase_ + XDamageNotify) continue;
        const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
        drawn_.push_back({notify.area.x, notify.area.y, notify.area.width, notify.area.height});
    }
}

std::vector<Rect> DamageWatch::drawn() {
    XSync(connection_, False); // what the server has reported by now is read
    collect();
    return drawn_;
}

bool DamageWatch::waitForCovering(const Rect& area, Millis timeout) {
    return waitUntil(
        [&] {
            const std::vector<Rect> rects = drawn();
            return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return r.covers(area); });
        },
        timeout, 5ms);
}

// ---------------------------------------------------------------------------------------------------------
// Input

void Input::sync() {
    XFlush(display_);
    XSync(display_, False);
}

void Input::moveTo(Point p) {
    XTestFakeMotionEvent(display_, -1, p.x, p.y, CurrentTime);
    sync();
}

void Input::moveTo(XWindow window, Point p) {
    const Rect at = windowGeometry(display_, window);
    moveTo(Point{at.x + p.x, at.y + p.y});
}

void Input::press(unsigned button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    sync();
}

void Input::release(unsigned button) {
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
}

void Input::click(Point p, unsigned button) {
    moveTo(p);
    press(button);
    release(button);
}

void Input::click(XWindow window, Point p, unsigned button) {
    const Rect at = windowGeometry(display_, window);
    click(Point{at.x + p.x, at.y + p.y}, button);
}

unsigned Input::keycode(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) throw std::runtime_error("no key for keysym " + std::to_string(keysym));
    return code;
}

void Input::keyDown(unsigned long keysym) {
    XTestFakeKeyEvent(display_, keycode(keysym), True, CurrentTime);
    sync();
}

void Input::keyUp(unsigned long keysym) {
    XTestFakeKeyEvent(display_, keycode(keysym), False, CurrentTime);
    sync();
}

void Input::key(unsigned long keysym, const std::vector<unsigned long>& modifiers) {
    for (unsigned long modifier : modifiers)
        keyDown(modifier);
    keyDown(keysym);
    keyUp(keysym);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        keyUp(*modifier);
}

bool Input::activate(XWindow window, Millis timeout) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_TAKE_FOCUS", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    sync();
    return waitUntil(
        [&] {
            XWindow focused = 0;
            int revert = 0;
            XGetInputFocus(display_, &focused, &revert);
            return focused == window;
        },
        timeout);
}

// ---------------------------------------------------------------------------------------------------------
// Fixture log

std::ostream& operator<<(std::ostream& out, const LaunchRecord& record) {
    return out << "{path " << std::quoted(record.path) << ", command line " << std::quoted(record.commandLine)
               << ", flags " << record.flags << ", show " << record.showWindow << "}";
}

std::vector<LaunchRecord> readFixtureLog(const fs::path& file) {
    const auto text = readText(file);
    std::vector<LaunchRecord> records;
    if (!text) return records;
    std::size_t start = 0;
    for (std::size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text->substr(start, end - start);
        // path TAB command line TAB flags TAB show: the path holds no tab; the command line might.
        const auto first = line.find('\t');
        const auto last = line.rfind('\t');
        const auto beforeLast =
            last == std::string::npos || last == 0 ? std::string::npos : line.rfind('\t', last - 1);
        if (first == std::string::npos || beforeLast == std::string::npos || beforeLast < first)
            throw std::runtime_error(file.string() + ": malformed line: " + line);
        LaunchRecord record;
        record.path = line.substr(0, first);
        record.commandLine =
            first == beforeLast ? std::string() : line.substr(first + 1, beforeLast - first - 1);
        record.flags = std::stoul(line.substr(beforeLast + 1, last - beforeLast - 1));
        record.showWindow = static_cast<unsigned>(std::stoul(line.substr(last + 1)));
        records.push_back(record);
    }
    return records;
}

// ---------------------------------------------------------------------------------------------------------
// Stage

Stage::Stage(const std::string& testName, const std::string& launcherFolder)
    : root_(stageRoot() / testName), launcherDir_(root_ / launcherFolder) {
    const fs::path launcher = launcherExe(); // fails clearly before anything else when there is no build
    fs::remove_all(root_);
    fs::create_directories(launcherDir_);
    fs::copy_file(launcher, this->launcher(), fs::copy_options::overwrite_existing);
}

fs::path Stage::put(const fs::path& relative, std::string_view fixture) {
    const fs::path target = (relative.is_absolute() ? relative : launcherDir_ / relative).lexically_normal();
    fs::create_directories(target.parent_path());
    fs::copy_file(fixtureExe(fixture), target, fs::copy_options::overwrite_existing);
    return target;
}

void Stage::remove(const fs::path& relative) {
    fs::remove(relative.is_absolute() ? relative : launcherDir_ / relative);
}

void Stage::removeAll() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// ---------------------------------------------------------------------------------------------------------
// Wine

namespace {

constexpr const char* MarkerVariable = "KORVANE_E2E_SESSION";

std::string newMarker() {
    static std::atomic<int> counter{0};
    std::random_device random;
    std::ostringstream marker;
    marker << ::getpid() << "-" << counter++ << "-" << std::hex << random();
    return marker.str();
}

bool isWineserver(pid_t pid) {
    return lowerAscii(argv0(pid)).find("wineserver") != std::string::npos;
}

// Wine's own processes (its server and the services under C:\windows) carry the marker of the program
// that started them; they end with their server (WineServer::stop), after the test's programs.
bool isWineInfrastructure(pid_t pid) {
    return isWineserver(pid) || lowerAscii(argv0(pid)).rfind("c:\\windows\\", 0) == 0;
}

// Kills the processes that `find` lists until it lists none; false if some outlive the deadline.
bool killUntilNone(const std::function<std::vector<pid_t>()>& find) {
    return waitUntil(
        [&] {
            const auto alive = find();
            for (pid_t pid : alive)
                ::kill(pid, SIGKILL);
            return alive.empty();
        },
        10s, 10ms);
}

void requireReadyPrefix(const fs::path& prefix) {
    if (!fs::exists(prefix / ".korvane-ready"))
        throw std::runtime_error("the Wine prefix " + prefix.string() +
                                 " is not ready (run tools/wine-prefix)");
}

// Runs `wineserver args...` for `prefix` and waits until it returns.
void runWineserver(const fs::path& prefix, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"wineserver"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto environment = currentEnvironment();
    environment["WINEPREFIX"] = prefix.string();
    environment.erase(MarkerVariable);
    Process(argv, environment).waitExit(10s);
}

} // namespace

WineServer::WineServer(fs::path folder, const fs::path& shared) : prefix_(std::move(folder)) {
    requireReadyPrefix(shared);
    stop(); // a run that crashed may have left its server, its socket folder and its prefix behind
    fs::create_directories(prefix_);
    for (const auto& entry : fs::directory_iterator(shared)) {
        const fs::path item = entry.path().filename();
        if (item == "wineserver") continue;
        if (item.extension() == ".reg") {
            fs::copy_file(entry.path(), prefix_ / item);
        } else if (item == "dosdevices") {
            fs::create_directory(prefix_ / item);
            for (const auto& device : fs::directory_iterator(entry.path()))
                if (device.is_symlink())
                    fs::create_symlink(fs::read_symlink(device.path()),
                                       prefix_ / item / device.path().filename());
        } else
            fs::create_symlink(entry.path(), prefix_ / item);
    }
    // Started now rather than by the first program, and persistent: it stays between the test's programs
    // and ends only in stop(). `wineserver -p` returns once the server is up, so its socket folder exists.
    runWineserver(prefix_, {"-p"});
    if (!socketFolder())
        throw std::runtime_error("the Wine server for " + prefix_.string() + " did not start");
}

void WineServer::mapDrive(char letter, const fs::path& folder) {
    const fs::path drive =
        prefix_ / "dosdevices" / (std::string(1, static_cast<char>(std::tolower(letter))) + ":");
    fs::remove(drive);
    fs::create_symlink(fs::absolute(folder), drive);
}

WineServer::~WineServer() {
    stop();
}

std::optional<fs::path> WineServer::socketFolder() const {
    const auto text = readText(prefix_ / "wineserver");
    if (!text) return std::nullopt;
    std::string name = *text;
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    // Only a folder named wine-* directly under /tmp, whatever the file says.
    const fs::path folder = fs::path(name).is_absolute() ? fs::path(name) : fs::path("/tmp") / name;
    if (folder.parent_path() != "/tmp" || folder.filename().string().rfind("wine-", 0) != 0)
        return std::nullopt;
    return folder;
}

void WineServer::stop() {
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(prefix_, ignored))) return;
    if (const auto folder = socketFolder()) {
        const std::string onThisServer = "WINEPREFIX=" + prefix_.string();
        // Wine's services (explorer.exe's desktop, services.exe, winedevice.exe...) do not notice when their
        // server ends: they are ended first, with whatever else still runs on it.
        bool ended = killUntilNone([&] {
            auto programs = processesWithVariable(onThisServer);
            std::erase_if(programs, isWineserver);
            return programs;
        });
        // -k with SIGTERM rather than SIGINT: the server saves its registry and ends at once, where SIGINT
        // has it wait two seconds for programs that are gone already.
        runWineserver(prefix_, {"-k15"});
        ended = (waitUntil([&] { return processesWithVariable(onThisServer).empty(); }, 5s, 10ms) ||
                 killUntilNone([&] { return processesWithVariable(onThisServer); })) &&
                ended;
        if (!ended)
            std::cerr << "warning: processes of the Wine server for " << prefix_ << " outlived the kill\n";
        if (fs::is_directory(fs::symlink_status(*folder, ignored))) fs::remove_all(*folder, ignored);
    }
    fs::remove_all(prefix_, ignored); // links are removed, never followed
}

Wine::Wine(const Xvfb& xvfb, const fs::path& prefix, std::map<std::string, std::string> environment)
    : environment_(currentEnvironment()) {
    requireReadyPrefix(prefix);
    // What the outer environment might carry for a fixture must come from the test alone.
    environment_.erase("KORVANE_FIXTURE_LOG");
    environment_.erase("KORVANE_FIXTURE_STAY_MS");
    environment_["DISPLAY"] = xvfb.name();
    environment_["WINEPREFIX"] = prefix.string();
    environment_["WINEDEBUG"] = "-all";
    // No Mono or Gecko prompts, and no menu entries for the desktop (winemenubuilder), which every new
    // server would otherwise make.
    environment_["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d";
    environment_["WINEARCH"] = "win64";
    environment_[MarkerVariable] = newMarker();
    for (auto& [name, value] : environment)
        environment_[name] = value;
}

Wine::~Wine() {
    killAll();
}

Process& Wine::start(const fs::path& exe, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extraEnvironment) {
    std::vector<std::string> argv{"wine", exe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto environment = environment_;
    for (auto& [name, value] : extraEnvironment)
        environment[name] = value;
    started_.emplace_back(argv, environment);
    return started_.back();
}

std::vector<pid_t> Wine::processes() const {
    std::vector<pid_t> found =
        processesWithVariable(std::string(MarkerVariable) + "=" + environment_.at(MarkerVariable));
    std::erase_if(found, isWineInfrastructure);
    return found;
}

void Wine::killAll() {
    const bool ended = killUntilNone([this] { return processes(); });
    started_.clear();
    if (!ended) std::cerr << "warning: Wine processes of this test outlived the kill\n";
}

// ---------------------------------------------------------------------------------------------------------
// Session

Subreaper::Subreaper() {
    static const bool done = [] {
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) std::perror("PR_SET_CHILD_SUBREAPER");
        return true;
    }();
    (void)done;
}

Session::Session(const std::string& testName, const std::string& launcherFolder)
    : stage(testName, launcherFolder), wineServer(stageRoot() / (testName + ".wineprefix")),
      wine(xvfb, wineServer.prefix(), {{"KORVANE_FIXTURE_LOG", windowsPath(stage.log())}}),
      launcherPath_(windowsPath(stage.launcher())) {
    // The pointer starts in the middle of the screen, where the launcher's window may appear and take it as
    // a hover. Park it in the corner, away from any window, so "at start" means untouched.
    input.moveTo({xvfb.width() - 1, xvfb.height() - 1});
}

Session::~Session() {
    wine.killAll();
    wineServer.stop(); // before the display goes: Wine's desktop draws on it
    if (!keepStage_) stage.removeAll();
}

Process& Session::startLauncher(const std::map<std::string, std::string>& extraEnvironment) {
    return wine.start(stage.launcher(), {}, extraEnvironment);
}

Process& Session::startLauncherFromDrive(char letter) {
    wineServer.mapDrive(letter, stage.launcherDir());
    launcherPath_ = std::string(1, static_cast<char>(std::toupper(letter))) + ":\\korvane.exe";
    return wine.start(launcherPath_);
}

Process& Session::startLauncherWithWindir(const std::optional<std::string>& windir,
                                          const std::map<std::string, std::string>& extraEnvironment) {
    const fs::path starter = stage.put(stage.root() / "starter.exe", "starter");
    return wine.start(starter, {windir.value_or("--unset"), windowsPath(stage.launcher())}, extraEnvironment);
}

LauncherWindow Session::waitForLauncherWindow(Millis timeout) {
    WindowQuery query{.name = LauncherCaption, .wmClass = "korvane.exe", .owned = false};
    const auto found = waitForWindow(display(), query, timeout);
    if (!found) throw std::runtime_error("the launcher's window did not appear");
    LauncherWindow window;
    window.id = *found;
    window.geometry = windowGeometry(display(), *found);
    window.pid = windowInfo(display(), *found).pid.value_or(0);
    // Wine puts a paint on screen in parts as it goes, so a picture that shows something may still lack
    // the rest. settledPicture's repaint is handled after the first paint (which the launcher does before
    // it takes any message), so once that repaint is on screen, all of the first paint is too.
    settledPicture(window);
    return window;
}

Image Session::launcherPicture(const LauncherWindow& window) const {
    return screenshot(display(), window.geometry);
}

std::optional<XWindow> Session::waitForMessageBox(const LauncherWindow& owner, Millis timeout) {
    const WindowQuery query{.name = LauncherCaption, .wmClass = "korvane.exe", .transientFor = owner.id};
    const auto box = waitForWindow(display(), query, timeout);
    if (box) waitForFirstPaint(display(), *box, timeout);
    return box;
}

void Session::pressMessageBoxOk(XWindow box) {
    const fs::path report = stage.root() / "ok-button.txt";
    fs::remove(report);
    Process& control = wine.start(stage.put(stage.root() / "control.exe", "control"),
                                  {launcherPath_, "Button", "OK", windowsPath(report)});
    const auto code = control.waitExit(ReactionTimeout);
    Rect button;
    std::ifstream in(report);
    int right = 0, bottom = 0;
    if (code != 0 || !(in >> button.x >> button.y >> right >> bottom))
        throw std::runtime_error(
            "the control fixture found no OK button in the launcher's message box (exit " +
            (code ? std::to_string(*code) : std::string("none")) + ")");
    button.width = right - button.x;
    button.height = bottom - button.y;
    // Without a window manager Wine's screen coordinates are the X root's: the button lies in the box.
    const Rect area = windowGeometry(display(), box);
    if (button.width <= 0 || button.height <= 0 || !area.contains({button.x, button.y}) ||
        !area.contains({button.right() - 1, button.bottom() - 1}))
        throw std::runtime_error("the OK button at " + ::testing::PrintToString(button) +
                                 " lies outside its box at " + ::testing::PrintToString(area));
    input.click(button.center());
}

int Session::repaintLauncher(const std::optional<Rect>& area) {
    std::vector<std::string> args{launcherPath_};
    if (area)
        for (int value : {area->x, area->y, area->right(), area->bottom()})
            args.push_back(std::to_string(value));
    Process& repaint = wine.start(stage.put(stage.root() / "repaint.exe", "repaint"), args);
    return repaint.waitExit(ReactionTimeout).value_or(-1);
}

std::vector<LaunchRecord> Session::waitForRecords(std::size_t count, Millis timeout) const {
    std::vector<LaunchRecord> records;
    waitUntil(
        [&] {
            records = stage.records();
            return records.size() >= count;
        },
        timeout);
    return records;
}

bool Session::waitUntilNoneRuns(const std::vector<fs::path>& programs, Millis timeout) const {
    return waitUntil(
        [&] {
            return std::all_of(programs.begin(), programs.end(),
                               [](const fs::path& program) { return processesRunning(program).empty(); });
        },
        timeout);
}

Image Session::settledPicture(const LauncherWindow& window) {
    // Any drawing reported from now on that covers the pixel was flushed after this call, so it carries
    // everything drawn before; the repaint makes sure that one comes.
    DamageWatch watch(display(), window.id);
    if (repaintLauncher(FlushPixel) != 0)
        throw std::runtime_error("the repaint fixture found no launcher window to repaint");
    if (!watch.waitForCovering(FlushPixel))
        throw std::runtime_error("the launcher's repaint never reached the screen");
    return screenshot(display(), windowGeometry(display(), window.id));
}

fs::path Session::saveScreen(const std::string& name) const {
    const fs::path file = stage.root() / name;
    savePng(screenshot(display()), file);
    return file;
}

// ---------------------------------------------------------------------------------------------------------
// GoogleTest

std::string currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

void LauncherTest::SetUp() {
    session_ = std::make_unique<Session>(currentTestName());
}

void LauncherTest::TearDown() {
    if (!session_) return;
    if (HasFailure()) {
        session_->keepStage();
        try {
            std::cout << "screen at the failure: " << session_->saveScreen("failure-screen.png").string()
                      << "\n";
        } catch (const std::exception& error) {
            std::cout << "could not save the screen: " << error.what() << "\n";
        }
    }
    session_.reset();
}

} // namespace korvane::e2e
