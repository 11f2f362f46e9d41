#pragma once
// The once-a-pass look at the outside world: the driver's service call, the connection check, at
// most one key sent as KeyEvents, Alt+F10, then the mouse step.

namespace client {
struct session;
}

namespace input {

void poll_input(client::session& session);

}  // namespace input
