#pragma once
// Writing a whole buffer to a descriptor (a terminal, a pipe, standard output).

#include <string_view>

namespace pc {

// Writes every byte of `bytes` to `fd`, again after a signal interrupts the write, and waiting up
// to a second each time a non-blocking descriptor is full. False when the descriptor failed, was
// closed, or stayed full: the reader has gone and the rest is dropped. Async-signal-safe (only
// write and poll), so a signal handler may use it.
bool write_all(int fd, std::string_view bytes);

}  // namespace pc
