// The event wiring of frmMain: which pointer event over which element reaches which handler.
//
// The backend reports raw input in client pixels; this class hit-tests it against the layout and calls
// the one handler that the element has for that event, or drops the event when it has none. A click is
// a left press and a left release over the same element. Positions handed to handlers are twips,
// relative to the element (or to the window for the window's own events).
#pragma once

#include "frm_main.h"
#include "platform.h"

#include <cstdint>
#include <optional>

namespace korvane {

// Mouse button values as the handlers see them.
enum class MouseButton : std::int16_t { Left = 1, Right = 2, Middle = 4 };

// Modifier keys as the handlers see them (Shift 1, Ctrl 2, Alt 4, combined).
namespace shift {
inline constexpr std::int16_t Shift = 1, Ctrl = 2, Alt = 4;
}

class Wiring {
public:
    explicit Wiring(frmMain& form) : form_(form) {}

    void load() { form_.Form_Load(); }
    void paint() { form_.Form_Paint(); }
    void unload(std::int16_t& cancel) { form_.Form_Unload(cancel); }

    void buttonDown(int x, int y, MouseButton button, std::int16_t shift);
    void buttonUp(int x, int y, MouseButton button);
    // `buttons` holds the buttons down during the move (1, 2, 4 combined).
    void pointerMove(int x, int y, std::int16_t buttons, std::int16_t shift);
    // The window lost the mouse capture (a drag began, or another window took it): no click may follow.
    void captureLost() { pressed_.reset(); }

private:
    frmMain& form_;
    std::optional<Element> pressed_; // element under the left press that may still become a click
};

} // namespace korvane
