#include "client/program_state.h"

#include <utility>

#include "client/client_state.h"
#include "client/password.h"
#include "client/snapshot.h"
#include "input/modifier_keys.h"
#include "input/mouse.h"
#include "rfb/pixel_colours.h"
#include "rfb/overview.h"
#include "rfb/receive_buffer.h"
#include "rfb/view.h"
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
    renew(snapshot);
    renew(rfb::session);
    renew(rfb::colour_map);
    renew(rfb::view);
    renew(rfb::overview);
    renew(input::mouse);
    forget_password();
    renew(input::modifiers);
}

}  // namespace client
