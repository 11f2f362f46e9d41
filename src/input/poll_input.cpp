// The input poll: the driver's service call, the connection check, at most one key sent as
// KeyEvents among the modifier keys it was typed with (or kept by the viewer for itself: Alt+F10,
// F8 and the key after it), text pasted as a whole, then the mouse step.

#include "input/poll_input.h"

#include <cstdint>

#include "client/colour_fallback.h"
#include "client/farewell.h"
#include "client/session.h"
#include "input/clipboard.h"
#include "input/key_events.h"
#include "input/key_translation.h"
#include "input/modifier_keys.h"
#include "input/mouse.h"
#include "input/viewer_actions.h"
#include "transport/transport.h"

namespace input {

void poll_input(client::session& session) {
    transport::drv_poll();
    // Before any key is read, so that no waiting key goes out once the connection is gone.
    const int state = transport::tcp_state(session.handle);
    if (state == transport::state_gone || state == transport::state_peer_closed) {
        // Gone before the server sent anything, in answer to colour-mapped pixels: tried again.
        client::check_for_colour_map_refusal(session, session.mode);
        client::farewell_server_gone(session);
    }

    // One key a pass; the rest wait in the keyboard's own buffer. The shift state read right
    // after it is the one the key was typed in, so modifiers the user let go of before this pass
    // came round still go with it; with no key it is the state now.
    const std::optional<key_code> key = platform::read_key();
    const modifier_set held = platform::shift_status();
    if (session.input.viewer_keys.awaiting_action && key) {
        // The key after F8 is the viewer's, whatever it is.
        session.input.viewer_keys.awaiting_action = false;
        note_held_modifiers(session, held);
        do_viewer_action(session, *key, held);
    } else {
        switch (key ? viewer_key_of(*key) : viewer_key::none) {
            case viewer_key::end_session: client::farewell(session);
            case viewer_key::action: session.input.viewer_keys.awaiting_action = true; break;
            case viewer_key::none: break;
        }
        note_held_modifiers(session, held);
        if (key && !session.input.viewer_keys.awaiting_action) send_key_for_server(session, translate_key(*key), held);
    }

    // Text pasted into the frontend as a whole (a terminal's bracketed paste) goes as the client's
    // clipboard, not as a stream of keys.
    if (const std::optional<byte_string> pasted = platform::take_pasted_text()) send_client_cut_text(session, *pasted);

    if (session.mouse_present != 0) mouse_step(session);
}

}  // namespace input
