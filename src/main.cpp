// Picks a frontend, builds the machine, installs the drivers and runs the client on it.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "client/program.h"
#include "pc/drivers/mouse_driver.h"
#include "pc/machine.h"
#include "platform/machine_binding.h"

#include "pc/frontends/headless/headless_frontend.h"

namespace {

void print_help() {
    std::puts(
        "Usage: tavrel [--window | --terminal | --headless]\n"
        "A VNC (RFB 3.3) viewer on an emulated PC screen.\n"
        "  --headless  no display: keys from standard input, the last text screen on standard output\n"
        "  --help      this text");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            print_help();
            return 0;
        }
        if (arg != "--headless") {
            std::fprintf(stderr, "tavrel: unknown option %s (try --help)\n", argv[i]);
            return 2;
        }
    }

    pc::Machine::install_signal_handlers();
    pc::Machine machine;
    pc::HeadlessFrontend frontend;
    machine.attach_frontend(&frontend);
    // Without a pointing device the vector stays empty, and the client finds no mouse.
    if (machine.frontend() && machine.frontend()->has_pointing_device()) {
        pc::install_mouse_driver(machine);
    }
    platform::bind_machine(&machine);
    int status = exit_normal;
    try {
        client::run_program();
    } catch (const end_of_run& end) {
        status = end.exit_status;
    }
    if (machine.frontend()) machine.frontend()->finish(machine);
    platform::bind_machine(nullptr);
    return status;
}
