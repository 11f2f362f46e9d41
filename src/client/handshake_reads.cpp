#include "client/handshake_reads.h"

#include <algorithm>

#include "client/client_state.h"
#include "transport/transport.h"

namespace client {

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

byte_string take_counted_text(byte_string& buffer, size_t start, uint32_t length, int16_t seconds,
                              byte_string& rest) {
    const size_t kept = std::min(length, longest_kept_text);
    gather(buffer, start + kept, seconds);
    byte_string text = buffer.substr(start, std::min<size_t>(kept, buffer.size() - start));
    const size_t end = start + length;  // may lie beyond what has arrived
    rest = end < buffer.size() ? buffer.substr(end) : byte_string{};
    return text;
}

}  // namespace client
