#pragma once
// The first step after the open: the server's ProtocolVersion greeting and our answer.

#include "platform/platform.h"

namespace client {

// Waits up to 10 seconds for the greeting, the user's quit keys working meanwhile; nothing at all
// gives up (status 1), at once and with a line saying so when the server closed the connection.
// A greeting that begins with "RFB " is shown and answered with RFB 3.3; any other is neither.
// Returns the bytes that came after the greeting.
byte_string exchange_versions();

}  // namespace client
