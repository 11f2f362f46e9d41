#pragma once
// The one connection: opened to the server the user named, and opened again to the very same
// address when the opening must be tried anew.

#include <cstdint>

#include "platform/platform.h"

namespace client {

// Opens the connection to `address` and `port` and remembers them for reconnect_to_server.
void connect_to_server(const byte_string& address, int16_t port);

// Closes the connection and opens a new one to the address the first went to.
void reconnect_to_server();

}  // namespace client
