#include "client/program.h"

#include "client/main_loop.h"
#include "client/settings.h"
#include "client/startup.h"

namespace client {

// No option concerns the session yet; the address, the password and the rest will come in here.
void run_program([[maybe_unused]] const options& command_line) {
    start_up();
    choose_settings();
    main_loop();
}

}  // namespace client
