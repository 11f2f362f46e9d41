#pragma once
// --snapshot FILE: the screen saved as a PNG picture once the answer to the session's first
// update request (the full one the settings stage sends) has been drawn, then the farewell
// (status 0). With --headless that makes the program a command-line screenshot tool. No picture
// within snapshot_wait_seconds of that request ends the session with a reason, status 1.

#include <cstdint>
#include <optional>
#include <string>

#include "transport/transport.h"

namespace client {

struct session;
struct program_state;

inline constexpr int16_t snapshot_wait_seconds = 30;

// The session has sent its full update request: the wait for the picture begins (when one is
// asked for).
void start_snapshot_wait(program_state& program, session& session);

// A FramebufferUpdate has been drawn whole. With a snapshot asked for, this first one is the
// picture: the screen is written to the file and the session ends with the farewell (status 0);
// a file that cannot be written ends it with a line naming the file and the reason (status 1).
// Returns when no snapshot was asked for.
void take_snapshot_after_update(program_state& program, session& session);

// Ends the session (status 1) when a snapshot was asked for and no picture has come within
// snapshot_wait_seconds of the request. Looks at the clock once a call.
void check_snapshot_wait(session& session);

}  // namespace client
