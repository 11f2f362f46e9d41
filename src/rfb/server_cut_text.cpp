#include "rfb/server_cut_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "rfb/protocol.h"
#include "rfb/receive_buffer.h"

namespace rfb {
namespace {

// False when the connection ended inside the message.
bool skip_cut_text() {
    receive_queue& buffer = session.receive_buffer;
    if (!wait_for_bytes(cut_text_header_size)) return false;
    uint32_t remaining = field32(4);
    buffer.remove_front(cut_text_header_size);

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
