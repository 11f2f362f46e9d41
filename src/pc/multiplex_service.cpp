/*
 * Turns a program's idle call on the multiplex vector into a machine sleep.
 */
#include "pc/multiplex_service.h"

#include "pc/machine.h"

namespace pc {

void install_multiplex_service(Machine& machine) {
    machine.set_vector(multiplex_vector, [](Machine& m, register_block& regs) {
        if (regs.ax != release_time_slice_call) return;
        m.release_time_slice();
        // Clears only the low byte: AX goes from 1680h to 1600h.
        regs.ax &= 0xFF00;  // AL = 0: supported
    });
}

}  // namespace pc
