#pragma once
// From an open connection to the report: the version exchange, the security step, ClientInit and
// ServerInit.

#include "rfb/protocol_version.h"

namespace client {

struct program_state;
struct session;

// Runs the opening on the session's connection. A server that announced RFB 3.7 or later and
// refuses a 3.3 client gets one more try, on a new connection to the same address, in the version
// it announced ("Server refused RFB 3.3; trying RFB 3.8."); a second refusal is reported and ends
// the program. Returns with ServerInit reported, or ends the program.
void run_handshake(program_state& program, session& session, rfb::protocol_version first_version = rfb::rfb_3_3);

}  // namespace client
