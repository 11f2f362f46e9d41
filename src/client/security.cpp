#include "client/security.h"

#include "client/client_state.h"
#include "client/handshake_reads.h"
#include "client/vnc_authentication.h"
#include "rfb/big_endian.h"
#include "rfb/protocol.h"
#include "transport/transport.h"

namespace client {

namespace {

using namespace platform;

constexpr int16_t reason_wait_seconds = 5;
constexpr size_t reason_length_size = 4;

// Waits, without a time limit, for the four bytes of the security type; Escape (or a quit key)
// gives up.
uint8_t wait_for_security_type(byte_string& handshake) {
    while (handshake.size() < rfb::security_type_size) {
        handshake += transport::tcp_read(control.connection_handle);
        if (handshake.size() >= rfb::security_type_size) break;
        quit_on_user_key(read_key());
    }
    // Only the low byte of the 32-bit type counts.
    const auto type = static_cast<uint8_t>(handshake[rfb::security_type_size - 1]);
    handshake.erase(0, rfb::security_type_size);
    return type;
}

[[noreturn]] void report_connection_failure(byte_string& handshake) {
    if (!gather(handshake, reason_length_size, reason_wait_seconds)) give_up(exit_failure);
    const uint32_t length = rfb::read_big_endian_32(handshake, 0);
    byte_string rest;
    const byte_string reason =
        take_counted_text(handshake, reason_length_size, length, reason_wait_seconds, rest);
    print_line("Connection failed notice from server!");
    print_number(length);
    print_line("Reason: " + reason);
    give_up(exit_failure);
}

}  // namespace

void negotiate_security(byte_string& handshake) {
    switch (wait_for_security_type(handshake)) {
        case rfb::security_invalid:
            report_connection_failure(handshake);
        case rfb::security_none:
            print_line("Server requires no password authentication.");
            break;
        case rfb::security_vnc_auth:
            print_line("Server requires password authentication.");
            authenticate_with_password(handshake);
            break;
        default:
            break;
    }
}

}  // namespace client
