#pragma once
// What outlives one connection: the command line, the server the user named and the address it
// reached, the pixel format asked for, and the password held for a reconnect. One per run of the
// program, made by run_program.

#include <cstdint>

#include "client/options.h"
#include "common/secret_bytes.h"
#include "platform/platform.h"

namespace client {

// A password from the file, or the one just answered with, kept (wiped when let go) for the one
// reconnect that may follow.
struct held_password {
    secret_bytes bytes;
    bool loaded = false;
};

struct program_state {
    explicit program_state(const options& given) : command_line(given), ask_true_colour(given.true_colour) {}
    program_state(const program_state&) = delete;
    program_state& operator=(const program_state&) = delete;

    const options& command_line;
    byte_string server_name;     // the host as the user gave it, for what is said about it
    byte_string server_address;  // the numeric address the connection reached: a reopen's
    int16_t server_port = 0;     // the port's 16-bit pattern
    bool ask_true_colour = false;    // the pixel format to ask for: true colour, or a colour map
    bool tried_true_colour = false;  // the one reconnect in true colour has been made
    held_password password;
};

}  // namespace client
