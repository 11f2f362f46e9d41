#pragma once
// One connection as the program sees it: the protocol's session and what the program keeps for
// it (the pixel format's story for the true-colour retry, the mouse, the keys the server was told
// of, the snapshot's wait). Made when the connection opens and handed by reference to whatever
// works on it; a reconnect, a test, a benchmark run or a fuzz input makes a new one, so nothing of
// one connection can reach the next.

#include <optional>

#include "input/input_state.h"
#include "rfb/session.h"
#include "transport/transport.h"

namespace client {

struct session : rfb::session {
    explicit session(uint16_t connection_handle) { handle = connection_handle; }
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    bool colour_map_asked = false;     // SetPixelFormat asked for colour-mapped pixels
    bool server_message_seen = false;  // the session has received a server message
    bool mouse_present = false;        // the mouse driver answered the reset
    input::input_state input;
    // Running once the full update request is out, when a snapshot was asked for.
    std::optional<transport::wait_timer> snapshot_since_request;
    // Running while the title still shows the viewer keys' note (session_title.h).
    std::optional<transport::wait_timer> title_note_since;
};

}  // namespace client
