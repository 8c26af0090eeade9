// The stored layout of frmMain: the window's settings and its eight elements, with their geometry,
// stacking, captions, fonts, colours and pictures. Everything here is fixed at build time; the Win32
// backend turns it into the window, and the hit test below decides which element takes a pointer event.
#pragma once

#include "platform.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane::layout {

inline constexpr int TwipsPerPixel = 15; // at 96 dpi

enum class Kind : std::uint8_t { TextLabel, Picture, Shape };

struct Twips {
    int left, top, width, height;
};

struct PixelRect {
    int left, top, width, height;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool contains(int x, int y) const { return x >= left && x < right() && y >= top && y < bottom(); }
    bool operator==(const PixelRect&) const = default;
};

// Colours as 0x00BBGGRR, the layout of a Win32 COLORREF.
using Colour = std::uint32_t;

struct Font {
    std::wstring_view face;
    int pixelHeight; // character height at 96 dpi (24 pt = 32 px)
    int weight;      // 400 normal, 700 bold
    bool italic;
    bool underline;
};

enum class Align : std::uint8_t { Left, Centre };

struct Label {
    std::wstring_view caption;
    Font font;
    Colour textColour;
    Align align;
};

struct Picture {
    int resourceId;
    int width, height; // pixels
};

struct Shape {
    int outlineWidth; // pixels, drawn inside the rectangle; 0 for none
    Colour outline;
    std::optional<Colour> fill; // nullopt: transparent inside
};

struct ElementLayout {
    Element element;
    Kind kind;
    Twips twips;
    bool visible;
    const Label* label;
    const Picture* picture;
    const Shape* shape;
};

struct WindowLayout {
    std::wstring_view caption;
    int clientWidthTwips, clientHeightTwips;
    Colour background;
    int iconResourceId;
};

extern const WindowLayout Window;

// The layout of one element.
const ElementLayout& of(Element element);

// All elements, topmost first.
const std::array<Element, ElementCount>& stackingTopmostFirst();

// Whole pixels of a geometry in twips (15 twips to the pixel, rounded to nearest).
int toPixels(float twips);
PixelRect toPixels(float left, float top, float width, float height);
PixelRect pixelsOf(Element element);

// The element that takes pointer input at a client point, or nullopt for the window itself. Labels and
// pictures take input over their whole rectangles; shapes take none, so a point over them falls through.
// Only input-taking elements matter here, and their geometry never changes after load.
std::optional<Element> inputElementAt(int x, int y);

// Banner k of the array i (Index 1..3).
std::optional<Element> banner(std::int16_t index);
std::optional<std::int16_t> bannerIndex(Element element);

} // namespace korvane::layout
