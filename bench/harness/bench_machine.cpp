#include "harness/bench_machine.h"

#include "client/client_state.h"
#include "client/receive_buffer.h"
#include "platform/machine_binding.h"
#include "platform/platform.h"
#include "transport/transport.h"

namespace bench {

BenchMachine::BenchMachine() {
    machine.attach_frontend(&frontend_);
    platform::bind_machine(&machine);
    client::control = {};
    client::loop = {};
    transport::driver = {};
    transport::driver.driver_interrupt = transport::default_driver_interrupt;
}

BenchMachine::~BenchMachine() {
    platform::bind_machine(nullptr);
    client::loop = {};
}

void BenchMachine::enter(const DisplayChoice& display, uint16_t handle) {
    switch (display.mode) {
        case client::mode_vga256:
            platform::set_screen_mode(13);
            break;
        case client::mode_vga16:
            platform::set_screen_mode(12);
            break;
        default:
            platform::set_screen_mode(0);
            platform::set_text_size(80, 50);
            break;
    }
    client::control.connection_handle = handle;
    client::control.display_mode = display.mode;
    client::control.screen_width = static_cast<int16_t>(display.width);
    client::control.screen_height = static_cast<int16_t>(display.height);
    client::control.view_offset_x = 1;
    client::control.view_offset_y = 1;
    client::loop.receive_buffer.clear();
}

}  // namespace bench
