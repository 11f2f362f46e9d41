#pragma once
// The multiplex interrupt 0x2F, for the one call a program makes of it here: AX = 1680h, "release
// the time slice", which DOS programs made under a multitasker when a pass of their loop found
// nothing to do. The machine then sleeps until something can have changed for the program
// (Machine::release_time_slice) and answers AL = 0 (the call is supported). Any other AX returns
// the registers unchanged, as a multiplex handler with no such function does.

#include <cstdint>

namespace pc {

class Machine;

inline constexpr uint8_t multiplex_vector = 0x2F;
inline constexpr uint16_t release_time_slice_call = 0x1680;

void install_multiplex_service(Machine& machine);

}  // namespace pc
