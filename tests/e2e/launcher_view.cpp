// The launcher's window as the end-to-end tests expect to see it.
#include "launcher_view.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace korvane::e2e {

const Rect& banner(int k) {
    if (k < 1 || k > 3) throw std::out_of_range("no banner " + std::to_string(k));
    return Banners[k - 1];
}

Rect highlightAround(int k) {
    return banner(k).inflated(HighlightMargin);
}

int bannerAt(Point p) {
    for (int k = 1; k <= 3; ++k)
        if (banner(k).contains(p)) return k;
    return 0;
}

namespace {

bool inBandAround(int k, Point p) {
    return highlightAround(k).contains(p) && !banner(k).contains(p);
}

// Calls visit(point, k) for every pixel of the band around each banner k: the only pixels that the
// highlight's place changes. The waits call the pictures below many times a second, so they visit these
// and not the whole window.
template <typename Visit> void forEachBandPixel(Visit visit) {
    for (int k = 1; k <= 3; ++k) {
        const Rect area = highlightAround(k);
        for (int y = area.y; y < area.bottom(); ++y)
            for (int x = area.x; x < area.right(); ++x)
                if (!banner(k).contains({x, y})) visit(Point{x, y}, k);
    }
}

} // namespace

std::vector<std::filesystem::path> putBannerPrograms(Stage& stage) {
    std::vector<std::filesystem::path> programs;
    for (std::string_view program : BannerPrograms)
        programs.push_back(stage.put(program));
    return programs;
}

bool nearWhite(Rgb colour) {
    return colour.r >= 230 && colour.g >= 230 && colour.b >= 230;
}

Rect inkBounds(const Image& window, const Rect& box) {
    int left = box.right(), top = box.bottom(), right = box.x - 1, bottom = box.y - 1;
    for (int y = box.y; y < box.bottom(); ++y)
        for (int x = box.x; x < box.right(); ++x)
            if (nearWhite(window.at(x, y))) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < left) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

const Image& bannerBitmap(int k) {
    static const std::vector<Image> bitmaps = [] {
        std::vector<Image> read;
        for (int b = 1; b <= 3; ++b) {
            read.push_back(readBmp(assetsDir() / ("banner" + std::to_string(b) + ".bmp")));
            if (read.back().width() != banner(b).width || read.back().height() != banner(b).height)
                throw std::runtime_error("banner" + std::to_string(b) + ".bmp is not of its layout size");
        }
        return read;
    }();
    banner(k); // checks k
    return bitmaps[k - 1];
}

Image expectedWithBandAround(const Image& start, int k) {
    Image expected = start;
    forEachBandPixel([&](Point p, int band) { expected.at(p.x, p.y) = band == k ? SteelBlue : Black; });
    for (int b = 1; b <= 3; ++b) {
        const Image& bitmap = bannerBitmap(b);
        const Rect& place = banner(b);
        for (int y = 0; y < place.height; ++y)
            for (int x = 0; x < place.width; ++x)
                expected.at(place.x + x, place.y + y) = bitmap.at(x, y);
    }
    return expected;
}

int framedBanner(const Image& window) {
    if (window.width() != LauncherWidth || window.height() != LauncherHeight) return 0;
    std::array<int, 4> blue{}, black{}, all{};
    forEachBandPixel([&](Point p, int band) {
        ++all[band];
        const Rgb colour = window.at(p);
        blue[band] += colour == SteelBlue;
        black[band] += colour == Black;
    });
    int framed = 0;
    for (int k = 1; k <= 3; ++k) {
        if (blue[k] == all[k]) {
            if (framed) return 0;
            framed = k;
        } else if (black[k] != all[k]) {
            return 0;
        }
    }
    return framed;
}

Image waitForFramed(Display* display, XWindow window, int k, Millis timeout) {
    Image picture;
    waitUntil(
        [&] {
            picture = screenshotOf(display, window);
            return framedBanner(picture) == k;
        },
        timeout);
    return picture;
}

std::string bandAroundProblems(const Image& window, int k) {
    if (window.width() != LauncherWidth || window.height() != LauncherHeight)
        return "the picture is " + std::to_string(window.width()) + "x" + std::to_string(window.height()) +
               ", not the whole window";
    int wrong = 0;
    std::ostringstream few;
    for (int y = 0; y < window.height(); ++y)
        for (int x = 0; x < window.width(); ++x) {
            const Point p{x, y};
            if (inBandAround(k, p) == (window.at(p) == SteelBlue)) continue;
            if (++wrong <= 5) few << " " << p << "=" << window.at(p);
        }
    if (wrong == 0) return {};
    return std::to_string(wrong) + " pixels wrong for the band around banner " + std::to_string(k) + ":" +
           few.str();
}

} // namespace korvane::e2e
