/*
 * Keeps one machine bound from construction to destruction, and has each enter() replace the
 * session, so references to an earlier one dangle.
 */
#include "harness/bench_machine.h"

#include "client/display_modes.h"
#include "platform/machine_binding.h"
#include "platform/platform.h"
#include "transport/transport.h"

namespace bench {

BenchMachine::BenchMachine() {
    machine.attach_frontend(&frontend_);
    platform::bind_machine(&machine);
    transport::driver.driver_interrupt = transport::default_driver_interrupt;
}

BenchMachine::~BenchMachine() {
    // Left to the member's own destructor, the session would end only after the machine was
    // unbound.
    session_.reset();
    platform::bind_machine(nullptr);
}

client::session& BenchMachine::enter(const DisplayChoice& display, uint16_t handle) {
    session_.reset();
    session_.emplace(handle);
    client::set_up_display(*session_, *client::find_display_mode(display.mode));
    return *session_;
}

}  // namespace bench
