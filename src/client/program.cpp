#include "client/program.h"

#include "client/main_loop.h"
#include "client/settings.h"
#include "client/snapshot.h"
#include "client/startup.h"

namespace client {

void run_program(const options& command_line) {
    snapshot.path = command_line.snapshot_file;
    start_up(command_line);
    choose_settings();
    main_loop();
}

}  // namespace client
