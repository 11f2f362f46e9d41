#pragma once
// The first stage of the program: driver check, banner, the address and port prompts (answered
// by the command line's SERVER when it has one), the open, and the RFB 3.3 opening up to the
// ServerInit report. Returns with the connection open, or ends the program.

#include <cstdint>

#include "client/options.h"

namespace client {

inline constexpr const char* default_server_address = "127.0.0.1";
inline constexpr int16_t default_server_port = 5900;

void start_up(const options& command_line);

}  // namespace client
