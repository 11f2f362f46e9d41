#pragma once
// The mouse driver at interrupt 0x33, fed by the frontend's pointer (Machine::pointer()).

#include <cstdint>

#include "pc/machine.h"

namespace pc {

inline constexpr uint8_t mouse_vector = 0x33;

// Installs the driver on the machine's mouse vector.
void install_mouse_driver(Machine& machine);

}  // namespace pc
