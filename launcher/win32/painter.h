// Draws frmMain: its elements and the black background, so that nothing flickers.
//
// The elements are drawn topmost first, and each one is taken out of the clipping region once drawn, so
// every pixel is set exactly once, straight to its final colour: a banner never shows the highlight for
// an instant, nor the highlight the black beneath it. That needs no off-screen copy of the window, and so
// no 2 MB buffer to fill and copy before the first paint can show. Every GDI object it uses is made once,
// when the window is built, and lives as long as the painter: a paint creates none.
#pragma once

#include "layout.h"
#include "win32/handles.h"

#include <array>

namespace korvane::win32 {

// The run-time state of one element: geometry in twips, and visibility.
struct ElementState {
    float left, top, width, height;
    bool visible;
    layout::PixelRect pixels() const { return layout::toPixels(left, top, width, height); }
};

using Scene = std::array<ElementState, ElementCount>; // indexed by Element

Scene sceneFromLayout();

class Painter {
public:
    // A picture is drawn straight from the executable's resources, which stay mapped for the life of the
    // process: no copy of it is made, and no GDI object stands for it.
    struct PictureBits {
        const BITMAPINFO* info = nullptr;
        const void* bits = nullptr;
    };

    // Loads the pictures from the executable's resources; throws PlatformError when one is missing.
    explicit Painter(HINSTANCE instance);

    // Paints the `dirty` part of the window on `dc` (a paint DC, clipped to what needs painting).
    void paint(HDC dc, const RECT& dirty, const Scene& scene) const;

private:
    // Draws one element where the clipping region still lets it, then takes its area out of the region.
    void draw(HDC dc, Element element, const ElementState& state) const;

    UniqueBrush background_;
    std::array<PictureBits, ElementCount> pictures_;
    std::array<UniqueFont, ElementCount> fonts_;
    std::array<UniqueBrush, ElementCount> fills_;
    std::array<UniqueBrush, ElementCount> outlines_;
};

} // namespace korvane::win32
