#include "rfb/update_requests.h"

#include "client/client_state.h"
#include "rfb/client_messages.h"
#include "transport/transport.h"

namespace rfb {

namespace {

// The area always starts at column 1, row 1 of the server's desktop (not 0: the drawing places
// server pixel (X, Y) by the view offsets, and asks for no more than the screen's size from there).
constexpr uint16_t request_x = 1;
constexpr uint16_t request_y = 1;

void send_request(bool incremental) {
    transport::tcp_write(client::control.connection_handle,
                         framebuffer_update_request_message(
                             incremental, request_x, request_y,
                             static_cast<uint16_t>(client::control.screen_width),
                             static_cast<uint16_t>(client::control.screen_height)));
}

}  // namespace

void request_full_update() { send_request(false); }

void request_incremental_update() { send_request(true); }

void request_area_update(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    transport::tcp_write(client::control.connection_handle,
                         framebuffer_update_request_message(false, x, y, width, height));
}

}  // namespace rfb
