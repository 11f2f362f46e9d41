// The input poll: the driver's service call, the connection check, at most one key sent as
// KeyEvents among the modifier keys it was typed with, the keys the viewer keeps, then the mouse
// step.

#include "input/poll_input.h"

#include <cstdint>

#include "client/client_state.h"
#include "client/colour_fallback.h"
#include "client/farewell.h"
#include "input/key_translation.h"
#include "input/modifier_keys.h"
#include "input/mouse.h"
#include "rfb/client_messages.h"
#include "transport/transport.h"

namespace input {

namespace {

void send_key_event(bool down, uint32_t keysym) {
    transport::tcp_write(client::control.connection_handle, rfb::key_event_message(down, keysym));
}

// The held modifiers first, then the key pressed and released inside the press and release of the
// modifier its code implies: the server never sees a key, nor a wrapping modifier, left held
// down.
void send_key(const key_translation& key) {
    send_modifier_presses();
    const bool wrapped = key.modifier != keysym_none;
    if (wrapped) send_key_event(true, key.modifier);
    send_key_event(true, key.keysym);
    send_key_event(false, key.keysym);
    if (wrapped) send_key_event(false, key.modifier);
}

}  // namespace

void poll_input() {
    transport::drv_poll();
    // Before any key is read, so that no waiting key goes out once the connection is gone.
    const int state = transport::tcp_state(client::control.connection_handle);
    if (state == transport::state_gone || state == transport::state_peer_closed) {
        // Gone before the server sent anything, in answer to colour-mapped pixels: tried again.
        client::check_for_colour_map_refusal(client::control.display_mode);
        client::farewell_server_gone();
    }

    // One key a pass; the rest wait in the keyboard's own buffer. The shift state read right
    // after it is the one the key was typed in, so modifiers the user let go of before this pass
    // came round still go with it; with no key it is the state now.
    const byte_string key_code = platform::read_key();
    const modifier_set held = held_modifiers(platform::shift_status());
    switch (viewer_key_of(key_code)) {
        case viewer_key::end_session: client::farewell();
        case viewer_key::none: break;
    }
    note_held_modifiers(held);
    const key_translation key = translate_key(key_code);
    if (key.keysym != keysym_none) send_key(with_held_modifiers(key, held));

    if (client::control.mouse_present != 0) mouse_step();
}

}  // namespace input
