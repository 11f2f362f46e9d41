#include "input/mouse.h"

#include <algorithm>
#include <cmath>

#include "input/modifier_keys.h"
#include "rfb/client_messages.h"

namespace input {

namespace {

constexpr uint16_t both_limits_from_cx = 1;  // BX of functions 7 and 8; DX (the other limit) stays 0

void call_mouse() { platform::call_interrupt(mouse_interrupt, mouse.input, mouse.output); }

// The driver numbers the buttons left, right, middle; RFB numbers them left, middle, right.
uint8_t button_mask(uint8_t driver_status) {
    const uint8_t right = driver_status & 0x02;
    const uint8_t middle = driver_status & 0x04;
    return static_cast<uint8_t>((driver_status & ~0x06) | right << 1 | middle >> 1);
}

}  // namespace

int16_t mouse_reset() {
    mouse.input.ax = mouse_api::fn_reset;
    call_mouse();
    return static_cast<int16_t>(mouse.output.ax);
}

void mouse_hide() {
    mouse.input.ax = mouse_api::fn_hide;
    call_mouse();
}

void mouse_set_range(int16_t horizontal_limit, int16_t vertical_limit) {
    mouse.input.ax = mouse_api::fn_horizontal_range;
    mouse.input.bx = both_limits_from_cx;
    mouse.input.cx = static_cast<uint16_t>(horizontal_limit);
    call_mouse();
    mouse.input.ax = mouse_api::fn_vertical_range;
    mouse.input.bx = both_limits_from_cx;
    mouse.input.cx = static_cast<uint16_t>(vertical_limit);
    call_mouse();
}

mouse_reading mouse_read() {
    mouse.input.ax = mouse_api::fn_read;
    call_mouse();
    // The driver sets only bits 0 to 2 of BL.
    return {{static_cast<uint8_t>(mouse.output.bx & 0xFF), static_cast<int16_t>(mouse.output.cx),
             static_cast<int16_t>(mouse.output.dx)},
            static_cast<int8_t>(mouse.output.bx >> 8)};
}

namespace {

// The screen cell under a driver position: driver units run from 0 to twice the screen's width
// across (and to its height down), the far edges one past the last cell.
rfb::screen_point cell_under(const pointer_state& state) {
    const int32_t columns = rfb::screen_columns(), rows = rfb::screen_rows();
    return {std::clamp<int32_t>(state.x / 2, 0, std::max(columns - 1, 0)),
            std::clamp<int32_t>(state.y, 0, std::max(rows - 1, 0))};
}

// A PointerEvent at the desktop pixel drawn under the pointer.
byte_string pointer_event_at(const pointer_state& state, uint8_t wheel_buttons = 0) {
    const rfb::desktop_point at = rfb::desktop_under(cell_under(state));
    const auto mask = static_cast<uint8_t>(button_mask(state.buttons) | wheel_buttons);
    return rfb::pointer_event_message(mask, static_cast<uint16_t>(at.x), static_cast<uint16_t>(at.y));
}

// Function 5 or 6 for one button.
click_count take_count(uint16_t function, uint16_t button) {
    mouse.input.ax = function;
    mouse.input.bx = button;
    call_mouse();
    return {mouse.output.bx, static_cast<int16_t>(mouse.output.cx), static_cast<int16_t>(mouse.output.dx)};
}

bool driver_has_wheel() {
    mouse.input.ax = mouse_api::fn_wheel_check;
    call_mouse();
    return mouse.output.ax == mouse_api::wheel_api_present && (mouse.output.cx & mouse_api::wheel_present) != 0;
}

// The reading half of a step: the state, then each button's counts, then the modifier keys held
// with the clicks just counted (the keyboard service keeps them until asked, however soon the user
// let go of them).
mouse_counts read_mouse_counts() {
    if (!mouse.track.started) mouse.has_wheel = driver_has_wheel();
    mouse_counts counts;
    counts.reading = mouse_read();
    if (!mouse.has_wheel) counts.reading.wheel = 0;
    for (uint16_t button = 0; button < mouse_button_count; ++button) {
        counts.presses[button] = take_count(mouse_api::fn_presses, button);
        counts.releases[button] = take_count(mouse_api::fn_releases, button);
    }
    note_held_modifiers(platform::shift_status());
    return counts;
}

void send_pointer_events(const std::vector<pointer_event>& events) {
    byte_string messages;
    for (const pointer_event& event : events) messages += pointer_event_at(event.state, event.wheel_buttons);
    send_among_held_modifiers(messages);
}

constexpr float follow_step_seconds = 0.1f;

// A pointer moved to an edge of the screen and resting there moves the 1:1 view that way, an
// eighth of the screen a step; the server's pointer then goes where it points.
void follow_edge() {
    const mouse_track& track = mouse.track;
    if (rfb::view.overview || !track.pointer_moved) return;
    const rfb::screen_point cell = cell_under(track.last);
    const int32_t columns = rfb::screen_columns(), rows = rfb::screen_rows();
    const int32_t across = cell.column == 0 ? -1 : cell.column == columns - 1 ? 1 : 0;
    const int32_t down = cell.row == 0 ? -1 : cell.row == rows - 1 ? 1 : 0;
    if (across == 0 && down == 0) return;
    const float now = platform::clock_seconds();
    if (mouse.last_follow_seconds >= 0 && now >= mouse.last_follow_seconds &&
        now - mouse.last_follow_seconds < follow_step_seconds) {
        return;
    }
    mouse.last_follow_seconds = now;
    if (rfb::pan_view(across * std::max(columns / 8, 1), down * std::max(rows / 8, 1))) {
        send_pointer_events({{track.last}});
    }
}

}  // namespace

void mouse_step() {
    const mouse_counts counts = read_mouse_counts();
    const mouse_step_events step = mouse_step_events_of(mouse.track, counts);
    send_pointer_events(step.events);
    mouse.track = step.after;
    follow_edge();
}

rfb::desktop_point pointer_on_desktop() {
    if (!mouse.track.started) return {};
    return rfb::desktop_under(cell_under(mouse.track.last));
}

byte_string button_releases() {
    const mouse_track& track = mouse.track;
    if (!track.told || (track.last.buttons & 0x07) == 0) return {};
    return pointer_event_at({0, track.last.x, track.last.y});
}

void forget_buttons_down() { mouse.track.last.buttons = 0; }

}  // namespace input
