#pragma once
// The mouse, reached through the mouse driver's interrupt 0x33, and the mouse step that turns what
// the mouse did since the last step into PointerEvents.

#include <cstdint>

#include "common/register_block.h"
#include "platform/platform.h"
#include "rfb/view.h"

namespace client {
struct session;
}

namespace input {

inline constexpr int mouse_interrupt = 0x33;

// Presses and releases of one button counted but not yet sent: a click the driver counted between
// the step's two calls for it shows its release before its press.
struct pending_clicks {
    uint32_t presses = 0;
    uint32_t releases = 0;
};

struct mouse_state_t {
    register_block input{};   // only AX, BX and CX are ever written
    register_block output{};
    byte_string last_mouse_state;  // the 5-byte state the last mouse step sent; empty at first
    bool has_wheel = false;        // the driver said so (function 11h) at the first step
    pending_clicks pending[3];     // left, right, middle
    float last_follow_seconds = -1;  // when the view last moved after a pointer resting at an edge
    bool pointer_moved = false;      // the pointer has moved since the session began
};

// Non-zero when a mouse driver answered.
int16_t mouse_reset(client::session& session);
void mouse_hide(client::session& session);
void mouse_set_range(client::session& session, int16_t horizontal_limit, int16_t vertical_limit);
// Buttons (1 byte), horizontal and vertical position (16 bits each, little-endian). The driver's
// BH (the wheel's movement since the last read) is left in the output block.
byte_string mouse_read(client::session& session);
// Sends what the mouse did since the last step, each event after the held modifier keys the
// server still lacks: every press and release the driver counted (functions 5 and 6, so a click
// shorter than a pass is still a press and then a release, at the places they happened; up to 32
// clicks of a button a step), then the state as it is now if that differs from the last sent,
// then a press and a release of RFB button 4 (away from the user) or 5 (towards) for each notch
// of the wheel. The first step sends the state as it is and forgets what came before.
//
// Every PointerEvent names the desktop pixel drawn under the pointer, through the view's
// placement (or the overview's scale). A pointer that has been moved to an edge of the screen and
// rests there moves the 1:1 view that way, a step every tenth of a second, until the desktop's
// edge (a pointer that has not moved since the session began moves nothing).
void mouse_step(client::session& session);

// The desktop pixel under the pointer as the last mouse step saw it.
rfb::desktop_point pointer_on_desktop(client::session& session);

}  // namespace input
