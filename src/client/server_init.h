#pragma once
// ServerInit: the server's desktop size, pixel format and name, and the report of them.

#include "platform/platform.h"

namespace client {

struct session;

// Waits up to 10 seconds for the 24 fixed bytes (fewer give up, status 1) and up to 5 more for
// the name, then prints the report. `handshake` holds what was received before; bytes after the
// name begin the session's receive buffer.
void read_server_init(session& session, byte_string& handshake);

}  // namespace client
