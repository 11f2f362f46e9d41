#pragma once
// The mouse, reached through the mouse driver's interrupt 0x33, and the mouse step that turns a
// changed mouse state into one PointerEvent.

#include <cstdint>

#include "common/register_block.h"
#include "platform/platform.h"

namespace input {

inline constexpr int mouse_interrupt = 0x33;

struct mouse_state_t {
    register_block input{};   // only AX, BX and CX are ever written
    register_block output{};
    byte_string last_mouse_state;  // the 5-byte state the last mouse step saw; empty at first
};
inline mouse_state_t mouse;

// Non-zero when a mouse driver answered.
int16_t mouse_reset();
void mouse_hide();
void mouse_set_range(int16_t horizontal_limit, int16_t vertical_limit);
// Buttons (1 byte), horizontal and vertical position (16 bits each, little-endian).
byte_string mouse_read();
// Sends one PointerEvent when the state differs from the last one seen.
void mouse_step();

}  // namespace input
