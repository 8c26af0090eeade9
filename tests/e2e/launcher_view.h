// What the launcher's window must show, in window pixels, for the end-to-end tests that look at it: the
// layout's rectangles and colours, and the pictures that follow from them (which banner the highlight
// frames, the whole window with the highlight around banner k). The tests compare the real window's pixels
// with these; nothing here comes from the launcher's code.
#pragma once

#include "harness.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::e2e {

// The layout (left, top, width, height).
inline constexpr std::array<Rect, 3> Banners{{
    {160, 96, 551, 139}, // banner 1
    {40, 264, 579, 120}, // banner 2
    {216, 416, 494, 81}, // banner 3
}};
inline constexpr Rect LinkLabel{120, 576, 537, 65};
inline constexpr Rect ClosePicture{688, 8, 52, 46};
inline constexpr Rect TitleLabel{24, 16, 377, 49};
inline constexpr Rect Frame{16, 72, 721, 457}; // its outline is drawn inside, FrameLine wide
inline constexpr int FrameLine = 2;
// The highlight lies beneath the banners, this much larger than the framed banner on every side: only
// this band of it shows.
inline constexpr int HighlightMargin = 8;

// The programs that banners 1, 2 and 3 start, relative to the launcher's folder.
inline constexpr std::array<std::string_view, 3> BannerPrograms{VelmarkPath, GrimFenRiderPath,
                                                                TallowGreyPath};
// Puts a recorder at each banner's program in the stage; returns their full paths (banner 1, 2, 3).
std::vector<std::filesystem::path> putBannerPrograms(Stage& stage);

inline constexpr Rgb Black{0, 0, 0};          // the background
inline constexpr Rgb FrameGrey{64, 64, 64};   // the frame's outline
inline constexpr Rgb SteelBlue{71, 103, 146}; // the highlight

const Rect& banner(int k);   // banner 1, 2 or 3
Rect highlightAround(int k); // the highlight when it frames banner k
int bannerAt(Point p);       // the banner (1 to 3) that holds the window point, 0 for none

// The labels' white text (its anti-aliased edges aside).
bool nearWhite(Rgb colour);
// The bounding box of the near-white pixels of `window` inside `box` (empty when there are none).
Rect inkBounds(const Image& window, const Rect& box);

// Banner k's picture as the product carries it (launcher/assets), read once; throws if it is not of the
// banner's size.
const Image& bannerBitmap(int k);

// The window with the highlight around banner k: `start` (for the frame, the labels, the close picture
// and the background), with each banner as its bitmap, the band around banner k steel blue, and the bands
// around the other two black, as the background beneath them.
Image expectedWithBandAround(const Image& start, int k);

// The banner that the highlight frames in `window` (its picture, window-sized): the one whose band is all
// steel blue while the other two bands are all black; 0 when no band or more than one shows, or a band
// is partly drawn.
int framedBanner(const Image& window);

// Reads `window`'s picture, where the window is now, until the highlight frames banner k in it
// (framedBanner) or the deadline passes; returns the last picture read.
Image waitForFramed(Display* display, XWindow window, int k, Millis timeout = ReactionTimeout);

// Empty when `window` shows steel blue exactly in the band around banner k: all of that band and nowhere
// else. Otherwise what is wrong, for a failure message.
std::string bandAroundProblems(const Image& window, int k);

} // namespace korvane::e2e
