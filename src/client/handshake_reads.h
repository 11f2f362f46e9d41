#pragma once
// The timed reads of the start-up handshake, and its way out after the open.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace client {

struct session;

// A server may claim any length for its name or failure reason; more than this is read and
// dropped, never kept.
inline constexpr uint32_t longest_kept_text = 1024;

// Start-up failures after the open: the connection closes and the program ends, leaving the
// screen as it is.
[[noreturn]] void give_up(session& session, int exit_status);

// Appends what arrives within `seconds` until `buffer` holds `wanted` bytes; returns whether it
// does. Every byte that arrives is kept, also beyond `wanted`.
bool gather(session& session, byte_string& buffer, size_t wanted, int16_t seconds);

// The user left the start-up: Escape prints "User aborted with ESC key!", a quit key (Alt+F10,
// Ctrl+C) "User aborted."; the connection closes, and the program ends with status 0. Input that
// ended for good prints "The input ended before the prompt was answered." and ends with status 1.
[[noreturn]] void user_quits(session& session, platform::line_end how);
// The same before anything is open.
[[noreturn]] void user_quits_before_open(platform::line_end how);
// Ends the start-up through user_quits when `key` is Escape, Alt+F10 or Ctrl+C; any other key,
// and no key, do nothing.
void quit_on_user_key(session& session, const std::optional<key_code>& key);

enum class wait_outcome { complete, timed_out, connection_gone };
// As gather, but the keys are read meanwhile (quit_on_user_key; other keys are dropped), and the
// wait ends early once the connection is gone (state 0 or 7) with the bytes still missing.
wait_outcome gather_watching_keys(session& session, byte_string& buffer, size_t wanted, int16_t seconds);

// Reads a text of `length` bytes that follows the bytes already in `buffer` from `start`, within
// `seconds`, keeping at most longest_kept_text of it. Returns the text and leaves in `rest` what
// followed it (bytes of the text beyond what is kept are dropped as they would have been read).
byte_string take_counted_text(session& session, byte_string& buffer, size_t start, uint32_t length, int16_t seconds,
                              byte_string& rest);

// A server's reason (for a refusal or a failed authentication): a 32-bit length and that many
// bytes of text, each part awaited up to reason_wait_seconds.
inline constexpr int16_t reason_wait_seconds = 5;
inline constexpr size_t reason_length_size = 4;
struct counted_reason {
    uint32_t length;
    byte_string text;  // at most longest_kept_text of it
};
// The reason at the front of `buffer`, taken from it with what followed; nothing when not even
// its length came.
std::optional<counted_reason> read_counted_reason(session& session, byte_string& buffer);

}  // namespace client
