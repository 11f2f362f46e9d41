/*
 * Opens the driver's connection and keeps in program_state what a later reopen needs. open_server
 * has to come first: it records the host, the port and the address reached, and open_again works
 * from that address and port. Both open through open_address, where a handle of 0 means failure
 * and leads to tell_failed_open, which does not return.
 */
#include "client/server_connection.h"

#include <string>

#include "client/program_state.h"
#include "client/session.h"
#include "transport/transport.h"

namespace client {

namespace {

// Dotted quads keep the driver's first open, which takes the four bytes; everything else is the
// driver's to resolve.
uint16_t open_address(const byte_string& address, int16_t port) {
    return transport::is_dotted_quad(address) ? transport::tcp_open(address, port)
                                              : transport::tcp_open_by_name(address, port);
}

[[noreturn]] void tell_failed_open(const program_state& program) {
    // The port is held as a signed 16-bit pattern, so 40000 is stored as -25536; the cast turns it
    // back into 40000 for the message.
    const std::string port = std::to_string(static_cast<uint16_t>(program.server_port));
    platform::print_line("Could not connect to " + program.server_name + " port " + port + ": " +
                         open_failure_text(transport::driver.open_cause) + ".");
    platform::end_program(exit_failure);
}

}  // namespace

uint16_t open_server(program_state& program, const byte_string& host, int16_t port) {
    // Stored before the open, since tell_failed_open reads the name and the port from the program.
    program.server_name = host;
    program.server_port = port;
    const uint16_t handle = open_address(host, port);
    if (handle == 0) tell_failed_open(program);
    // A driver that cannot tell leaves the host as given, which a reopen then resolves again.
    const byte_string reached = transport::tcp_peer_address(handle);
    program.server_address = reached.empty() ? host : reached;
    return handle;
}

uint16_t open_again(program_state& program) {
    const uint16_t handle = open_address(program.server_address, program.server_port);
    if (handle == 0) tell_failed_open(program);
    return handle;
}

void reopen_server(program_state& program, session& session) {
    transport::tcp_close(session.handle);
    // open_again may end the program instead of returning, so the session must not still hold the
    // closed handle by then.
    session.handle = 0;
    session.handle = open_again(program);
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
