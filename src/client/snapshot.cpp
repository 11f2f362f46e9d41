/*
 * Runs the wait for a snapshot through one optional timer: it is armed only when a path is set,
 * and the two later calls return at once while it is empty.
 */
#include "client/snapshot.h"

#include "client/farewell.h"
#include "platform/platform.h"

namespace client {

void start_snapshot_wait() {
    if (!snapshot.path.empty()) snapshot.since_request.emplace();
}

void take_snapshot_after_update() {
    if (!snapshot.since_request) return;
    std::string error;
    if (!platform::write_screen_png(snapshot.path, error)) {
        farewell_after_error("Cannot write the snapshot " + snapshot.path + ": " + error + ".");
    }
    farewell();
}

void check_snapshot_wait() {
    // The order matters: the timer may be read only once it is known to exist.
    if (!snapshot.since_request || !snapshot.since_request->passed(snapshot_wait_seconds)) return;
    farewell_after_error("No picture came from the server within " + std::to_string(snapshot_wait_seconds) +
                         " seconds.");
}

}  // namespace client
