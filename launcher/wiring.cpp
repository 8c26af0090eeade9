#include "wiring.h"

#include "layout.h"

namespace korvane {
namespace {

struct Local {
    float x, y;
};

// Twips relative to the element's rectangle, or to the client area when there is no element.
Local localTwips(int x, int y, std::optional<Element> element) {
    const layout::PixelRect origin = element ? layout::pixelsOf(*element) : layout::PixelRect{};
    return {static_cast<float>((x - origin.left) * layout::TwipsPerPixel),
            static_cast<float>((y - origin.top) * layout::TwipsPerPixel)};
}

} // namespace

void Wiring::buttonDown(int x, int y, MouseButton button, std::int16_t shift) {
    const std::optional<Element> target = layout::inputElementAt(x, y);
    if (button == MouseButton::Left) pressed_ = target;
    const Local at = localTwips(x, y, target);
    const auto value = static_cast<std::int16_t>(button);
    if (!target) {
        form_.Form_MouseDown(value, shift, at.x, at.y);
    } else if (*target == Element::Label1) {
        form_.Label1_MouseDown(value, shift, at.x, at.y);
    }
    // Banners, Label2 and Image4 have no mouse-down handler: the press is theirs and goes no further.
}

void Wiring::buttonUp(int x, int y, MouseButton button) {
    if (button != MouseButton::Left) return;
    const std::optional<Element> pressed = pressed_;
    pressed_.reset();
    const std::optional<Element> target = layout::inputElementAt(x, y);
    if (!pressed || target != pressed) return;
    if (const auto index = layout::bannerIndex(*target)) {
        form_.i_Click(*index);
    } else if (*target == Element::Image4) {
        form_.Image4_Click();
    } else if (*target == Element::Label2) {
        form_.Label2_Click();
    }
}

void Wiring::pointerMove(int x, int y, std::int16_t buttons, std::int16_t shift) {
    const std::optional<Element> target = layout::inputElementAt(x, y);
    if (!target) return;
    if (const auto index = layout::bannerIndex(*target)) {
        const Local at = localTwips(x, y, target);
        form_.i_MouseMove(*index, buttons, shift, at.x, at.y);
    }
}

} // namespace korvane
