// Stand-in for the update requests until their own implementation lands in the client library:
// the 10-byte incremental and full FramebufferUpdateRequest for the screen's area from (1, 1).
// Delete this file when src/rfb/update_requests.cpp exists.

#include <cstdint>

#include "client/client_state.h"
#include "rfb/update_requests.h"
#include "transport/transport.h"

namespace rfb {
namespace {

void send_request(uint8_t incremental) {
    auto u16 = [](int16_t n) {
        const auto v = static_cast<uint16_t>(n);
        return byte_string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    };
    const byte_string message = byte_string{'\x03', static_cast<char>(incremental)} + u16(1) +
                                u16(1) + u16(client::control.screen_width) +
                                u16(client::control.screen_height);
    transport::tcp_write(client::control.connection_handle, message);
}

}  // namespace

void request_full_update() { send_request(0); }
void request_incremental_update() { send_request(1); }

}  // namespace rfb
