#include "client/server_connection.h"

#include <string>

#include "client/client_state.h"
#include "transport/transport.h"

namespace client {

namespace {

// Dotted quads keep the driver's first open, which takes the four bytes; everything else is the
// driver's to resolve.
uint16_t open_address(const byte_string& address, int16_t port) {
    return transport::is_dotted_quad(address) ? transport::tcp_open(address, port)
                                              : transport::tcp_open_by_name(address, port);
}

[[noreturn]] void tell_failed_open() {
    const std::string port = std::to_string(static_cast<uint16_t>(control.server_port));
    platform::print_line("Could not connect to " + control.server_name + " port " + port + ": " +
                         open_failure_text(transport::driver.open_cause) + ".");
    platform::end_program(exit_failure);
}

}  // namespace

void open_server(const byte_string& host, int16_t port) {
    control.server_name = host;
    control.server_port = port;
    const uint16_t handle = open_address(host, port);
    if (handle == 0) tell_failed_open();
    control.connection_handle = handle;
    // A driver that cannot tell leaves the host as given, which a reopen then resolves again.
    const byte_string reached = transport::tcp_peer_address(handle);
    control.server_address = reached.empty() ? host : reached;
}

void reopen_server() {
    transport::tcp_close(control.connection_handle);
    control.connection_handle = 0;
    const uint16_t handle = open_address(control.server_address, control.server_port);
    if (handle == 0) tell_failed_open();
    control.connection_handle = handle;
}

byte_string open_failure_text(uint16_t cause) {
    switch (cause) {
        case transport::cause_refused: return "connection refused";
        case transport::cause_host_unreachable: return "host unreachable";
        case transport::cause_no_route: return "no route to host";
        case transport::cause_name_not_found: return "name not found";
        case transport::cause_no_answer: return "no answer";
        default: return "the connection failed";
    }
}

}  // namespace client
