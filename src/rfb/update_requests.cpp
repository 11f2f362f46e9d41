#include "rfb/update_requests.h"

#include "client/client_state.h"
#include "rfb/big_endian.h"
#include "transport/transport.h"

namespace rfb {

namespace {

constexpr char message_type = 3;

// The area always starts at column 1, row 1 of the server's desktop (not 0: the drawing places
// server pixel (X, Y) by the view offsets, and asks for no more than the screen's size from there).
constexpr int16_t request_x = 1;
constexpr int16_t request_y = 1;

void send_request(char incremental) {
    byte_string message;
    message += message_type;
    message += incremental;
    append_big_endian_16(message, request_x);
    append_big_endian_16(message, request_y);
    append_big_endian_16(message, client::control.screen_width);
    append_big_endian_16(message, client::control.screen_height);
    transport::tcp_write(client::control.connection_handle, message);
}

}  // namespace

void request_full_update() { send_request(0); }

void request_incremental_update() { send_request(1); }

}  // namespace rfb
