#include "client/program.h"

#include <optional>

#include "client/colour_fallback.h"
#include "client/handshake.h"
#include "client/main_loop.h"
#include "client/program_state.h"
#include "client/session.h"
#include "client/settings.h"
#include "client/startup.h"
#include "input/send_whole.h"
#include "platform/platform.h"
#include "transport/transport.h"

namespace client {

namespace {

// The end of the input before the session began (before a display mode was chosen) leaves nobody
// to answer what comes next: said, and a failure. Once the session runs, the end of the input ends
// it as the user's own end.
end_of_run say_input_ended_early(const std::optional<session>& live) {
    if (platform::cursor_column() != 1) platform::print_line("");
    platform::print_line("The input ended before the session began.");
    if (live) transport::tcp_close(live->handle);
    return end_of_run{exit_failure, true, false};
}

bool session_began(const std::optional<session>& live) { return live && live->mode != rfb::display_mode::none; }

[[noreturn]] void run_sessions(program_state& program, std::optional<session>& live, const session_watch& watch) {
    live.emplace(start_up(program));
    if (watch) watch(&*live);
    run_handshake(program, *live);
    rfb::display_mode mode = rfb::display_mode::none;
    for (;;) {
        try {
            choose_settings(program, *live, mode);
            main_loop(program, *live);
        } catch (const colour_map_refused& refused) {
            mode = refused.chosen_mode;
            if (watch) watch(nullptr);
            reconnect_in_true_colour(program, live, mode);
            if (watch) watch(&*live);
        }
    }
}

}  // namespace

void run_program(const options& command_line, const session_watch& watch) {
    program_state program(command_line);
    // The transport's view of the TCP driver is the run's, as the program is.
    transport::driver_binding driver;
    std::optional<session> live;
    try {
        run_sessions(program, live, watch);
    } catch (const end_of_run& end) {
        // However the run ended (a closed window, a signal, the end of scripted input), modifier
        // keys and mouse buttons the server was told are down are released on the connection
        // while it is still open; the farewell has done so already.
        platform::allow_last_calls();
        if (live) input::release_held_input(*live);
        if (watch) watch(nullptr);
        if (end.input_ended && !session_began(live)) throw say_input_ended_early(live);
        throw;
    }
}

}  // namespace client
