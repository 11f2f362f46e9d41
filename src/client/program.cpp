#include "client/program.h"

#include "client/main_loop.h"
#include "client/settings.h"
#include "client/startup.h"

namespace client {

void run_program(const options& command_line) {
    start_up(command_line);
    choose_settings(command_line);
    main_loop();
}

}  // namespace client
