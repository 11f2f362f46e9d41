#pragma once
// The first stage of the program: driver check, banner, the address and port prompts (answered
// by the command line's SERVER when it has one) and the open. Returns the open connection's
// handle, or ends the program; the opening (handshake.h) follows on the session made for it.

#include <cstdint>


namespace client {

inline constexpr const char* default_server_address = "127.0.0.1";
inline constexpr int16_t default_server_port = 5900;

struct program_state;

uint16_t start_up(program_state& program);

}  // namespace client
