/*
 * Polls the transport until the session's queue holds enough bytes for a handler, then decodes
 * big-endian fields at its front without consuming them.
 */
#include "rfb/receive_buffer.h"

#include <cassert>

#include "rfb/big_endian.h"
#include "rfb/session.h"
#include "transport/transport.h"

namespace rfb {

int refill_receive_buffer(session& session) {
    const uint16_t handle = session.handle;
    session.receive_buffer.append(transport::tcp_read(handle));
    // Asked after the read, so bytes that came before a close are already queued when the caller
    // sees the state.
    return transport::tcp_state(handle);
}

bool wait_for_bytes(session& session, size_t count) {
    const receive_queue& buffer = session.receive_buffer;
    while (buffer.size() < count) {
        const size_t before = buffer.size();
        const int state = refill_receive_buffer(session);
        // The read that brought the last bytes may also be the one after which the peer is gone:
        // what came still counts.
        if (state != transport::state_connected) return buffer.size() >= count;
        // Yields only when a read brought nothing, so flowing data is read without pause.
        if (buffer.size() == before) platform::release_time_slice();
    }
    return true;
}

uint16_t field16(const session& session, size_t offset) {
    assert(offset + 2 <= session.receive_buffer.size());
    return read_big_endian_16(session.receive_buffer.view(), offset);
}

uint32_t field32(const session& session, size_t offset) {
    // ServerCutText's length at offset 4 needs 8 bytes held, exactly its header size.
    assert(offset + 4 <= session.receive_buffer.size());
    return read_big_endian_32(session.receive_buffer.view(), offset);
}

void abandon_message(session& session) { session.receive_buffer.clear(); }

}  // namespace rfb
