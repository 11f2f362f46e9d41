#include "client/version_exchange.h"

#include "client/handshake_reads.h"
#include "client/session.h"
#include "rfb/client_messages.h"
#include "rfb/protocol.h"
#include "transport/transport.h"

namespace client {

namespace {

constexpr int16_t greeting_wait_seconds = 10;

}  // namespace

greeting_answered exchange_versions(session& session, rfb::protocol_version speaking) {
    byte_string greeting;
    const wait_outcome outcome =
        gather_watching_keys(session, greeting, rfb::protocol_version_size, greeting_wait_seconds);
    if (greeting.empty()) {
        // A tunnel with nothing behind it accepts and closes at once: say so, rather than wait.
        if (outcome == wait_outcome::connection_gone) {
            platform::print_line("Server closed the connection before its greeting.");
        }
        give_up(session, exit_failure);
    }
    greeting_answered answered;
    if (greeting.compare(0, 4, "RFB ") == 0) {
        platform::print_line("Server RFB version: " + greeting.substr(4, 7));
        platform::print_line("Sending client RFB version: " + rfb::version_text(speaking));
        transport::tcp_write(session.handle, rfb::client_version_message(speaking));
        answered.announced = rfb::parse_protocol_version(greeting);
    }
    if (greeting.size() > rfb::protocol_version_size) answered.rest = greeting.substr(rfb::protocol_version_size);
    return answered;
}

}  // namespace client
