#pragma once
// The session's receive buffer: server bytes the main loop and the message handlers have received
// and not yet consumed, whose first byte is always the type of the next server message; and the
// reads that fill it while a message that has begun still lacks bytes. The session also keeps what
// lasts from message to message of a connection: ZRLE's zlib stream.

#include <cstddef>
#include <cstdint>

#include "rfb/inflate_stream.h"
#include "rfb/receive_queue.h"

namespace rfb {

struct session_state {
    receive_queue receive_buffer;
    byte_string last_cut_text;  // the server's clipboard text offered last, in UTF-8
    // ZRLE's zlib stream: one for the connection, begun by its first ZRLE rectangle.
    inflate_stream zrle_stream;
};
inline session_state session;

// One read on the connection appended to the receive buffer; returns the connection state
// (tcp_state).
int refill_receive_buffer();

// True once the receive buffer holds at least `count` bytes. Bytes already there count; a read is
// made only while some are missing, and the reads go on only while the connection state is 4.
// False when the connection left state 4 before they came: the message cannot be finished.
bool wait_for_bytes(size_t count);

// Big-endian fields of the message at the front of the receive buffer, at `offset` (from 0);
// the bytes must be there.
uint16_t field16(size_t offset);
uint32_t field32(size_t offset);

// Drops what is left of a message the connection ended in the middle of. Its remaining bytes
// cannot be framed, so none of them may be taken as the start of a message.
void abandon_message();

}  // namespace rfb
