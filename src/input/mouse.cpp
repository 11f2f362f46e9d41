#include "input/mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/session.h"
#include "input/modifier_keys.h"
#include "rfb/client_messages.h"
#include "transport/transport.h"

namespace input {

namespace {

constexpr uint16_t fn_reset = 0;
constexpr uint16_t fn_hide = 2;
constexpr uint16_t fn_read = 3;
constexpr uint16_t fn_presses = 5;
constexpr uint16_t fn_releases = 6;
constexpr uint16_t fn_horizontal_range = 7;
constexpr uint16_t fn_vertical_range = 8;
constexpr uint16_t fn_wheel_check = 0x11;
constexpr uint16_t both_limits_from_cx = 1;  // BX of functions 7 and 8; DX (the other limit) stays 0
constexpr uint16_t wheel_api_present = 0x574D;  // function 11h's AX when the driver has a wheel API
constexpr uint16_t wheel_present = 1;           // ... and CX bit 0 when there is a wheel

constexpr size_t button_count = 3;  // the driver's buttons: 0 left, 1 right, 2 middle
// Presses (and as many releases) of one button that one step sends: far more than anyone makes
// between two passes; a burst beyond it is cut short, never left half done.
constexpr uint32_t most_transitions_a_step = 32;
constexpr uint8_t rfb_wheel_up = 1 << 3;    // button 4
constexpr uint8_t rfb_wheel_down = 1 << 4;  // button 5

void call_mouse(client::session& session) { platform::call_interrupt(mouse_interrupt, session.input.mouse.input, session.input.mouse.output); }

int16_t little_endian_16(const byte_string& bytes, size_t offset) {
    const auto low = static_cast<uint8_t>(bytes[offset]);
    const auto high = static_cast<uint8_t>(bytes[offset + 1]);
    return static_cast<int16_t>(high << 8 | low);
}

void append_little_endian_16(byte_string& bytes, uint16_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
}

// The driver numbers the buttons left, right, middle; RFB numbers them left, middle, right.
uint8_t button_mask(uint8_t driver_status) {
    const uint8_t right = driver_status & 0x02;
    const uint8_t middle = driver_status & 0x04;
    return static_cast<uint8_t>((driver_status & ~0x06) | right << 1 | middle >> 1);
}

}  // namespace

int16_t mouse_reset(client::session& session) {
    session.input.mouse.input.ax = fn_reset;
    call_mouse(session);
    return static_cast<int16_t>(session.input.mouse.output.ax);
}

void mouse_hide(client::session& session) {
    session.input.mouse.input.ax = fn_hide;
    call_mouse(session);
}

void mouse_set_range(client::session& session, int16_t horizontal_limit, int16_t vertical_limit) {
    session.input.mouse.input.ax = fn_horizontal_range;
    session.input.mouse.input.bx = both_limits_from_cx;
    session.input.mouse.input.cx = static_cast<uint16_t>(horizontal_limit);
    call_mouse(session);
    session.input.mouse.input.ax = fn_vertical_range;
    session.input.mouse.input.bx = both_limits_from_cx;
    session.input.mouse.input.cx = static_cast<uint16_t>(vertical_limit);
    call_mouse(session);
}

byte_string mouse_read(client::session& session) {
    session.input.mouse.input.ax = fn_read;
    call_mouse(session);
    byte_string state;
    // The driver sets only bits 0 to 2; the high byte of BX carries nothing.
    state += static_cast<char>(session.input.mouse.output.bx & 0xFF);
    append_little_endian_16(state, session.input.mouse.output.cx);
    append_little_endian_16(state, session.input.mouse.output.dx);
    return state;
}

namespace {

// The screen cell under a driver position: driver units run from 0 to twice the screen's width
// across (and to its height down), the far edges one past the last cell.
rfb::screen_point cell_under(client::session& session, const byte_string& state) {
    const int32_t columns = rfb::screen_columns(session), rows = rfb::screen_rows(session);
    return {std::clamp<int32_t>(little_endian_16(state, 1) / 2, 0, std::max(columns - 1, 0)),
            std::clamp<int32_t>(little_endian_16(state, 3), 0, std::max(rows - 1, 0))};
}

byte_string state_of(uint8_t buttons, uint16_t x, uint16_t y) {
    byte_string state(1, static_cast<char>(buttons));
    append_little_endian_16(state, x);
    append_little_endian_16(state, y);
    return state;
}

// One PointerEvent for a 5-byte state, with `extra` (the wheel's buttons) in the RFB mask: at the
// desktop pixel drawn under the pointer.
void send_pointer_event(client::session& session, const byte_string& state, uint8_t extra = 0) {
    send_modifier_presses(session);
    const rfb::desktop_point at = rfb::desktop_under(session, cell_under(session, state));
    const auto mask = static_cast<uint8_t>(button_mask(static_cast<uint8_t>(state[0])) | extra);
    transport::tcp_write(session.handle,
                         rfb::pointer_event_message(mask, static_cast<uint16_t>(at.x), static_cast<uint16_t>(at.y)));
}

constexpr float follow_step_seconds = 0.1f;

// A pointer at an edge of the screen moves the 1:1 view that way, an eighth of the screen a step.
// True when it moved.
bool follow_pointer(client::session& session, const byte_string& state) {
    if (session.view.overview || !session.input.mouse.pointer_moved) return false;
    const rfb::screen_point cell = cell_under(session, state);
    const int32_t columns = rfb::screen_columns(session), rows = rfb::screen_rows(session);
    const int32_t across = cell.column == 0 ? -1 : cell.column == columns - 1 ? 1 : 0;
    const int32_t down = cell.row == 0 ? -1 : cell.row == rows - 1 ? 1 : 0;
    if (across == 0 && down == 0) return false;
    const float now = platform::clock_seconds();
    if (session.input.mouse.last_follow_seconds >= 0 && now >= session.input.mouse.last_follow_seconds &&
        now - session.input.mouse.last_follow_seconds < follow_step_seconds) {
        return false;
    }
    session.input.mouse.last_follow_seconds = now;
    return rfb::pan_view(session, across * std::max(columns / 8, 1), down * std::max(rows / 8, 1));
}

struct button_counts {
    uint16_t count = 0;
    uint16_t x = 0, y = 0;  // where the last of them happened
};

// Function 5 or 6 for one button.
button_counts take_counts(client::session& session, uint16_t function, uint16_t button) {
    session.input.mouse.input.ax = function;
    session.input.mouse.input.bx = button;
    call_mouse(session);
    return {session.input.mouse.output.bx, session.input.mouse.output.cx, session.input.mouse.output.dx};
}

bool driver_has_wheel(client::session& session) {
    session.input.mouse.input.ax = fn_wheel_check;
    call_mouse(session);
    return session.input.mouse.output.ax == wheel_api_present && (session.input.mouse.output.cx & wheel_present) != 0;
}

}  // namespace

void mouse_step(client::session& session) {
    const bool first = session.input.mouse.last_mouse_state.empty();
    if (first) session.input.mouse.has_wheel = driver_has_wheel(session);
    const byte_string state = mouse_read(session);
    // Notches from before the session are not the server's either.
    const auto wheel = session.input.mouse.has_wheel && !first ? static_cast<int8_t>(session.input.mouse.output.bx >> 8) : int8_t{0};

    button_counts presses[button_count], releases[button_count];
    for (uint16_t button = 0; button < button_count; ++button) {
        presses[button] = take_counts(session, fn_presses, button);
        releases[button] = take_counts(session, fn_releases, button);
    }
    // The modifiers held with the clicks just counted (the keyboard service keeps them until
    // now), however soon the user let go of them.
    note_held_modifiers(session, held_modifiers(platform::shift_status()));

    // What the server has, as a driver state; each event sent moves it on.
    byte_string sent = session.input.mouse.last_mouse_state;
    auto buttons_now = static_cast<uint8_t>(state[0]);
    for (uint16_t button = 0; button < button_count; ++button) {
        pending_clicks& pending = session.input.mouse.pending[button];
        const bool counted = presses[button].count != 0 || releases[button].count != 0;
        // What one step could not pair is paired by the next, which brings the rest of it; if
        // that brings nothing, there is nothing to pair it with.
        if (first || !counted) pending = {};
        if (first) continue;  // clicks from before the session are not the server's
        pending.presses = std::min<uint32_t>(pending.presses + presses[button].count, most_transitions_a_step);
        pending.releases = std::min<uint32_t>(pending.releases + releases[button].count, most_transitions_a_step);
        const auto bit = static_cast<uint8_t>(1u << button);
        bool down = (static_cast<uint8_t>(sent[0]) & bit) != 0;
        // Presses and releases alternate from the state the server has. A release read before
        // its press (the driver counted a click between the two calls) waits for that press.
        for (;;) {
            if (!down && pending.presses > 0) {
                --pending.presses;
                sent = state_of(static_cast<uint8_t>(sent[0] | bit), presses[button].x, presses[button].y);
            } else if (down && pending.releases > 0) {
                --pending.releases;
                sent = state_of(static_cast<uint8_t>(sent[0] & ~bit), releases[button].x, releases[button].y);
            } else {
                break;
            }
            down = !down;
            send_pointer_event(session, sent);
        }
        // A button whose clicks were counted is where they left it: the state read before the
        // counts may be older than they are.
        if (counted) buttons_now = static_cast<uint8_t>(down ? buttons_now | bit : buttons_now & ~bit);
    }
    byte_string now = state;
    now[0] = static_cast<char>(buttons_now);
    // Compared raw, before halving: a move that halves to the same x is still sent.
    if (now != sent) send_pointer_event(session, now);
    // A notch is a press and a release of its button where the pointer is.
    const uint8_t notch_button = wheel < 0 ? rfb_wheel_up : rfb_wheel_down;
    for (int notch = 0; notch < std::abs(int{wheel}); ++notch) {
        send_pointer_event(session, now, notch_button);
        send_pointer_event(session, now);
    }
    if (!first && now.substr(1) != session.input.mouse.last_mouse_state.substr(1)) session.input.mouse.pointer_moved = true;
    session.input.mouse.last_mouse_state = now;
    // The view moved under a resting pointer: the server's pointer goes where it now points.
    if (!first && follow_pointer(session, now)) send_pointer_event(session, now);
}

rfb::desktop_point pointer_on_desktop(client::session& session) {
    if (session.input.mouse.last_mouse_state.empty()) return {};
    return rfb::desktop_under(session, cell_under(session, session.input.mouse.last_mouse_state));
}

}  // namespace input
