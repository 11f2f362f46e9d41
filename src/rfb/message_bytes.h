#pragma once
// Waiting for the bytes of a server message that has begun: the handlers read on until the bytes
// they need are in the receive buffer, for as long as the connection carries data.

#include <cstddef>
#include <cstdint>

namespace rfb {

// True once the receive buffer holds at least `count` bytes. Bytes already there count; a read is
// made only while some are missing, and the reads go on only while the connection state is 4.
// False when the connection left state 4 before they came: the message cannot be finished.
bool wait_for_bytes(size_t count);

// Big-endian fields of the message at the front of the receive buffer, at `position` (from 1);
// the bytes must be there.
uint16_t field16(size_t position);
uint32_t field32(size_t position);

// Drops what is left of a message the connection ended in the middle of. Its remaining bytes
// cannot be framed, so none of them may be taken as the start of a message.
void abandon_message();

}  // namespace rfb
