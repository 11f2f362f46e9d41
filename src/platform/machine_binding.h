#pragma once
// Which machine the platform services run on. Only the program's entry and tests use this; the
// client never sees the machine.

#include "pc/machine.h"

namespace platform {

// The machine every service uses from now on (not owned), or nullptr.
void bind_machine(pc::Machine* machine);
pc::Machine* bound_machine();

}  // namespace platform
