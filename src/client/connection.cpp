/*
 * Opens and reopens the one connection, keeping its address, port and handle in control; a reopen
 * closes the old handle before the new one overwrites it.
 */
#include "client/connection.h"

#include "client/client_state.h"
#include "transport/transport.h"

namespace client {

void connect_to_server(const byte_string& address, int16_t port) {
    control.server_address = address;
    control.server_port = port;
    control.connection_handle = transport::tcp_open(address, port);
}

void reconnect_to_server() {
    transport::tcp_close(control.connection_handle);
    control.connection_handle = transport::tcp_open(control.server_address, control.server_port);
}

}  // namespace client
