#pragma once
// The timed reads of the start-up handshake, and its way out after the open.

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace client {

// A server may claim any length for its name or failure reason; more than this is read and
// dropped, never kept.
inline constexpr uint32_t longest_kept_text = 1024;

// Start-up failures after the open: the connection closes and the program ends, leaving the
// screen as it is.
[[noreturn]] void give_up(int exit_status);

// Appends what arrives within `seconds` until `buffer` holds `wanted` bytes; returns whether it
// does. Every byte that arrives is kept, also beyond `wanted`.
bool gather(byte_string& buffer, size_t wanted, int16_t seconds);

// Reads a text of `length` bytes that follows the bytes already in `buffer` from `start`, within
// `seconds`, keeping at most longest_kept_text of it. Returns the text and leaves in `rest` what
// followed it (bytes of the text beyond what is kept are dropped as they would have been read).
byte_string take_counted_text(byte_string& buffer, size_t start, uint32_t length, int16_t seconds,
                              byte_string& rest);

}  // namespace client
