#include "client/program.h"

#include "client/main_loop.h"
#include "client/settings.h"
#include "client/startup.h"

namespace client {

void run_program() {
    start_up();
    choose_settings();
    main_loop();
}

}  // namespace client
