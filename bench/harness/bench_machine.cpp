/*
 * Ties a pc::Machine and its frontend to the platform services for as long as the object lives,
 * and resets the client's program state at both ends so that one benchmark starts clear of
 * another. Call enter before handling updates.
 */
#include "harness/bench_machine.h"

#include "client/client_state.h"
#include "client/display_modes.h"
#include "client/program_state.h"
#include "platform/machine_binding.h"
#include "platform/platform.h"
#include "rfb/receive_buffer.h"
#include "transport/transport.h"

namespace bench {

BenchMachine::BenchMachine() {
    machine.attach_frontend(&frontend_);
    platform::bind_machine(&machine);
    client::reset_program_state();
    transport::driver.driver_interrupt = transport::default_driver_interrupt;
}

BenchMachine::~BenchMachine() {
    platform::bind_machine(nullptr);
    client::reset_program_state();
}

void BenchMachine::enter(const DisplayChoice& display, uint16_t handle) {
    // The lookup's result is dereferenced unchecked, so display.mode must be a known mode.
    client::set_up_display(*client::find_display_mode(display.mode));
    client::control.connection_handle = handle;
    client::control.view_offset_x = 1;
    client::control.view_offset_y = 1;
    rfb::session.receive_buffer.clear();
}

}  // namespace bench
