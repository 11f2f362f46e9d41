/*
 * Writes each key to the connection as separate KeyEvents, nested inside its modifier's.
 */
#include "input/key_events.h"

#include "client/client_state.h"
#include "rfb/client_messages.h"
#include "transport/transport.h"

namespace input {

void send_key_event(bool down, uint32_t keysym) {
    transport::tcp_write(client::control.connection_handle, rfb::key_event_message(down, keysym));
}

void send_key_for_server(const key_translation& typed, modifier_set held) {
    if (typed.keysym == keysym_none) return;
    const key_translation key = with_held_modifiers(typed, held);
    // This reads modifiers.held, not `held`, so note_held_modifiers must already have been given
    // the same set.
    send_modifier_presses();
    // Byte 3 with nothing held: Control down, c down, c up, Control up.
    const bool wrapped = key.modifier != keysym_none;
    if (wrapped) send_key_event(true, key.modifier);
    send_key_event(true, key.keysym);
    send_key_event(false, key.keysym);
    if (wrapped) send_key_event(false, key.modifier);
}

}  // namespace input
