#pragma once
// The security step of the RFB 3.3 opening: the server's 32-bit security type, and what follows
// it.

#include "platform/platform.h"

namespace client {

// Waits without a time limit for the security type (Escape gives up), then: None goes on; a
// connection-failed notice is shown and ends the program; a password request is refused. `handshake`
// holds the bytes received beyond the greeting and keeps whatever follows the step.
void negotiate_security(byte_string& handshake);

}  // namespace client
