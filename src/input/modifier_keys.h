#pragma once
// The modifier keys as the server is told of them. The keyboard's shift state says which the user
// holds; the server gets a press of each just before the next key or pointer event that goes to
// it (so a modifier tapped alone, or held only with a key the viewer keeps for itself, is never
// sent), and a release as soon as the user lets go of one it has. Presses go out in the order of
// the bits below (Shift, Control, Alt, Super; left before right), releases in the reverse order.

#include <cstdint>

#include "platform/platform.h"

namespace client {
struct session;
}

namespace input {

// One bit a modifier key.
using modifier_set = uint8_t;
namespace modifier {
inline constexpr modifier_set none = 0;
inline constexpr modifier_set left_shift = 1 << 0;
inline constexpr modifier_set right_shift = 1 << 1;
inline constexpr modifier_set left_control = 1 << 2;
inline constexpr modifier_set right_control = 1 << 3;
inline constexpr modifier_set left_alt = 1 << 4;
inline constexpr modifier_set right_alt = 1 << 5;
inline constexpr modifier_set left_super = 1 << 6;
inline constexpr modifier_set right_super = 1 << 7;
inline constexpr modifier_set shift = left_shift | right_shift;
inline constexpr modifier_set control = left_control | right_control;
inline constexpr modifier_set alt = left_alt | right_alt;
inline constexpr modifier_set super = left_super | right_super;
}  // namespace modifier

// The keys the shift state says are held.
modifier_set held_modifiers(const platform::shift_state& state);
// The X keysym of one modifier bit (Shift_L 0xFFE1 ... Super_R 0xFFEC); 0 for anything else.
uint32_t modifier_keysym(modifier_set one_bit);

struct modifier_state_t {
    modifier_set held = modifier::none;  // as the last look at the shift state found them
    modifier_set sent = modifier::none;  // pressed on the server and not yet released
};

// The pass's look at the shift state: from now on `held`. A modifier the server has as pressed
// and the user holds no longer is released at once.
void note_held_modifiers(client::session& session, modifier_set held);
// Just before a key or pointer event goes out: a press of each held modifier the server lacks.
void send_modifier_presses(client::session& session);
// A release of every modifier the server has as pressed: for every way out, so that none stays
// held down on the server.
void release_modifiers(client::session& session);

}  // namespace input
