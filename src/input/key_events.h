#pragma once
// KeyEvents as they go to the server: a key among the modifier keys it was typed with, in one
// write.

#include <cstdint>
#include <initializer_list>

#include "input/key_translation.h"
#include "input/modifier_keys.h"

namespace client {
struct session;
}

namespace input {

// A press and a release of each key in `keysyms`: pressed in order, released in the reverse.
byte_string key_taps(std::initializer_list<uint32_t> keysyms);

// The held modifiers the server lacks first, then the key pressed and released inside the press
// and release of the modifier its code implies (not again when that modifier is held), all in one
// write: the server never sees a key, nor a wrapping modifier, left held down. Nothing for a key
// without a keysym.
void send_key_for_server(client::session& session, const key_translation& key, modifier_set held);

}  // namespace input
