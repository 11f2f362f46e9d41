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

void abandon_message() { client::loop.receive_buffer.clear(); }

}  // namespace rfb
