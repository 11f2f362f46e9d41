#include "client/startup.h"

#include "client/client_state.h"
#include "client/handshake_reads.h"
#include "client/password.h"
#include "client/connection.h"
#include "client/handshake.h"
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

// The prompts can be left as every wait of the start-up can (Escape, Alt+F10, Ctrl+C); nothing is
// open yet.
byte_string ask_server_address() {
    line_input typed = read_line_or_quit("VNC server IP: ");
    if (typed.end != line_end::enter) user_quits(typed.end, false);
    byte_string address = std::move(typed.text);
    if (address.empty()) {
        address = default_server_address;
        locate(cursor_row() - 1, 1);
        print_line(byte_string("VNC server IP: ") + default_server_address);
    }
    return address;
}

// TCP ports run to 65535; a negative answer is passed on as its 16-bit pattern.
int16_t ask_server_port() {
    const integer_input typed = read_integer_or_quit("Server port: ", -32768, 65535);
    if (typed.end != line_end::enter) user_quits(typed.end, false);
    int32_t port = typed.value;
    if (port == 0) {
        port = default_server_port;
        locate(cursor_row() - 1, 1);
        print_line("Server port: 5900");
    }
    print_line("");
    print_line("Connecting to server...");
    print_line("");
    return static_cast<int16_t>(static_cast<uint16_t>(port));
}

}  // namespace

void start_up(const options& command_line) {
    check_driver();
    print_banner();
    // A password file is read before anything is asked or opened, so a wrong one is told at once.
    if (!command_line.password_file.empty()) load_password_file(command_line.password_file);
    const byte_string address = ask_server_address();
    const int16_t port = ask_server_port();
    connect_to_server(address, port);
    run_handshake();
}

}  // namespace client
