/*
 * Keeps the server's modifier keys in step with the user's through two sets in the session, held
 * and sent. note_held_modifiers stores held and releases what sent has beyond it;
 * send_among_held_modifiers presses what sent lacks, ahead of the events. The held set must
 * therefore be noted before the events typed with it go out.
 */
#include "input/modifier_keys.h"

#include <array>

#include "client/session.h"
#include "input/send_whole.h"
#include "rfb/client_messages.h"

namespace input {

namespace {

// Each modifier bit from the lowest up, and its keysym.
constexpr std::array<uint32_t, 8> keysyms = {
    0xFFE1,  // Shift_L
    0xFFE2,  // Shift_R
    0xFFE3,  // Control_L
    0xFFE4,  // Control_R
    0xFFE9,  // Alt_L
    0xFFEA,  // Alt_R
    0xFFEB,  // Super_L
    0xFFEC,  // Super_R
};

byte_string modifier_presses(modifier_set keys) {
    byte_string events;
    for (size_t bit = 0; bit < keysyms.size(); ++bit) {
        if (keys & (1u << bit)) events += rfb::key_event_message(true, keysyms[bit]);
    }
    return events;
}

}  // namespace

uint32_t modifier_keysym(modifier_set one_bit) {
    for (size_t bit = 0; bit < keysyms.size(); ++bit) {
        // Equality, not a bit test: a set of two bits such as 0x03 matches no entry and gives 0.
        if (one_bit == (1u << bit)) return keysyms[bit];
    }
    return 0;
}

byte_string modifier_releases(modifier_set keys) {
    byte_string events;
    for (size_t bit = keysyms.size(); bit-- > 0;) {
        if (keys & (1u << bit)) events += rfb::key_event_message(false, keysyms[bit]);
    }
    return events;
}

void note_held_modifiers(client::session& session, modifier_set held) {
    session.input.modifiers.held = held;
    // With sent 0x05 and held 0x04, let_go is 0x01: Shift_L alone is released and sent becomes
    // 0x04.
    const auto let_go = static_cast<modifier_set>(session.input.modifiers.sent & ~held);
    send_whole(session, modifier_releases(let_go));
    session.input.modifiers.sent = static_cast<modifier_set>(session.input.modifiers.sent & ~let_go);
}

void send_among_held_modifiers(client::session& session, const byte_string& events) {
    // Missing modifiers stay out of sent here, so the next call with events still presses them.
    if (events.empty()) return;
    const auto missing = static_cast<modifier_set>(session.input.modifiers.held & ~session.input.modifiers.sent);
    send_whole(session, modifier_presses(missing) + events);
    session.input.modifiers.sent |= missing;
}

}  // namespace input
