#pragma once
// KeyEvents as they go to the server: a key among the modifier keys it was typed with.

#include <cstdint>

#include "input/key_translation.h"
#include "input/modifier_keys.h"

namespace client {
struct session;
}

namespace input {

void send_key_event(client::session& session, bool down, uint32_t keysym);

// The held modifiers the server lacks first, then the key pressed and released inside the press
// and release of the modifier its code implies (not again when that modifier is held): the
// server never sees a key, nor a wrapping modifier, left held down. Nothing for a key without a
// keysym.
void send_key_for_server(client::session& session, const key_translation& key, modifier_set held);

}  // namespace input
