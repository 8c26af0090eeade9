// The stored layout's rules that the highlight and the input routing rely on, and which element takes
// pointer input at a point.
#include "layout.h"

#include <gtest/gtest.h>

#include <optional>

namespace korvane {
namespace {

using layout::PixelRect;

const Element Banners[] = {Element::i1, Element::i2, Element::i3};

PixelRect highlightAround(Element banner) {
    const PixelRect b = layout::pixelsOf(banner);
    return {b.left - 8, b.top - 8, b.width + 16, b.height + 16};
}

bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.left < b.right() && b.left < a.right() && a.top < b.bottom() && b.top < a.bottom();
}

TEST(Layout, WindowIs754By641PixelsAndBlack) {
    EXPECT_EQ(layout::Window.clientWidthTwips / layout::TwipsPerPixel, 754);
    EXPECT_EQ(layout::Window.clientHeightTwips / layout::TwipsPerPixel, 641);
    EXPECT_EQ(layout::Window.background, 0x000000u);
    EXPECT_EQ(layout::Window.caption, L"Korvane");
}

TEST(Layout, PicturesAreShownAtTheirNaturalSize) {
    for (Element element : {Element::i1, Element::i2, Element::i3, Element::Image4}) {
        const auto& stored = layout::of(element);
        ASSERT_NE(stored.picture, nullptr);
        EXPECT_EQ(stored.twips.width, stored.picture->width * layout::TwipsPerPixel);
        EXPECT_EQ(stored.twips.height, stored.picture->height * layout::TwipsPerPixel);
    }
}

TEST(Layout, TheBannerWidthsDifferSoTheHighlightWidthNamesOneBanner) {
    EXPECT_NE(layout::of(Element::i1).twips.width, layout::of(Element::i2).twips.width);
    EXPECT_NE(layout::of(Element::i2).twips.width, layout::of(Element::i3).twips.width);
    EXPECT_NE(layout::of(Element::i1).twips.width, layout::of(Element::i3).twips.width);
}

TEST(Layout, TheHighlightNeverReachesAnotherBannerAndStaysInsideTheFrameOutline) {
    const PixelRect frame = layout::pixelsOf(Element::s);
    const int outline = layout::of(Element::s).shape->outlineWidth;
    const PixelRect inside{frame.left + outline, frame.top + outline, frame.width - 2 * outline,
                           frame.height - 2 * outline};
    for (Element framed : Banners) {
        const PixelRect band = highlightAround(framed);
        EXPECT_GE(band.left, inside.left) << testing::PrintToString(static_cast<int>(framed));
        EXPECT_GE(band.top, inside.top);
        EXPECT_LE(band.right(), inside.right());
        EXPECT_LE(band.bottom(), inside.bottom());
        for (Element other : Banners) {
            if (other != framed) {
                EXPECT_FALSE(overlap(band, layout::pixelsOf(other)));
            }
        }
    }
}

TEST(Layout, NoTwoElementsOverlapButTheBannersInsideTheFrame) {
    const Element free[] = {Element::Label1, Element::Label2, Element::Image4, Element::s};
    for (Element a : free) {
        for (Element b : free) {
            if (a != b) {
                EXPECT_FALSE(overlap(layout::pixelsOf(a), layout::pixelsOf(b)));
            }
        }
    }
    const PixelRect frame = layout::pixelsOf(Element::s);
    for (Element banner : Banners) {
        const PixelRect b = layout::pixelsOf(banner);
        EXPECT_TRUE(b.left > frame.left && b.right() < frame.right() && b.top > frame.top &&
                    b.bottom() < frame.bottom());
    }
}

// The banners lie above the highlight, so only its band shows around the framed one; the labels and the
// close picture lie above the frame and the highlight.
TEST(Layout, StacksTheElementsTopmostFirstAsTheWindowShowsThem) {
    const std::array<Element, ElementCount> expected{Element::i3,     Element::i2,     Element::i1,
                                                     Element::Label2, Element::Image4, Element::Label1,
                                                     Element::s,      Element::ss};
    EXPECT_EQ(layout::stackingTopmostFirst(), expected);
}

struct Point {
    const char* what;
    int x, y;
    std::optional<Element> receiver; // nullopt: the window itself
    friend void PrintTo(const Point& p, std::ostream* os) { *os << p.what; }
};

class InputAt : public testing::TestWithParam<Point> {};

TEST_P(InputAt, GoesToTheElementThatTakesIt) {
    const Point& p = GetParam();
    EXPECT_EQ(layout::inputElementAt(p.x, p.y), p.receiver) << p.what;
}

INSTANTIATE_TEST_SUITE_P(
    Layout, InputAt,
    testing::Values(Point{"empty background", 5, 5, std::nullopt},
                    Point{"background below the frame", 10, 560, std::nullopt},
                    Point{"outline of the frame", 16, 300, std::nullopt},
                    Point{"outline of the frame, bottom row", 400, 528, std::nullopt},
                    Point{"band of the highlight left of banner 1", 155, 150, std::nullopt},
                    Point{"band of the highlight above banner 1", 300, 90, std::nullopt},
                    Point{"inside the frame between banners", 100, 100, std::nullopt},
                    Point{"top left corner of banner 1", 160, 96, Element::i1},
                    Point{"bottom right pixel of banner 1", 710, 234, Element::i1},
                    Point{"just right of banner 1", 711, 150, std::nullopt},
                    Point{"banner 2", 41, 265, Element::i2},
                    Point{"banner 3, last row", 300, 496, Element::i3},
                    Point{"just below banner 3", 300, 497, std::nullopt},
                    Point{"close picture corner", 688, 8, Element::Image4},
                    Point{"close picture, bottom right", 739, 53, Element::Image4},
                    Point{"title label, right of its text", 390, 60, Element::Label1},
                    Point{"title label, top left", 24, 16, Element::Label1},
                    Point{"link label, left of its text", 125, 630, Element::Label2},
                    Point{"link label, last pixel of the window", 656, 640, Element::Label2}),
    [](const testing::TestParamInfo<Point>& info) { return "case" + std::to_string(info.index); });

} // namespace
} // namespace korvane
