// The session's message stream in each display mode, on whatever a server sends and however its
// reads split. A fixed, well-formed opening leads into the main loop; the first input byte picks
// the mode (bits 0-1: keys 1, 2, 3, 1), how the stream ends (bit 2: a reset, else the server's
// close) and the encodings asked for (bit 3: Raw alone, else every encoding, so that rectangles
// reach every decoder); the rest are the deliveries (delivery_script.h). Every run must end in the
// farewell: status 0 once the connection is gone, status 1 after a protocol error; or, when the
// connection ended before any message came, in the one true-colour retry, which finds the server
// gone (status 1).

#include <cstddef>
#include <cstdint>
#include <span>

#include "client/options.h"
#include "client/program.h"
#include "delivery_script.h"
#include "fuzz_machine.h"
#include "rfb/protocol.h"
#include "support/farewell_text.h"
#include "support/rfb_messages.h"
#include "transport/transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzMachine harness;
    if (size == 0) return 0;
    const uint8_t setup = data[0];
    const char mode_key = "1231"[setup & 3];
    const int end_state = (setup & 4) != 0 ? transport::state_gone : transport::state_peer_closed;
    client::options command_line;
    if ((setup & 8) == 0) {
        command_line.encodings = {rfb::encoding_zrle,     rfb::encoding_hextile, rfb::encoding_rre,
                                  rfb::encoding_copy_rect, rfb::encoding_raw,     rfb::encoding_desktop_size};
    }

    harness.start_run();
    harness.driver.deliver(test_support::rfb_greeting());
    harness.driver.deliver(test_support::security_type(1));
    harness.driver.deliver(test_support::server_init(320, 200, 8, "fuzz"));
    for (const auto& delivery : fuzz::decode_deliveries(std::span(data + 1, size - 1))) {
        harness.driver.deliver(delivery);
    }
    harness.driver.set_state_when_drained(end_state);
    harness.type("\r\r");
    harness.type(std::string_view(&mode_key, 1));

    const auto status = harness.run([&command_line] { client::run_program(command_line); });
    if (!status) fuzz::fail("the main loop returned");
    if (*status != 0 && *status != 1) fuzz::fail("the session ended with a status other than 0 or 1");
    const bool retried = harness.screen_has_row_starting("Server refused 8-bit colour-mapped pixels");
    if (retried) {
        if (*status != 1) fuzz::fail("the true-colour retry found no server and did not end with status 1");
        return 0;
    }
    if (!harness.screen_has_row_starting(test_support::farewell_rows.front())) fuzz::fail("the session ended without the farewell");
    if (*status == 0 && !harness.driver.drained()) fuzz::fail("the farewell came before the connection ended");
    return 0;
}
