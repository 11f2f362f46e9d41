#include "input/mouse.h"

#include <algorithm>
#include <cmath>

#include "client/session.h"
#include "input/modifier_keys.h"
#include "rfb/client_messages.h"

namespace input {

namespace {

constexpr uint16_t both_limits_from_cx = 1;  // BX of functions 7 and 8; DX (the other limit) stays 0

// One call of the mouse driver with the session's register blocks; returns its answer.
const register_block& call_mouse(mouse_state_t& mouse) {
    platform::call_interrupt(mouse_interrupt, mouse.input, mouse.output);
    return mouse.output;
}

// The driver numbers the buttons left, right, middle; RFB numbers them left, middle, right.
uint8_t button_mask(uint8_t driver_status) {
    const uint8_t right = driver_status & 0x02;
    const uint8_t middle = driver_status & 0x04;
    return static_cast<uint8_t>((driver_status & ~0x06) | right << 1 | middle >> 1);
}

}  // namespace

int16_t mouse_reset(client::session& session) {
    mouse_state_t& mouse = session.input.mouse;
    mouse.input.ax = mouse_api::fn_reset;
    return static_cast<int16_t>(call_mouse(mouse).ax);
}

void mouse_hide(client::session& session) {
    mouse_state_t& mouse = session.input.mouse;
    mouse.input.ax = mouse_api::fn_hide;
    call_mouse(mouse);
}

void mouse_set_range(client::session& session, int16_t horizontal_limit, int16_t vertical_limit) {
    mouse_state_t& mouse = session.input.mouse;
    mouse.input.ax = mouse_api::fn_horizontal_range;
    mouse.input.bx = both_limits_from_cx;
    mouse.input.cx = static_cast<uint16_t>(horizontal_limit);
    call_mouse(mouse);
    mouse.input.ax = mouse_api::fn_vertical_range;
    mouse.input.bx = both_limits_from_cx;
    mouse.input.cx = static_cast<uint16_t>(vertical_limit);
    call_mouse(mouse);
}

mouse_reading mouse_read(client::session& session) {
    mouse_state_t& mouse = session.input.mouse;
    mouse.input.ax = mouse_api::fn_read;
    const register_block& out = call_mouse(mouse);
    // The driver sets only bits 0 to 2 of BL.
    return {{static_cast<uint8_t>(out.bx & 0xFF), static_cast<int16_t>(out.cx), static_cast<int16_t>(out.dx)},
            static_cast<int8_t>(out.bx >> 8)};
}

namespace {

// The screen cell under a driver position: driver units run from 0 to twice the screen's width
// across (and to its height down), the far edges one past the last cell.
rfb::screen_point cell_under(client::session& session, const pointer_state& state) {
    const int32_t columns = rfb::screen_columns(session), rows = rfb::screen_rows(session);
    return {std::clamp<int32_t>(state.x / 2, 0, std::max(columns - 1, 0)),
            std::clamp<int32_t>(state.y, 0, std::max(rows - 1, 0))};
}

// A PointerEvent at the desktop pixel drawn under the pointer.
byte_string pointer_event_at(client::session& session, const pointer_state& state, uint8_t wheel_buttons = 0) {
    const rfb::desktop_point at = rfb::desktop_under(session, cell_under(session, state));
    const auto mask = static_cast<uint8_t>(button_mask(state.buttons) | wheel_buttons);
    return rfb::pointer_event_message(mask, static_cast<uint16_t>(at.x), static_cast<uint16_t>(at.y));
}

// Function 5 or 6 for one button.
click_count take_count(mouse_state_t& mouse, uint16_t function, uint16_t button) {
    mouse.input.ax = function;
    mouse.input.bx = button;
    const register_block& out = call_mouse(mouse);
    return {out.bx, static_cast<int16_t>(out.cx), static_cast<int16_t>(out.dx)};
}

bool driver_has_wheel(mouse_state_t& mouse) {
    mouse.input.ax = mouse_api::fn_wheel_check;
    const register_block& out = call_mouse(mouse);
    return out.ax == mouse_api::wheel_api_present && (out.cx & mouse_api::wheel_present) != 0;
}

// The reading half of a step: the state, then each button's counts, then the modifier keys held
// with the clicks just counted (the keyboard service keeps them until asked, however soon the user
// let go of them).
mouse_counts read_mouse_counts(client::session& session) {
    mouse_state_t& mouse = session.input.mouse;
    if (!mouse.track.started) mouse.has_wheel = driver_has_wheel(mouse);
    mouse_counts counts;
    counts.reading = mouse_read(session);
    if (!mouse.has_wheel) counts.reading.wheel = 0;
    for (uint16_t button = 0; button < mouse_button_count; ++button) {
        counts.presses[button] = take_count(mouse, mouse_api::fn_presses, button);
        counts.releases[button] = take_count(mouse, mouse_api::fn_releases, button);
    }
    note_held_modifiers(session, platform::shift_status());
    return counts;
}

void send_pointer_events(client::session& session, const std::vector<pointer_event>& events) {
    byte_string messages;
    for (const pointer_event& event : events) messages += pointer_event_at(session, event.state, event.wheel_buttons);
    send_among_held_modifiers(session, messages);
}

constexpr float follow_step_seconds = 0.1f;

// A pointer moved to an edge of the screen and resting there moves the 1:1 view that way, an
// eighth of the screen a step; the server's pointer then goes where it points.
void follow_edge(client::session& session) {
    mouse_state_t& mouse = session.input.mouse;
    const mouse_track& track = mouse.track;
    if (session.view.overview || !track.pointer_moved) return;
    const rfb::screen_point cell = cell_under(session, track.last);
    const int32_t columns = rfb::screen_columns(session), rows = rfb::screen_rows(session);
    const int32_t across = cell.column == 0 ? -1 : cell.column == columns - 1 ? 1 : 0;
    const int32_t down = cell.row == 0 ? -1 : cell.row == rows - 1 ? 1 : 0;
    if (across == 0 && down == 0) return;
    const float now = platform::clock_seconds();
    if (mouse.last_follow_seconds >= 0 && now >= mouse.last_follow_seconds &&
        now - mouse.last_follow_seconds < follow_step_seconds) {
        return;
    }
    mouse.last_follow_seconds = now;
    if (rfb::pan_view(session, across * std::max(columns / 8, 1), down * std::max(rows / 8, 1))) {
        send_pointer_events(session, {{track.last}});
    }
}

}  // namespace

void mouse_step(client::session& session) {
    const mouse_counts counts = read_mouse_counts(session);
    const mouse_step_events step = mouse_step_events_of(session.input.mouse.track, counts);
    send_pointer_events(session, step.events);
    session.input.mouse.track = step.after;
    follow_edge(session);
}

rfb::desktop_point pointer_on_desktop(client::session& session) {
    if (!session.input.mouse.track.started) return {};
    return rfb::desktop_under(session, cell_under(session, session.input.mouse.track.last));
}

byte_string button_releases(client::session& session) {
    const mouse_track& track = session.input.mouse.track;
    if (!track.told || (track.last.buttons & 0x07) == 0) return {};
    return pointer_event_at(session, {0, track.last.x, track.last.y});
}

void forget_buttons_down(client::session& session) { session.input.mouse.track.last.buttons = 0; }

}  // namespace input
