/*
 * Reads the handshake's bytes against a time limit into a buffer the caller owns, and ends the
 * program when the user leaves. Both gathering functions append and keep any surplus, so a caller
 * can pass it on to the next step. Counted texts build on gather: the length first, then the text
 * up to a cap, then whatever followed it.
 */
#include "client/handshake_reads.h"

#include <algorithm>
#include <utility>

#include "client/session.h"
#include "common/bios_keys.h"
#include "rfb/big_endian.h"
#include "transport/transport.h"

namespace client {

void give_up(session& session, int exit_status) {
    transport::tcp_close(session.handle);
    platform::end_program(exit_status);
}

bool gather(session& session, byte_string& buffer, size_t wanted, int16_t seconds) {
    if (buffer.size() >= wanted) return true;
    // The early return above also keeps this unsigned subtraction from wrapping round.
    buffer += transport::receive_for(session.handle, seconds,
                                     static_cast<int32_t>(wanted - buffer.size()));
    return buffer.size() >= wanted;
}

namespace {

// Says why the start-up ends as the user left it, and returns the status it ends with.
int say_user_quit(platform::line_end how) {
    // Left at a prompt, the message goes below it.
    if (platform::cursor_column() != 1) platform::print_line("");
    if (how == platform::line_end::input_ended) {
        // Nobody is there to answer (a script's input is used up): a failure, not a choice.
        platform::print_line("The input ended before the prompt was answered.");
        return exit_failure;
    }
    platform::print_line(how == platform::line_end::escape ? "User aborted with ESC key!" : "User aborted.");
    return exit_normal;
}

}  // namespace

void user_quits(session& session, platform::line_end how) {
    const int status = say_user_quit(how);
    // The close has to come before end_program, which does not return.
    transport::tcp_close(session.handle);
    platform::end_program(status);
}

void user_quits_before_open(platform::line_end how) { platform::end_program(say_user_quit(how)); }

void quit_on_user_key(session& session, const std::optional<key_code>& key) {
    // An empty optional compares unequal to every key code, so a pass without a key falls through
    // both tests.
    if (key == bios::escape) user_quits(session, platform::line_end::escape);
    if (key == bios::ctrl_c || key == bios::alt_f10) user_quits(session, platform::line_end::quit);
}

wait_outcome gather_watching_keys(session& session, byte_string& buffer, size_t wanted, int16_t seconds) {
    transport::wait_timer timer;
    while (buffer.size() < wanted) {
        const byte_string more = transport::tcp_read(session.handle);
        buffer += more;
        // Tested before the connection state, so a server that sends the last bytes and closes at
        // once still counts as complete.
        if (buffer.size() >= wanted) break;
        const int state = transport::tcp_state(session.handle);
        if (state == transport::state_gone || state == transport::state_peer_closed) {
            return wait_outcome::connection_gone;
        }
        const std::optional<key_code> key = platform::read_key();
        quit_on_user_key(session, key);
        if (timer.passed(seconds)) return wait_outcome::timed_out;
        // The time slice is given up only when neither bytes nor a key came, so a burst of data is
        // read without pauses.
        if (more.empty() && !key) platform::release_time_slice();
    }
    return wait_outcome::complete;
}

byte_string take_counted_text(session& session, byte_string& buffer, size_t start, uint32_t length, int16_t seconds,
                              byte_string& rest) {
    // The cap bounds what is waited for, whatever the server claims: a length of 5000 gives 1024
    // here, and with start 4 gather wants 1028 bytes.
    const size_t kept = std::min(length, longest_kept_text);
    gather(session, buffer, start + kept, seconds);
    // After a timeout fewer than kept bytes may be there, so the text can come out short. The
    // buffer must already reach start, or the subtraction wraps.
    byte_string text = buffer.substr(start, std::min<size_t>(kept, buffer.size() - start));
    const size_t end = start + length;  // may lie beyond what has arrived
    rest = end < buffer.size() ? buffer.substr(end) : byte_string{};
    return text;
}

std::optional<counted_reason> read_counted_reason(session& session, byte_string& buffer) {
    if (!gather(session, buffer, reason_length_size, reason_wait_seconds)) return std::nullopt;
    const uint32_t length = rfb::read_big_endian_32(buffer, 0);
    byte_string rest;
    byte_string text = take_counted_text(session, buffer, reason_length_size, length, reason_wait_seconds, rest);
    return counted_reason{length, std::move(text)};
}

}  // namespace client
