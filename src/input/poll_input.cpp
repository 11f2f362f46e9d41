// The input poll as far as the session needs it so far: the driver's service call and the
// connection check. Keys and the mouse join it later.

#include "input/poll_input.h"

#include "client/client_state.h"
#include "client/farewell.h"
#include "transport/transport.h"

namespace input {

void poll_input() {
    transport::drv_poll();
    const int state = transport::tcp_state(client::control.connection_handle);
    if (state == transport::state_gone || state == transport::state_peer_closed) client::farewell();
}

}  // namespace input
