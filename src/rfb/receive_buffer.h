#pragma once
// The reads that fill the session's receive buffer (server bytes the main loop and the message
// handlers have received and not yet consumed, whose first byte is always the type of the next
// server message) while a message that has begun still lacks bytes, and the fields of the message
// at its front.

#include <cstddef>
#include <cstdint>

#include "rfb/receive_queue.h"

namespace rfb {

struct session;

// One read on the connection appended to the receive buffer; returns the connection state
// (tcp_state).
int refill_receive_buffer(session& session);

// True once the receive buffer holds at least `count` bytes. Bytes already there count; a read is
// made only while some are missing, and the reads go on only while the connection state is 4.
// False when the connection left state 4 before they came: the message cannot be finished.
bool wait_for_bytes(session& session, size_t count);

// Big-endian fields of the message at the front of the receive buffer, at `offset` (from 0);
// the bytes must be there.
uint16_t field16(const session& session, size_t offset);
uint32_t field32(const session& session, size_t offset);

// Drops what is left of a message the connection ended in the middle of. Its remaining bytes
// cannot be framed, so none of them may be taken as the start of a message.
void abandon_message(session& session);

}  // namespace rfb
