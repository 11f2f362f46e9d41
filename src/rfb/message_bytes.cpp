#include "rfb/message_bytes.h"

#include "client/receive_buffer.h"
#include "rfb/framebuffer_update.h"
#include "transport/transport.h"

namespace rfb {

bool wait_for_bytes(size_t count) {
    const client::receive_queue& buffer = client::loop.receive_buffer;
    while (buffer.size() < count) {
        const int state = refill_receive_buffer();
        // The read that brought the last bytes may also be the one after which the peer is gone:
        // what came still counts.
        if (state != transport::state_connected) return buffer.size() >= count;
    }
    return true;
}

uint16_t field16(size_t position) {
    const client::receive_queue& buffer = client::loop.receive_buffer;
    return static_cast<uint16_t>(buffer.at(position) << 8 | buffer.at(position + 1));
}

uint32_t field32(size_t position) {
    return static_cast<uint32_t>(field16(position)) << 16 | field16(position + 2);
}

void abandon_message() { client::loop.receive_buffer.clear(); }

}  // namespace rfb
