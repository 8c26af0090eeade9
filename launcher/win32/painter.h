// Draws frmMain: the black background and the elements, lowest first, into an off-screen bitmap, then
// copies the part that needs it to the screen in one blit, so nothing flickers. Every GDI object it
// uses is made once, when the window is built, and lives as long as the painter: a paint creates none.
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

    void paint(HDC target, const RECT& dirty, const Scene& scene) const;

private:
    void draw(HDC dc, Element element, const ElementState& state) const;

    int width_, height_;
    UniqueDC buffer_;
    UniqueBitmap bufferBitmap_;
    UniqueBrush background_;
    std::array<PictureBits, ElementCount> pictures_;
    std::array<UniqueFont, ElementCount> fonts_;
    std::array<UniqueBrush, ElementCount> fills_;
    std::array<UniqueBrush, ElementCount> outlines_;
};

} // namespace korvane::win32
