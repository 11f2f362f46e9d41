#pragma once
// VNC Authentication (security type 2): the 16-byte challenge answered with the password, and
// the server's verdict.

#include "platform/platform.h"

namespace client {

struct session;
struct program_state;

// Takes the password (file or prompt), waits up to 10 seconds for the challenge, sends the answer
// and waits up to 10 seconds for the SecurityResult, the user's quit keys working in both waits.
// Accepted: "Password accepted." and the start-up goes on. Refused: "Authentication failed." or
// "Too many authentication failures.", status 1 (with the server's reason when
// `failure_has_reason`: RFB 3.8). A challenge or result that does not come whole ends the start-up
// as a silent server does. `handshake` holds what came after the security type and keeps what
// follows the result.
void authenticate_with_password(program_state& program, session& session, byte_string& handshake,
                                bool failure_has_reason = false);

}  // namespace client
