#pragma once
// What one mouse step sends, worked out from what the driver counted and what the server has:
// pure (no driver calls, no screen), so every case of it is a row of a table.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace input {

inline constexpr size_t mouse_button_count = 3;  // the driver's buttons: 0 left, 1 right, 2 middle

// The mouse as the driver reports it: buttons bit 0 left, 1 right, 2 middle (higher bits as they
// come), the position in driver units.
struct pointer_state {
    uint8_t buttons = 0;
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const pointer_state&) const = default;
};

// Function 3's answer: the state now and the wheel's notches since the last read (BH; negative
// away from the user).
struct mouse_reading {
    pointer_state pointer;
    int8_t wheel = 0;
    bool operator==(const mouse_reading&) const = default;
};

// Function 5 or 6 for one button: how many presses (releases) since the last call, and where the
// last of them happened.
struct click_count {
    uint16_t count = 0;
    int16_t x = 0;
    int16_t y = 0;
};

// What one step reads from the driver.
struct mouse_counts {
    mouse_reading reading;  // wheel 0 when the driver has no wheel
    click_count presses[mouse_button_count];
    click_count releases[mouse_button_count];
};

// Presses and releases of one button counted but not yet sent: a click the driver counted between
// the step's two calls for it shows its release before its press.
struct pending_clicks {
    uint32_t presses = 0;
    uint32_t releases = 0;
};

// What the steps so far leave for the next.
struct mouse_track {
    bool started = false;  // a first step has read the mouse
    pointer_state last;    // the state as the last step left it
    bool told = false;     // a PointerEvent has gone out: the server has `last`
    pending_clicks pending[mouse_button_count];
    bool pointer_moved = false;  // the pointer has moved since the session began
};

// One PointerEvent: the driver state it reports, with RFB's wheel buttons (4 and 5, mask bits 3
// and 4) pressed among it.
struct pointer_event {
    pointer_state state;
    uint8_t wheel_buttons = 0;
    bool operator==(const pointer_event&) const = default;
};

struct mouse_step_events {
    std::vector<pointer_event> events;
    mouse_track after;
};

// The events of one step, in order: every press and release counted (pressed and released in turn
// from where the server has the button, up to 32 clicks of a button a step, each where it
// happened), then the state now if it differs from the last, then a press and a release of RFB
// button 4 (away) or 5 (towards) for each notch of the wheel. The first step sends nothing and
// forgets what came before it: the server's pointer stays where it is until the user moves the
// mouse or changes a button.
mouse_step_events mouse_step_events_of(const mouse_track& before, const mouse_counts& counts);

}  // namespace input
