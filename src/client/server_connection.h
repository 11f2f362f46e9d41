#pragma once
// The connection to the server: opened to the host and port the user gave, told in one line when
// it cannot be made, and opened again to the very address it reached.

#include <cstdint>

#include "platform/platform.h"

namespace client {

struct program_state;
struct session;

// Opens the connection to `host` on `port` (its 16-bit pattern): a dotted quad goes to the driver
// as its four bytes, anything else (a name, an IPv6 address) by name for the driver to resolve.
// Keeps in the program the host as given, the numeric address the connection reached and the
// port, and returns the connection's handle. When the open fails it prints "Could not connect to
// HOST port N: CAUSE." and ends the program with status 1 (nothing is open then).
uint16_t open_server(program_state& program, const byte_string& host, int16_t port);

// Closes the connection and opens one again to the numeric address the first one reached, never
// resolving the name again: whatever the client holds for that server (a password) goes to that
// host only; the session takes the new handle. A failure ends the program as in open_server,
// naming the host as the user gave it.
void reopen_server(program_state& program, session& session);

// A connection to the address the first one reached, as reopen_server makes it, for a session of
// its own.
uint16_t open_again(program_state& program);

// The CAUSE of that line for a cause the driver gave ("connection refused", "name not found").
byte_string open_failure_text(uint16_t cause);

}  // namespace client
