#include "client/program.h"

#include "platform/platform.h"

namespace client {

// A first start-up that shows the platform at work: the banner and the address prompt.
void run_program() {
    platform::print_line("Tavrel *PRE-RELEASE* by the Tavrel developers");
    platform::print_line("VNC client written in Moltrin");
    platform::print_line("");
    const byte_string address = platform::read_line("VNC server IP: ");
    platform::print_line("Address: " + address);
    platform::end_program(exit_normal);
}

}  // namespace client
