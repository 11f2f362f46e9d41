#include "client/snapshot.h"

#include "client/farewell.h"
#include "client/program_state.h"
#include "client/session.h"
#include "platform/platform.h"

namespace client {

void start_snapshot_wait(program_state& program, session& session) {
    if (!program.command_line.snapshot_file.empty()) session.snapshot_since_request.emplace();
}

void take_snapshot_after_update(program_state& program, session& session) {
    if (!session.snapshot_since_request) return;
    const std::string& path = program.command_line.snapshot_file;
    std::string error;
    if (!platform::write_screen_png(path, error)) {
        farewell_after_error(session, "Cannot write the snapshot " + path + ": " + error + ".");
    }
    farewell(session);
}

void check_snapshot_wait(session& session) {
    if (!session.snapshot_since_request || !session.snapshot_since_request->passed(snapshot_wait_seconds)) return;
    farewell_after_error(session, "No picture came from the server within " + std::to_string(snapshot_wait_seconds) +
                         " seconds.");
}

}  // namespace client
