#include "input/key_events.h"

#include "client/session.h"
#include "rfb/client_messages.h"
#include "transport/transport.h"

namespace input {

void send_key_event(client::session& session, bool down, uint32_t keysym) {
    transport::tcp_write(session.handle, rfb::key_event_message(down, keysym));
}

void send_key_for_server(client::session& session, const key_translation& typed, modifier_set held) {
    if (typed.keysym == keysym_none) return;
    const key_translation key = with_held_modifiers(typed, held);
    send_modifier_presses(session);
    const bool wrapped = key.modifier != keysym_none;
    if (wrapped) send_key_event(session, true, key.modifier);
    send_key_event(session, true, key.keysym);
    send_key_event(session, false, key.keysym);
    if (wrapped) send_key_event(session, false, key.modifier);
}

}  // namespace input
