#pragma once
// The first step after the open: the server's ProtocolVersion greeting and our answer.

#include <optional>

#include "platform/platform.h"
#include "rfb/protocol_version.h"

namespace client {

struct session;

struct greeting_answered {
    std::optional<rfb::protocol_version> announced;  // what the greeting said, when it was a version
    byte_string rest;                                 // bytes that came after the greeting
};

// Waits up to 10 seconds for the greeting, the user's quit keys working meanwhile; nothing at all
// gives up (status 1), at once and with a line saying so when the server closed the connection.
// A greeting that begins with "RFB " is shown and answered with `speaking` (RFB 3.3 unless a retry
// asks for more); any other is neither.
greeting_answered exchange_versions(session& session, rfb::protocol_version speaking = rfb::rfb_3_3);

}  // namespace client
