#pragma once
// The modifier keys as the server is told of them. The keyboard's shift state says which the user
// holds; the server gets a press of each just before the next key or pointer event that goes to
// it, in the same write (so a modifier tapped alone, or held only with a key the viewer keeps for
// itself, is never sent), and a release as soon as the user lets go of one it has. Presses go out
// in the order of the bits (common/modifier_keys.h: Shift, Ctrl, Alt, Super; left before right),
// releases in the reverse order.

#include <cstdint>

#include "common/modifier_keys.h"
#include "platform/platform.h"

namespace client {
struct session;
}

namespace input {

// The X keysym of one modifier bit (Shift_L 0xFFE1 ... Super_R 0xFFEC); 0 for anything else.
uint32_t modifier_keysym(modifier_set one_bit);

struct modifier_state_t {
    modifier_set held = modifier_key::none;  // as the last look at the shift state found them
    modifier_set sent = modifier_key::none;  // pressed on the server and not yet released
};

// The pass's look at the shift state: from now on `held`. A modifier the server has as pressed
// and the user holds no longer is released at once.
void note_held_modifiers(client::session& session, modifier_set held);
// One write (send_whole): a press of each held modifier the server lacks, then `events`; nothing
// for no events.
void send_among_held_modifiers(client::session& session, const byte_string& events);
// The KeyEvents that release these keys, in the reverse order of their bits.
byte_string modifier_releases(modifier_set keys);

}  // namespace input
