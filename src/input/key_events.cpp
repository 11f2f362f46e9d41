/*
 * Turns one translated key into a single byte string of KeyEvents and hands it to
 * send_among_held_modifiers, which puts the missing held modifiers in front.
 */
#include "input/key_events.h"

#include <iterator>

#include "client/session.h"
#include "rfb/client_messages.h"

namespace input {

byte_string key_taps(std::initializer_list<uint32_t> keysyms) {
    byte_string events;
    for (const uint32_t keysym : keysyms) events += rfb::key_event_message(true, keysym);
    for (auto keysym = std::rbegin(keysyms); keysym != std::rend(keysyms); ++keysym) {
        events += rfb::key_event_message(false, *keysym);
    }
    return events;
}

void send_key_for_server(client::session& session, const key_translation& typed, modifier_set held) {
    if (typed.keysym == keysym_none) return;
    // Ctrl+A arrives as 'a' with left Control: while Ctrl is held the wrapper is dropped, and with
    // Shift held too the keysym becomes 'A'.
    const key_translation key = with_held_modifiers(typed, held);
    send_among_held_modifiers(session, key.modifier != keysym_none ? key_taps({key.modifier, key.keysym})
                                                          : key_taps({key.keysym}));
}

}  // namespace input
