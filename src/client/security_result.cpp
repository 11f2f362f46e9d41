/*
 * Takes the four-byte verdict off the front of the handshake bytes and either returns to the
 * caller's start-up or ends the session through give_up.
 */
#include "client/security_result.h"

#include "client/handshake_reads.h"
#include "client/session.h"
#include "rfb/big_endian.h"
#include "rfb/vnc_auth.h"

namespace client {

namespace {

constexpr int16_t result_wait_seconds = 10;
constexpr size_t security_result_size = 4;

}  // namespace

void await_security_result(session& session, byte_string& handshake, bool failure_has_reason) {
    if (gather_watching_keys(session, handshake, security_result_size, result_wait_seconds) != wait_outcome::complete) {
        give_up(session, exit_failure);
    }
    const uint32_t result = rfb::read_big_endian_32(handshake, 0);
    // Only the result's own bytes go, so that a reason, or whatever follows an OK, stands at the
    // front for the next reader.
    handshake.erase(0, security_result_size);
    if (result == rfb::security_result_ok) return;
    platform::print_line(result == rfb::security_result_too_many ? "Too many authentication failures."
                                                                 : "Authentication failed.");
    // A missing or empty reason changes only the output; the verdict is already printed.
    if (failure_has_reason) {
        const std::optional<counted_reason> reason = read_counted_reason(session, handshake);
        if (reason && !reason->text.empty()) platform::print_line("Reason: " + reason->text);
    }
    give_up(session, exit_failure);
}

}  // namespace client
