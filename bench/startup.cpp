// The Wine-side figures of tools/bench: start-up time, idle CPU and peak memory of the launcher, each
// against the baseline program (bench/baseline.c) run under the same Wine in the same Xvfb display.
//
//   korvane_bench_startup [--pairs N] [--idle-seconds S] [--out FILE]
//
// Start-up: from the moment the Unix process is spawned (`wine <exe>`, which becomes the Windows process)
// to the moment its window's final pixels are on screen, polled every half millisecond with one-pixel
// reads: for the launcher the frame's outline, a highlight pixel and two pixels of each banner (one blit
// puts them all on screen at once), for the baseline its magenta marker pixel. Runs alternate, launcher
// first, after one unmeasured warm-up of each; the figure is the median of the per-pair ratios. A
// full-screen cover window of our own lies beneath the programs' windows, so a program's window that goes
// away leaves the cover's colour behind and never a picture that the next run could mistake for its own.
// Memory: VmHWM of the same processes once they have reached their message loop. Idle: utime+stime of both,
// started side by side, over the idle window once their CPU time has stopped changing, the pointer in a
// corner. Writes key=value lines to FILE and a readable summary to standard output.
#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr Rgb FrameGrey{64, 64, 64};
constexpr Rgb SteelBlue{71, 103, 146};
constexpr Rgb Magenta{255, 0, 255};
constexpr Rgb CoverColour{16, 32, 48};
constexpr Millis StartTimeout = 30s;

Rgb pixelAt(Display* display, Point p) {
    const Image one = screenshot(display, Rect{p.x, p.y, 1, 1});
    if (one.empty()) return {};
    return one.at(0, 0);
}

// A window point and the colour that the final picture has there.
struct Probe {
    Point at;
    Rgb colour;
};

struct Program {
    std::string label;
    fs::path exe;
    std::string caption;
    std::string wmClass;
    std::vector<Probe> probes; // all of them show their colour: the window is painted
};

struct Sample {
    double mappedMs = 0;
    double paintedMs = 0;
    long hwmKiB = 0;
};

std::optional<std::string> statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
    return std::nullopt;
}

long peakResidentKiB(pid_t pid) {
    const auto value = statusField(pid, "VmHWM");
    if (!value) throw std::runtime_error("no VmHWM for process " + std::to_string(pid));
    return std::strtol(value->c_str(), nullptr, 10);
}

// utime + stime of the whole process (all its threads), in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) throw std::runtime_error("no stat for process " + std::to_string(pid));
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the command: state(3) ... utime is field 14, stime field 15 of the whole line.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) utime = std::stol(field);
        if (number == 15) stime = std::stol(field);
    }
    return utime + stime;
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value below which `fraction` of the values lie (nearest rank).
double quantile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

class Bench {
public:
    Bench() : stage_("bench-startup"), wine_(xvfb_, winePrefix(), {}) {
        Input(display()).moveTo({xvfb_.width() - 1, xvfb_.height() - 1});
    }

    Display* display() const { return xvfb_.display(); }
    Rect screen() const { return {0, 0, xvfb_.width(), xvfb_.height()}; }
    const Stage& stage() const { return stage_; }

    struct Running {
        Process* process;
        XWindow window;
        Rect geometry;
        Sample sample;
    };

    // Starts the program and times it to its window being mapped and painted.
    Running start(const Program& program) {
        const WindowQuery query{.name = program.caption, .wmClass = program.wmClass, .owned = false};
        if (!findWindows(display(), query).empty())
            throw std::runtime_error("a window of " + program.label + " is already on screen");
        const auto started = Clock::now();
        Process& process = wine_.start(program.exe);
        Running running{&process, 0, {}, {}};
        WindowQuery ours = query;
        ours.pid = process.pid();
        const auto deadline = started + StartTimeout;
        for (;;) {
            const auto found = findWindows(display(), ours);
            if (!found.empty()) {
                running.sample.mappedMs = millisSince(started);
                running.window = found.front();
                break;
            }
            if (!process.running())
                throw std::runtime_error(program.label + " ended before its window showed");
            if (Clock::now() > deadline) throw std::runtime_error(program.label + "'s window did not appear");
            std::this_thread::sleep_for(500us);
        }
        running.geometry = windowGeometry(display(), running.window);
        for (;;) {
            const bool painted =
                std::all_of(program.probes.begin(), program.probes.end(), [&](const Probe& probe) {
                    return pixelAt(display(), {running.geometry.x + probe.at.x,
                                               running.geometry.y + probe.at.y}) == probe.colour;
                });
            if (painted) break;
            if (Clock::now() > deadline)
                throw std::runtime_error(program.label + "'s window was never painted");
            std::this_thread::sleep_for(500us);
        }
        running.sample.paintedMs = millisSince(started);
        // Memory once start-up is over: the program has handled a paint that the repaint fixture sent
        // it, so it has reached its message loop. One pixel, which it paints as it is already.
        Process& repaint = wine_.start(fixtureExe("repaint"), {windowsPath(program.exe), "0", "0", "1", "1"});
        if (repaint.waitExit(10s) != 0)
            throw std::runtime_error(program.label + "'s window did not take a repaint after start-up");
        running.sample.hwmKiB = peakResidentKiB(process.pid());
        return running;
    }

    void stop(const Program& program, Running& running) {
        running.process->kill();
        const WindowQuery query{.name = program.caption, .wmClass = program.wmClass, .owned = false};
        if (!waitForNoWindow(display(), query, 10s))
            throw std::runtime_error(program.label + "'s window stayed after its process was killed");
    }

private:
    Xvfb xvfb_;
    Stage stage_;
    Wine wine_;
};

std::vector<Probe> launcherProbes() {
    // The layout's banners and the highlight around banner 1, as at start.
    const Rect banners[] = {{160, 96, 551, 139}, {40, 264, 579, 120}, {216, 416, 494, 81}};
    const char* files[] = {"banner1.bmp", "banner2.bmp", "banner3.bmp"};
    std::vector<Probe> probes{{{16, 300}, FrameGrey}, {{156, 92}, SteelBlue}};
    for (int k = 0; k < 3; ++k) {
        const Image picture = readBmp(assetsDir() / files[k]);
        for (const Point inside : {Point{picture.width() / 2, picture.height() / 2},
                                   Point{picture.width() / 4, picture.height() * 3 / 4}})
            probes.push_back({{banners[k].x + inside.x, banners[k].y + inside.y}, picture.at(inside)});
    }
    return probes;
}

int run(int pairs, int idleSeconds, const fs::path& out) {
    Bench bench;
    const fs::path baselineBuilt = win64Dir() / "bench" / "baseline.exe";
    if (!fs::is_regular_file(baselineBuilt))
        throw std::runtime_error(baselineBuilt.string() + " is missing (cmake --build --preset win64)");
    const fs::path baselineExe = bench.stage().launcherDir() / "baseline.exe";
    fs::copy_file(baselineBuilt, baselineExe, fs::copy_options::overwrite_existing);

    const Program launcher{"launcher", bench.stage().launcher(), LauncherCaption, "korvane.exe",
                           launcherProbes()};
    const Program baseline{"baseline", baselineExe, "Baseline", "baseline.exe", {{{0, 0}, Magenta}}};

    Display* display = bench.display();
    CoverWindow cover(display, bench.screen(), CoverColour);

    // Warm-up: the first program on a new display starts Wine's desktop and services.
    for (const Program* program : {&baseline, &launcher}) {
        auto running = bench.start(*program);
        bench.stop(*program, running);
    }

    std::vector<Sample> launcherSamples, baselineSamples;
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        auto first = bench.start(launcher);
        bench.stop(launcher, first);
        auto second = bench.start(baseline);
        bench.stop(baseline, second);
        launcherSamples.push_back(first.sample);
        baselineSamples.push_back(second.sample);
        ratios.push_back(first.sample.paintedMs / second.sample.paintedMs);
        std::cout << "pair " << pair + 1 << ": launcher mapped " << std::fixed << std::setprecision(1)
                  << first.sample.mappedMs << " ms, painted " << first.sample.paintedMs << " ms, VmHWM "
                  << first.sample.hwmKiB << " KiB; baseline mapped " << second.sample.mappedMs
                  << " ms, painted " << second.sample.paintedMs << " ms, VmHWM " << second.sample.hwmKiB
                  << " KiB; ratio " << std::setprecision(3) << ratios.back() << "\n";
    }

    // Idle: both side by side, the pointer in the corner, after their CPU time has stopped changing.
    auto idleLauncher = bench.start(launcher);
    auto idleBaseline = bench.start(baseline);
    const pid_t pids[] = {idleLauncher.process->pid(), idleBaseline.process->pid()};
    long before[2] = {cpuTicks(pids[0]), cpuTicks(pids[1])};
    const bool settled = waitUntil(
        [&] {
            const long now[2] = {cpuTicks(pids[0]), cpuTicks(pids[1])};
            const bool same = now[0] == before[0] && now[1] == before[1];
            before[0] = now[0], before[1] = now[1];
            return same;
        },
        20s, 1s);
    const long idleStart[2] = {cpuTicks(pids[0]), cpuTicks(pids[1])};
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds)); // the measuring window itself
    const long idleTicks[2] = {cpuTicks(pids[0]) - idleStart[0], cpuTicks(pids[1]) - idleStart[1]};
    const long idleHwm[2] = {peakResidentKiB(pids[0]), peakResidentKiB(pids[1])};
    bench.stop(launcher, idleLauncher);
    bench.stop(baseline, idleBaseline);

    auto column = [](const std::vector<Sample>& samples, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& s : samples)
            values.push_back(s.*field);
        return values;
    };
    auto hwm = [](const std::vector<Sample>& samples) {
        std::vector<double> values;
        for (const Sample& s : samples)
            values.push_back(double(s.hwmKiB));
        return values;
    };
    const double launcherHwm = median(hwm(launcherSamples)), baselineHwm = median(hwm(baselineSamples));
    std::ostringstream list;
    for (std::size_t k = 0; k < ratios.size(); ++k)
        list << (k ? "," : "") << std::fixed << std::setprecision(3) << ratios[k];

    std::ofstream file(out);
    file << std::fixed << std::setprecision(3);
    file << "startup.pairs=" << pairs << "\n"
         << "startup.launcher.mapped_ms=" << median(column(launcherSamples, &Sample::mappedMs)) << "\n"
         << "startup.launcher.painted_ms=" << median(column(launcherSamples, &Sample::paintedMs)) << "\n"
         << "startup.baseline.mapped_ms=" << median(column(baselineSamples, &Sample::mappedMs)) << "\n"
         << "startup.baseline.painted_ms=" << median(column(baselineSamples, &Sample::paintedMs)) << "\n"
         << "startup.ratios=" << list.str() << "\n"
         << "startup.ratio=" << median(ratios) << "\n"
         << "startup.ratio_q1=" << quantile(ratios, 0.25) << "\n"
         << "startup.ratio_q3=" << quantile(ratios, 0.75) << "\n"
         << "memory.launcher.vmhwm_kib=" << launcherHwm << "\n"
         << "memory.baseline.vmhwm_kib=" << baselineHwm << "\n"
         << "memory.extra_kib=" << launcherHwm - baselineHwm << "\n"
         << "memory.idle.launcher.vmhwm_kib=" << idleHwm[0] << "\n"
         << "memory.idle.baseline.vmhwm_kib=" << idleHwm[1] << "\n"
         << "idle.seconds=" << idleSeconds << "\n"
         << "idle.settled=" << (settled ? "yes" : "no") << "\n"
         << "idle.launcher.ticks=" << idleTicks[0] << "\n"
         << "idle.baseline.ticks=" << idleTicks[1] << "\n"
         << "idle.ticks_per_second=" << ::sysconf(_SC_CLK_TCK) << "\n";
    if (!file) throw std::runtime_error("cannot write " + out.string());
    return 0;
}

} // namespace
} // namespace korvane::e2e

int main(int argc, char** argv) {
    int pairs = 7, idleSeconds = 10;
    std::filesystem::path out = "startup.txt";
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string option = argv[k];
        if (option == "--pairs")
            pairs = std::max(1, std::atoi(argv[k + 1]));
        else if (option == "--idle-seconds")
            idleSeconds = std::max(1, std::atoi(argv[k + 1]));
        else if (option == "--out")
            out = argv[k + 1];
        else {
            std::cerr << "usage: " << argv[0] << " [--pairs N] [--idle-seconds S] [--out FILE]\n";
            return 2;
        }
    }
    try {
        return korvane::e2e::run(pairs, idleSeconds, out);
    } catch (const std::exception& error) {
        std::cerr << "bench: " << error.what() << "\n";
        return 1;
    }
}
