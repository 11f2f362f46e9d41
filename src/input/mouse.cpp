#include "input/mouse.h"

#include <cmath>

#include "client/client_state.h"
#include "rfb/client_messages.h"
#include "transport/transport.h"

namespace input {

namespace {

constexpr uint16_t fn_reset = 0;
constexpr uint16_t fn_hide = 2;
constexpr uint16_t fn_read = 3;
constexpr uint16_t fn_horizontal_range = 7;
constexpr uint16_t fn_vertical_range = 8;
constexpr uint16_t both_limits_from_cx = 1;  // BX of functions 7 and 8; DX (the other limit) stays 0

void call_mouse() { platform::call_interrupt(mouse_interrupt, mouse.input, mouse.output); }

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

int16_t mouse_reset() {
    mouse.input.ax = fn_reset;
    call_mouse();
    return static_cast<int16_t>(mouse.output.ax);
}

void mouse_hide() {
    mouse.input.ax = fn_hide;
    call_mouse();
}

void mouse_set_range(int16_t horizontal_limit, int16_t vertical_limit) {
    mouse.input.ax = fn_horizontal_range;
    mouse.input.bx = both_limits_from_cx;
    mouse.input.cx = static_cast<uint16_t>(horizontal_limit);
    call_mouse();
    mouse.input.ax = fn_vertical_range;
    mouse.input.bx = both_limits_from_cx;
    mouse.input.cx = static_cast<uint16_t>(vertical_limit);
    call_mouse();
}

byte_string mouse_read() {
    mouse.input.ax = fn_read;
    call_mouse();
    byte_string state;
    // The driver sets only bits 0 to 2; the high byte of BX carries nothing.
    state += static_cast<char>(mouse.output.bx & 0xFF);
    append_little_endian_16(state, mouse.output.cx);
    append_little_endian_16(state, mouse.output.dx);
    return state;
}

void mouse_step() {
    const byte_string state = mouse_read();
    // Compared raw, before halving: a move that halves to the same x is still sent.
    if (state != mouse.last_mouse_state) {
        // Driver units are twice the screen's width; an exact half goes to the even pixel.
        const int16_t raw_x = little_endian_16(state, 1);
        const auto x = static_cast<int32_t>(std::nearbyint(raw_x / 2.0));
        const int16_t y = little_endian_16(state, 3);
        transport::tcp_write(client::control.connection_handle,
                             rfb::pointer_event_message(button_mask(static_cast<uint8_t>(state[0])),
                                                        static_cast<uint16_t>(x),
                                                        static_cast<uint16_t>(y)));
    }
    mouse.last_mouse_state = state;
}

}  // namespace input
