#include "rfb/server_cut_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "client/receive_buffer.h"
#include "rfb/message_bytes.h"

namespace rfb {
namespace {

constexpr size_t header_size = 8;  // type, 3 bytes padding, 32-bit length

// False when the connection ended inside the message.
bool skip_cut_text() {
    client::receive_queue& buffer = client::loop.receive_buffer;
    if (!wait_for_bytes(header_size)) return false;
    uint32_t remaining = field32(5);
    buffer.remove_front(header_size);

    while (remaining > 0) {
        if (!wait_for_bytes(1)) return false;
        const size_t taken = std::min<size_t>(remaining, buffer.size());
        buffer.remove_front(taken);
        remaining -= static_cast<uint32_t>(taken);
    }
    return true;
}

}  // namespace

void handle_server_cut_text() {
    if (!skip_cut_text()) abandon_message();
}

}  // namespace rfb
