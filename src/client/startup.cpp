#include "client/startup.h"

#include <algorithm>

#include "client/client_state.h"
#include "platform/platform.h"
#include "rfb/big_endian.h"
#include "rfb/client_messages.h"
#include "rfb/protocol.h"
#include "transport/transport.h"

namespace client {

namespace {

using namespace platform;
using rfb::read_big_endian_16;
using rfb::read_big_endian_32;

constexpr int16_t driver_timeout_seconds = 5;
constexpr int16_t greeting_wait_seconds = 10;
constexpr int16_t reason_wait_seconds = 5;
constexpr int16_t server_init_wait_seconds = 10;
constexpr int16_t name_wait_seconds = 5;

// A server may claim any length for its name or failure reason; more than this is read and
// dropped, never kept.
constexpr uint32_t longest_kept_text = 1024;

constexpr uint8_t key_escape = 27;

// Start-up failures after the open: the connection closes and the program ends, leaving the
// screen as it is.
[[noreturn]] void give_up(int exit_status) {
    transport::tcp_close(control.connection_handle);
    end_program(exit_status);
}

// Appends what arrives within `seconds` until `buffer` holds `wanted` bytes; returns whether it
// does. Every byte that arrives is kept, also beyond `wanted`.
bool gather(byte_string& buffer, size_t wanted, int16_t seconds) {
    if (buffer.size() >= wanted) return true;
    buffer += transport::receive_for(control.connection_handle, seconds,
                                     static_cast<int32_t>(wanted - buffer.size()));
    return buffer.size() >= wanted;
}

// Reads a text of `length` bytes that follows the bytes already in `buffer` from `start`, within
// `seconds`, keeping at most longest_kept_text of it. Bytes after the text stay in `buffer`
// behind the returned text's end; returns the text and leaves in `rest` what followed it.
byte_string take_counted_text(byte_string& buffer, size_t start, uint32_t length, int16_t seconds,
                              byte_string& rest) {
    const size_t kept = std::min(length, longest_kept_text);
    gather(buffer, start + kept, seconds);
    byte_string text = buffer.substr(start, std::min<size_t>(kept, buffer.size() - start));
    const size_t end = start + length;  // may lie beyond what has arrived
    rest = end < buffer.size() ? buffer.substr(end) : byte_string{};
    return text;
}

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

byte_string ask_server_address() {
    byte_string address = read_line("VNC server IP: ");
    if (address.empty()) {
        address = default_server_address;
        locate(cursor_row() - 1, 1);
        print_line(byte_string("VNC server IP: ") + default_server_address);
    }
    return address;
}

// TCP ports run to 65535; a negative answer is passed on as its 16-bit pattern.
int16_t ask_server_port() {
    int32_t port = read_integer("Server port: ", -32768, 65535);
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

// The version exchange. Returns the bytes that came after the greeting.
byte_string exchange_versions() {
    byte_string greeting;
    gather(greeting, rfb::protocol_version_size, greeting_wait_seconds);
    if (greeting.empty()) give_up(exit_failure);
    if (greeting.compare(0, 4, "RFB ") == 0) {
        print_line("Server RFB version: " + greeting.substr(4, 7));
        print_line("Sending client RFB version: 003.003");
        transport::tcp_write(control.connection_handle, rfb::client_version_message());
    }
    return greeting.size() > rfb::protocol_version_size ? greeting.substr(rfb::protocol_version_size)
                                                       : byte_string{};
}

// Waits, without a time limit, for the four bytes of the security type; Escape gives up.
uint8_t wait_for_security_type(byte_string& handshake) {
    while (handshake.size() < rfb::security_type_size) {
        handshake += transport::tcp_read(control.connection_handle);
        if (handshake.size() >= rfb::security_type_size) break;
        if (read_key() == byte_string(1, static_cast<char>(key_escape))) {
            print_line("User aborted with ESC key!");
            give_up(exit_normal);
        }
    }
    // Only the low byte of the 32-bit type counts.
    const auto type = static_cast<uint8_t>(handshake[rfb::security_type_size - 1]);
    handshake.erase(0, rfb::security_type_size);
    return type;
}

[[noreturn]] void report_connection_failure(byte_string& handshake) {
    if (!gather(handshake, 4, reason_wait_seconds)) give_up(exit_failure);
    const uint32_t length = read_big_endian_32(handshake, 0);
    byte_string rest;
    const byte_string reason = take_counted_text(handshake, 4, length, reason_wait_seconds, rest);
    print_line("Connection failed notice from server!");
    print_number(length);
    print_line("Reason: " + reason);
    give_up(exit_failure);
}

void negotiate_security(byte_string& handshake) {
    switch (wait_for_security_type(handshake)) {
        case rfb::security_invalid:
            report_connection_failure(handshake);
        case rfb::security_none:
            print_line("Server requires no password authentication.");
            break;
        case rfb::security_vnc_auth:
            print_line("This version of Tavrel does not yet support password.");
            print_line("Exiting.");
            give_up(exit_failure);
        default:
            break;
    }
}

void read_server_init(byte_string& handshake) {
    if (!gather(handshake, rfb::server_init_size, server_init_wait_seconds)) give_up(exit_failure);
    const uint16_t width = read_big_endian_16(handshake, 0);
    const uint16_t height = read_big_endian_16(handshake, 2);
    const auto depth = static_cast<uint8_t>(handshake[5]);
    const uint32_t name_length = read_big_endian_32(handshake, 20);
    const byte_string name =
        take_counted_text(handshake, rfb::server_init_size, name_length, name_wait_seconds, control.carried_over);

    print_line("Remote desktop information");
    print_line("Dimensions:" + format_number(width) + "x" + format_number(height).substr(1));
    print_line("Color depth:" + format_number(depth) + " bpp");
    print_line("Server name: \"" + name + "\"");
    print_line("");
}

}  // namespace

void start_up() {
    check_driver();
    print_banner();
    const byte_string address = ask_server_address();
    const int16_t port = ask_server_port();
    control.connection_handle = transport::tcp_open(address, port);

    byte_string handshake = exchange_versions();
    negotiate_security(handshake);
    transport::tcp_write(control.connection_handle, rfb::client_init_message(true));
    print_line("");
    read_server_init(handshake);
}

}  // namespace client
