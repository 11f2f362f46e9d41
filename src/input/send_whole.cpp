#include "input/send_whole.h"

#include <cassert>

#include "client/client_state.h"
#include "input/modifier_keys.h"
#include "input/mouse.h"
#include "transport/transport.h"

namespace input {

void send_whole(const byte_string& messages) {
    if (messages.empty()) return;
    assert(messages.size() <= transport::area_size && "one write holds the whole send");
    transport::tcp_write(client::control.connection_handle, messages);
}

void release_held_input() {
    send_whole(modifier_releases(modifiers.sent) + button_releases());
    modifiers.sent = modifier_key::none;
    forget_buttons_down();
}

}  // namespace input
