#pragma once
// The mouse, reached through the mouse driver's interrupt 33h (common/mouse_driver_api.h), and the
// mouse step that turns what the mouse did since the last step into PointerEvents.

#include <cstdint>

#include "common/mouse_driver_api.h"
#include "common/register_block.h"
#include "input/mouse_events.h"
#include "platform/platform.h"
#include "rfb/view.h"

namespace client {
struct session;
}

namespace input {

inline constexpr int mouse_interrupt = mouse_api::interrupt_number;

struct mouse_state_t {
    register_block input{};   // only AX, BX and CX are ever written
    register_block output{};
    mouse_track track;               // what the steps so far have read and sent
    bool has_wheel = false;          // the driver said so (function 11h) at the first step
    float last_follow_seconds = -1;  // when the view last moved after a pointer resting at an edge
};

// Non-zero when a mouse driver answered.
int16_t mouse_reset(client::session& session);
void mouse_hide(client::session& session);
void mouse_set_range(client::session& session, int16_t horizontal_limit, int16_t vertical_limit);
// Function 3: the buttons, the position and BH (the wheel's movement since the last read, which
// only a driver with a wheel reports).
mouse_reading mouse_read(client::session& session);

// One step, in three: reading (function 3, then functions 5 and 6 for each button, and the
// modifier keys held with those clicks), the events that makes (mouse_step_events_of), sent in
// one write after the held modifier keys the server lacks, and then the view following a pointer
// at an edge.
//
// Every PointerEvent names the desktop pixel drawn under the pointer, through the view's
// placement (or the overview's scale). A pointer that has been moved to an edge of the screen and
// rests there moves the 1:1 view that way, a step every tenth of a second, until the desktop's
// edge (a pointer that has not moved since the session began moves nothing).
void mouse_step(client::session& session);

// The desktop pixel under the pointer as the last mouse step saw it.
rfb::desktop_point pointer_on_desktop(client::session& session);

// The PointerEvent that lets go of every button the server was told is down (none when none is),
// and the step's record that they are up again, for the way out.
byte_string button_releases(client::session& session);
void forget_buttons_down(client::session& session);

}  // namespace input
