#pragma once
// The security step of the opening: in RFB 3.3 the server's 32-bit security type, in 3.7 and 3.8
// the list of types it offers and our choice, and what follows each.

#include <optional>

#include "platform/platform.h"
#include "rfb/protocol_version.h"

namespace client {

struct session;
struct program_state;

enum class security_outcome {
    accepted,     // the start-up goes on with ClientInit
    refused_3_3,  // a failure notice from a server that announced 3.7 or later: worth one retry
};

// `speaking` is the version we answered with, `announced` the one the greeting gave (if any).
// RFB 3.3: waits without a time limit for the security type (the quit keys give up), then None goes
// on, VNC Authentication asks for the password, and a connection-failed notice is shown (its
// reason read in whichever framing fits what came) and ends the program, unless the server
// announced 3.7 or later (refused_3_3). RFB 3.7 and 3.8: None is chosen when offered, else VNC
// Authentication; a list with neither, or an empty one with its reason, ends the program (status
// 1). `handshake` holds the bytes received beyond the greeting and keeps whatever follows the step.
security_outcome negotiate_security(program_state& program, session& session, byte_string& handshake,
                                    rfb::protocol_version speaking, std::optional<rfb::protocol_version> announced);

// "18 (TLS)": a security type as the user reads it.
byte_string describe_security_type(uint8_t type);

}  // namespace client
