#include "layout.h"

#include "resource_ids.h"

#include <cmath>

namespace korvane::layout {
namespace {

constexpr Colour White = 0x00FFFFFF;
constexpr Colour DarkGrey = 0x00404040;
constexpr Colour SteelBlue = 0x00926747;

constexpr Label Label1Caption{L"// korvane", {L"Arial", 32, 700, false, false}, White, Align::Left};
// The host name of the home page, with capitals for display; the address itself is all lower case.
constexpr Label Label2Caption{L"www.Korvane.example", {L"Arial", 35, 400, true, true}, White, Align::Centre};

constexpr Picture Banner1Picture{KORVANE_BITMAP_BANNER1, 551, 139};
constexpr Picture Banner2Picture{KORVANE_BITMAP_BANNER2, 579, 120};
constexpr Picture Banner3Picture{KORVANE_BITMAP_BANNER3, 494, 81};
constexpr Picture ClosePicture{KORVANE_BITMAP_CLOSE, 52, 46};

constexpr Shape FrameShape{2, DarkGrey, std::nullopt};
constexpr Shape HighlightShape{0, 0, SteelBlue};

// Indexed by Element. The stored geometry of ss is replaced at load, before the window is first shown.
constexpr std::array<ElementLayout, ElementCount> Elements{{
    {Element::Label1, Kind::TextLabel, {360, 240, 5655, 735}, true, &Label1Caption, nullptr, nullptr},
    {Element::Label2, Kind::TextLabel, {1800, 8640, 8055, 975}, true, &Label2Caption, nullptr, nullptr},
    {Element::Image4, Kind::Picture, {10320, 120, 780, 690}, true, nullptr, &ClosePicture, nullptr},
    {Element::i1, Kind::Picture, {2400, 1440, 8265, 2085}, true, nullptr, &Banner1Picture, nullptr},
    {Element::i2, Kind::Picture, {600, 3960, 8685, 1800}, true, nullptr, &Banner2Picture, nullptr},
    {Element::i3, Kind::Picture, {3240, 6240, 7410, 1215}, true, nullptr, &Banner3Picture, nullptr},
    {Element::s, Kind::Shape, {240, 1080, 10815, 6855}, true, nullptr, nullptr, &FrameShape},
    {Element::ss, Kind::Shape, {1800, 1320, 2175, 2055}, true, nullptr, nullptr, &HighlightShape},
}};

constexpr std::array<Element, ElementCount> Stacking{Element::i3,     Element::i2,     Element::i1,
                                                     Element::Label2, Element::Image4, Element::Label1,
                                                     Element::s,      Element::ss};

// The stored geometry in whole pixels (every stored value is a multiple of 15 twips).
constexpr std::array<PixelRect, ElementCount> StoredPixels = [] {
    std::array<PixelRect, ElementCount> pixels{};
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        const Twips& t = Elements[k].twips;
        pixels[k] = {t.left / TwipsPerPixel, t.top / TwipsPerPixel, t.width / TwipsPerPixel,
                     t.height / TwipsPerPixel};
    }
    return pixels;
}();

// The elements that take pointer input, topmost first: every pointer move is hit-tested against these.
struct InputRect {
    Element element;
    PixelRect pixels;
};
constexpr auto InputTopmostFirst = [] {
    std::array<InputRect, 6> inputs{};
    std::size_t count = 0;
    for (Element element : Stacking) {
        const ElementLayout& stored = Elements[static_cast<std::size_t>(element)];
        if (stored.kind != Kind::Shape)
            inputs[count++] = {element, StoredPixels[static_cast<std::size_t>(element)]};
    }
    return inputs;
}();

} // namespace

const WindowLayout Window{L"Korvane", 11310, 9615, 0x00000000, KORVANE_ICON_GROUP};

const ElementLayout& of(Element element) {
    return Elements[static_cast<std::size_t>(element)];
}

const std::array<Element, ElementCount>& stackingTopmostFirst() {
    return Stacking;
}

int toPixels(float twips) {
    return static_cast<int>(std::lround(twips / static_cast<float>(TwipsPerPixel)));
}

PixelRect toPixels(float left, float top, float width, float height) {
    return {toPixels(left), toPixels(top), toPixels(width), toPixels(height)};
}

PixelRect pixelsOf(Element element) {
    return StoredPixels[static_cast<std::size_t>(element)];
}

std::optional<Element> inputElementAt(int x, int y) {
    for (const InputRect& input : InputTopmostFirst) {
        if (input.pixels.contains(x, y)) return input.element;
    }
    return std::nullopt;
}

std::optional<Element> banner(std::int16_t index) {
    switch (index) {
    case 1:
        return Element::i1;
    case 2:
        return Element::i2;
    case 3:
        return Element::i3;
    default:
        return std::nullopt;
    }
}

std::optional<std::int16_t> bannerIndex(Element element) {
    switch (element) {
    case Element::i1:
        return 1;
    case Element::i2:
        return 2;
    case Element::i3:
        return 3;
    default:
        return std::nullopt;
    }
}

} // namespace korvane::layout
