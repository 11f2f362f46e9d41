#include "client/program.h"

#include "client/main_loop.h"
#include "client/settings.h"
#include "client/startup.h"
#include "input/modifier_keys.h"
#include "platform/platform.h"

namespace client {

void run_program(const options& command_line) {
    try {
        start_up(command_line);
        choose_settings();
        main_loop();
    } catch (const end_of_run&) {
        // However the run ended (a closed window, a signal, the end of scripted input), modifier
        // keys the server was sent as pressed are released on the connection while it is still
        // open; the farewell has done so already.
        platform::allow_last_calls();
        input::release_modifiers();
        throw;
    }
}

}  // namespace client
