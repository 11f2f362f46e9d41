#include "client/program.h"

#include "client/client_state.h"
#include "client/colour_fallback.h"
#include "client/main_loop.h"
#include "client/settings.h"
#include "client/snapshot.h"
#include "client/startup.h"
#include "input/send_whole.h"
#include "platform/platform.h"

namespace client {

void run_program(const options& command_line) {
    control.ask_true_colour = command_line.true_colour;
    snapshot.path = command_line.snapshot_file;
    try {
        start_up(command_line);
        int16_t mode = 0;
        for (;;) {
            try {
                choose_settings(command_line, mode);
                main_loop();
            } catch (const colour_map_refused& refused) {
                mode = refused.chosen_mode;
                reconnect_in_true_colour(mode);
            }
        }
    } catch (const end_of_run&) {
        // However the run ended (a closed window, a signal, the end of scripted input), modifier
        // keys and mouse buttons the server was sent as pressed are released on the connection
        // while it is still open; the farewell has done so already.
        platform::allow_last_calls();
        input::release_held_input();
        throw;
    }
}

}  // namespace client
