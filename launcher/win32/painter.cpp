#include "win32/painter.h"

#include "win32/error.h"

#include <cstdlib>
#include <string>

namespace korvane::win32 {
namespace {

std::size_t slot(Element element) {
    return static_cast<std::size_t>(element);
}

UniqueBrush solidBrush(layout::Colour colour) {
    UniqueBrush brush(::CreateSolidBrush(colour));
    if (!brush) throw systemError(L"Korvane could not create a brush to draw its window.");
    return brush;
}

// A bitmap resource is a BMP file without its file header: the DIB's header, its colour table (none for
// 24-bit pictures), then the pixels. Checked against the layout, so a wrong picture fails at start-up.
Painter::PictureBits pictureBits(HINSTANCE instance, const layout::Picture& picture) {
    const std::wstring what = L"Korvane could not load its picture " + decimal(picture.resourceId) + L".";
    const HRSRC found = ::FindResourceW(instance, MAKEINTRESOURCEW(picture.resourceId), MAKEINTRESOURCEW(2));
    const HGLOBAL loaded = found ? ::LoadResource(instance, found) : nullptr;
    const auto* info = static_cast<const BITMAPINFO*>(loaded ? ::LockResource(loaded) : nullptr);
    if (!info) throw systemError(what);
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const DWORD stride = (static_cast<DWORD>(picture.width) * 3 + 3) & ~3u; // rows are padded to 4 bytes
    if (::SizeofResource(instance, found) < sizeof header || header.biWidth != picture.width ||
        std::abs(header.biHeight) != picture.height || header.biBitCount != 24 ||
        header.biCompression != BI_RGB ||
        ::SizeofResource(instance, found) < header.biSize + stride * static_cast<DWORD>(picture.height))
        throw PlatformError(what);
    return {info, reinterpret_cast<const char*>(info) + header.biSize};
}

} // namespace

Scene sceneFromLayout() {
    Scene scene{};
    for (std::size_t k = 0; k < scene.size(); ++k) {
        const layout::ElementLayout& stored = layout::of(static_cast<Element>(k));
        scene[k] = {static_cast<float>(stored.twips.left), static_cast<float>(stored.twips.top),
                    static_cast<float>(stored.twips.width), static_cast<float>(stored.twips.height),
                    stored.visible};
    }
    return scene;
}

Painter::Painter(HINSTANCE instance) {
    background_ = solidBrush(layout::Window.background);

    for (Element element : layout::stackingTopmostFirst()) {
        const layout::ElementLayout& stored = layout::of(element);
        if (const layout::Picture* picture = stored.picture) {
            pictures_[slot(element)] = pictureBits(instance, *picture);
        }
        if (const layout::Label* label = stored.label) {
            const layout::Font& font = label->font;
            fonts_[slot(element)].reset(
                ::CreateFontW(-font.pixelHeight, 0, 0, 0, font.weight, font.italic, font.underline, FALSE,
                              ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                              DEFAULT_PITCH | FF_SWISS, std::wstring(font.face).c_str()));
            if (!fonts_[slot(element)])
                throw systemError(L"Korvane could not create the font of its labels.");
        }
        if (const layout::Shape* shape = stored.shape) {
            if (shape->fill) fills_[slot(element)] = solidBrush(*shape->fill);
            if (shape->outlineWidth > 0) outlines_[slot(element)] = solidBrush(shape->outline);
        }
    }
}

void Painter::paint(HDC dc, const RECT& dirty, const Scene& scene) const {
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, dirty.left, dirty.top, dirty.right, dirty.bottom);
    for (Element element : layout::stackingTopmostFirst()) {
        const ElementState& state = scene[slot(element)];
        if (state.visible) draw(dc, element, state);
    }
    ::FillRect(dc, &dirty, background_.get()); // what no element covers
    ::RestoreDC(dc, saved);
}

void Painter::draw(HDC dc, Element element, const ElementState& state) const {
    const layout::ElementLayout& stored = layout::of(element);
    const layout::PixelRect at = state.pixels();
    const auto done = [dc](int left, int top, int right, int bottom) {
        ::ExcludeClipRect(dc, left, top, right, bottom);
    };
    if (const layout::Picture* picture = stored.picture) {
        // Natural size, never stretched.
        const PictureBits& source = pictures_[slot(element)];
        ::SetDIBitsToDevice(dc, at.left, at.top, static_cast<DWORD>(picture->width),
                            static_cast<DWORD>(picture->height), 0, 0, 0, static_cast<UINT>(picture->height),
                            source.bits, source.info, DIB_RGB_COLORS);
        done(at.left, at.top, at.left + picture->width, at.top + picture->height);
    } else if (const layout::Label* label = stored.label) {
        // One opaque text output sets the whole box: the letters, and the window's black around them.
        const Selection selected(dc, fonts_[slot(element)].get());
        const auto length = static_cast<int>(label->caption.size());
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, label->caption.data(), length, &extent);
        const int x = label->align == layout::Align::Centre ? at.left + (at.width - extent.cx) / 2 : at.left;
        const RECT box{at.left, at.top, at.right(), at.bottom()};
        ::SetTextColor(dc, label->textColour);
        ::SetBkColor(dc, layout::Window.background);
        ::ExtTextOutW(dc, x, at.top, ETO_OPAQUE | ETO_CLIPPED, &box, label->caption.data(),
                      static_cast<UINT>(length), nullptr);
        done(box.left, box.top, box.right, box.bottom);
    } else if (const layout::Shape* shape = stored.shape) {
        if (const HBRUSH outline = outlines_[slot(element)].get()) {
            // The outline lies inside the rectangle, so the shape covers exactly its geometry.
            const int w = shape->outlineWidth;
            const RECT sides[] = {{at.left, at.top, at.right(), at.top + w},
                                  {at.left, at.bottom() - w, at.right(), at.bottom()},
                                  {at.left, at.top + w, at.left + w, at.bottom() - w},
                                  {at.right() - w, at.top + w, at.right(), at.bottom() - w}};
            for (const RECT& side : sides) {
                ::FillRect(dc, &side, outline);
                done(side.left, side.top, side.right, side.bottom);
            }
        }
        if (const HBRUSH inside = fills_[slot(element)].get()) {
            const RECT area{at.left, at.top, at.right(), at.bottom()};
            ::FillRect(dc, &area, inside);
            done(at.left, at.top, at.right(), at.bottom());
        }
    }
}

} // namespace korvane::win32
