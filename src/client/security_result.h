#pragma once
// The SecurityResult that ends a security handshake: 0 goes on, anything else ends the start-up
// with the server's verdict.

#include "platform/platform.h"

namespace client {

struct session;

// Waits up to 10 seconds for the 4-byte result, the user's quit keys working meanwhile. 0 returns;
// 2 prints "Too many authentication failures.", anything else "Authentication failed.", each
// followed by the reason string a 3.8 server sends with a failure (`failure_has_reason`), then
// status 1. A result that does not come whole ends the start-up as a silent server does.
void await_security_result(session& session, byte_string& handshake, bool failure_has_reason);

}  // namespace client
