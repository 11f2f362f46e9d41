#include "client/program_state.h"

#include <utility>

#include "client/client_state.h"
#include "input/modifier_keys.h"
#include "input/mouse.h"
#include "rfb/receive_buffer.h"
#include "transport/transport.h"

namespace client {

namespace {

// Swapped with a fresh value rather than assigned one: moving an empty string into a string keeps
// the old storage, and whoever measures the receive buffer's capacity would see an earlier run's.
template <typename State>
void renew(State& state) {
    State fresh{};
    std::swap(state, fresh);
}

}  // namespace

void reset_program_state() {
    renew(transport::driver);
    renew(control);
    renew(rfb::session);
    renew(input::mouse);
    renew(input::modifiers);
}

}  // namespace client
