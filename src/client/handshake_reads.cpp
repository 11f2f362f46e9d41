#include "client/handshake_reads.h"

#include <algorithm>
#include <utility>

#include "client/client_state.h"
#include "rfb/big_endian.h"
#include "transport/transport.h"

namespace client {

namespace {

constexpr uint8_t key_escape = 27;
constexpr uint8_t key_ctrl_c = 3;
constexpr uint8_t scan_alt_f10 = 113;

}  // namespace

void give_up(int exit_status) {
    transport::tcp_close(control.connection_handle);
    platform::end_program(exit_status);
}

bool gather(byte_string& buffer, size_t wanted, int16_t seconds) {
    if (buffer.size() >= wanted) return true;
    buffer += transport::receive_for(control.connection_handle, seconds,
                                     static_cast<int32_t>(wanted - buffer.size()));
    return buffer.size() >= wanted;
}

void user_quits(platform::line_end how, bool connection_open) {
    // Left at a prompt, the message goes below it.
    if (platform::cursor_column() != 1) platform::print_line("");
    if (how == platform::line_end::input_ended) {
        // Nobody is there to answer (a script's input is used up): a failure, not a choice.
        platform::print_line("The input ended before the prompt was answered.");
        if (connection_open) transport::tcp_close(control.connection_handle);
        platform::end_program(exit_failure);
    }
    platform::print_line(how == platform::line_end::escape ? "User aborted with ESC key!"
                                                           : "User aborted.");
    if (connection_open) transport::tcp_close(control.connection_handle);
    platform::end_program(exit_normal);
}

void quit_on_user_key(const byte_string& key) {
    if (key == byte_string(1, static_cast<char>(key_escape))) user_quits(platform::line_end::escape);
    if (key == byte_string(1, static_cast<char>(key_ctrl_c)) ||
        key == byte_string{'\0', static_cast<char>(scan_alt_f10)}) {
        user_quits(platform::line_end::quit);
    }
}

wait_outcome gather_watching_keys(byte_string& buffer, size_t wanted, int16_t seconds) {
    transport::wait_timer timer;
    while (buffer.size() < wanted) {
        const byte_string more = transport::tcp_read(control.connection_handle);
        buffer += more;
        if (buffer.size() >= wanted) break;
        const int state = transport::tcp_state(control.connection_handle);
        if (state == transport::state_gone || state == transport::state_peer_closed) {
            return wait_outcome::connection_gone;
        }
        const byte_string key = platform::read_key();
        quit_on_user_key(key);
        if (timer.passed(seconds)) return wait_outcome::timed_out;
        if (more.empty() && key.empty()) platform::release_time_slice();
    }
    return wait_outcome::complete;
}

byte_string take_counted_text(byte_string& buffer, size_t start, uint32_t length, int16_t seconds,
                              byte_string& rest) {
    const size_t kept = std::min(length, longest_kept_text);
    gather(buffer, start + kept, seconds);
    byte_string text = buffer.substr(start, std::min<size_t>(kept, buffer.size() - start));
    const size_t end = start + length;  // may lie beyond what has arrived
    rest = end < buffer.size() ? buffer.substr(end) : byte_string{};
    return text;
}

std::optional<counted_reason> read_counted_reason(byte_string& buffer) {
    if (!gather(buffer, reason_length_size, reason_wait_seconds)) return std::nullopt;
    const uint32_t length = rfb::read_big_endian_32(buffer, 0);
    byte_string rest;
    byte_string text = take_counted_text(buffer, reason_length_size, length, reason_wait_seconds, rest);
    return counted_reason{length, std::move(text)};
}

}  // namespace client
