#include "input/modifier_keys.h"

#include <array>

#include "client/session.h"
#include "rfb/client_messages.h"
#include "transport/transport.h"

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

void send_modifier_event(client::session& session, bool down, size_t bit) {
    transport::tcp_write(session.handle, rfb::key_event_message(down, keysyms[bit]));
}

void release(client::session& session, modifier_set keys) {
    for (size_t bit = keysyms.size(); bit-- > 0;) {
        if (keys & (1u << bit)) send_modifier_event(session, false, bit);
    }
    session.input.modifiers.sent = static_cast<modifier_set>(session.input.modifiers.sent & ~keys);
}

}  // namespace

modifier_set held_modifiers(const platform::shift_state& state) {
    using namespace platform::shift_flag;
    struct source {
        uint16_t flag;
        modifier_set key;
    };
    // The left and right Ctrl and Alt keys have bits of their own in the high byte; the low
    // byte's "either" bits add nothing to them.
    static constexpr std::array<source, 6> sources{{
        {left_shift, modifier::left_shift},
        {right_shift, modifier::right_shift},
        {left_ctrl, modifier::left_control},
        {right_ctrl, modifier::right_control},
        {left_alt, modifier::left_alt},
        {right_alt, modifier::right_alt},
    }};
    modifier_set held = modifier::none;
    for (const source& s : sources) {
        if (state.flags & s.flag) held |= s.key;
    }
    if (state.super_keys & platform::left_super_key) held |= modifier::left_super;
    if (state.super_keys & platform::right_super_key) held |= modifier::right_super;
    return held;
}

uint32_t modifier_keysym(modifier_set one_bit) {
    for (size_t bit = 0; bit < keysyms.size(); ++bit) {
        if (one_bit == (1u << bit)) return keysyms[bit];
    }
    return 0;
}

void note_held_modifiers(client::session& session, modifier_set held) {
    session.input.modifiers.held = held;
    release(session, static_cast<modifier_set>(session.input.modifiers.sent & ~held));
}

void send_modifier_presses(client::session& session) {
    const modifier_set missing = static_cast<modifier_set>(session.input.modifiers.held & ~session.input.modifiers.sent);
    for (size_t bit = 0; bit < keysyms.size(); ++bit) {
        if (missing & (1u << bit)) send_modifier_event(session, true, bit);
    }
    session.input.modifiers.sent |= missing;
}

void release_modifiers(client::session& session) { release(session, session.input.modifiers.sent); }

}  // namespace input
