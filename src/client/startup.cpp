#include "client/startup.h"

#include <optional>
#include <string>

#include "client/handshake_reads.h"
#include "client/password.h"
#include "client/program_state.h"
#include "client/server_connection.h"
#include "platform/platform.h"
#include "transport/transport.h"

namespace client {

namespace {

using namespace platform;

constexpr int16_t driver_timeout_seconds = 5;

void check_driver() {
    transport::set_driver_timeout(driver_timeout_seconds);
    if (transport::drv_info(transport::default_driver_interrupt) != 1) end_program(exit_failure);
}

void print_banner() {
    print_line("Tavrel *PRE-RELEASE* by the Tavrel developers");
    print_line("VNC client written in Moltrin");
    print_line("Documentation: README.md, next to the program");
    print_line("");
}

// The text without the blanks (spaces, tabs) around it.
byte_string trim_blanks(const byte_string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == byte_string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The host to connect to, blanks around it cut. A server from the command line is shown on the
// prompt's row as if typed; an empty answer (or blanks alone) is the default address, and the
// prompt's row is rewritten to say so. The prompt can be left as every wait of the start-up can
// (Escape, Alt+F10, Ctrl+C); nothing is open yet.
byte_string ask_server_address(const std::optional<server_argument>& server) {
    const byte_string prompt = "VNC server IP: ";
    if (server) {
        byte_string host = trim_blanks(server->host);
        if (host.empty()) host = default_server_address;  // ":N", this machine
        print_line(prompt + host);
        return host;
    }
    const line_input typed = read_line_or_quit(prompt);
    if (typed.end != line_end::enter) user_quits_before_open(typed.end);
    byte_string address = trim_blanks(typed.text);
    if (address.empty()) {
        address = default_server_address;
        locate(cursor_row() - 1, 1);
        print_line(prompt + default_server_address);
    }
    return address;
}

// TCP ports run to 65535; a negative answer is passed on as its 16-bit pattern. A server from the
// command line brings its port, shown on the prompt's row as if typed.
int16_t ask_server_port(const std::optional<server_argument>& server) {
    int32_t port = 0;
    if (server) {
        port = server->port;
        print_line("Server port: " + std::to_string(port));
    } else {
        const integer_input typed = read_integer_or_quit("Server port: ", -32768, 65535);
        if (typed.end != line_end::enter) user_quits_before_open(typed.end);
        port = typed.value;
        if (port == 0) {
            port = default_server_port;
            locate(cursor_row() - 1, 1);
            print_line("Server port: 5900");
        }
    }
    print_line("");
    print_line("Connecting to server...");
    print_line("");
    return static_cast<int16_t>(static_cast<uint16_t>(port));
}

}  // namespace

uint16_t start_up(program_state& program) {
    const options& command_line = program.command_line;
    check_driver();
    print_banner();
    // A password file is read before anything is asked or opened, so a wrong one is told at once.
    if (!command_line.password_file.empty()) load_password_file(program, command_line.password_file);
    const byte_string address = ask_server_address(command_line.server);
    const int16_t port = ask_server_port(command_line.server);
    // A failed open is told at once; a server that accepts and stays silent is the greeting
    // wait's to end.
    return open_server(program, address, port);
}

}  // namespace client
