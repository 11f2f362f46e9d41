// The session's message stream in each display mode, on whatever a server sends and however its
// reads split, with the viewer's own actions interleaved. A fixed, well-formed opening leads into
// the main loop. The first input byte picks the mode (bits 0-1: keys 1, 2, 3, 1), how the stream
// ends (bit 2: a reset, else the server's close), the encodings asked for (bit 3: Raw alone, else
// every encoding, so that rectangles reach every decoder and the desktop can change size) and the
// F8 actions typed as the session goes, one after each read from the connection (bits 4-7, each a
// pair of view_actions, in order); the rest are the deliveries (delivery_script.h; a close record
// ends a connection, and what follows is the next one's).
// Every run must end in the farewell: status 0 once the connection is gone, status 1 after a
// protocol error; or, when the connection ended before any message came, in the one true-colour
// retry, which ends in the farewell too or finds the server gone (status 1).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/options.h"
#include "client/program.h"
#include "delivery_script.h"
#include "fuzz_machine.h"
#include "rfb/protocol.h"
#include "support/farewell_text.h"
#include "support/rfb_messages.h"
#include "transport/transport.h"

namespace {

// F8 and the key after it, two to a bit of the first byte: pan right and down; the overview; the
// start and a refresh; the clipboard and the overview again (whose second press comes back).
const pc::KeyCode f8 = pc::KeyCode::extended(66);
const pc::KeyCode view_actions[8] = {
    pc::KeyCode::extended(77), pc::KeyCode::extended(80),  pc::KeyCode::of_character('s'), pc::KeyCode::extended(116),
    pc::KeyCode::extended(71), pc::KeyCode::of_character('r'), pc::KeyCode::of_character('v'), pc::KeyCode::of_character('s'),
};

std::vector<pc::KeyCode> actions_picked;
size_t next_action = 0;

}  // namespace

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
    actions_picked.clear();
    next_action = 0;
    for (int bit = 4; bit < 8; ++bit) {
        if ((setup & (1 << bit)) == 0) continue;
        actions_picked.push_back(view_actions[2 * (bit - 4)]);
        actions_picked.push_back(view_actions[2 * (bit - 4) + 1]);
    }

    harness.start_run();
    harness.driver.set_recording(false);
    harness.driver.deliver(test_support::rfb_greeting());
    harness.driver.deliver(test_support::security_type(1));
    harness.driver.deliver(test_support::server_init(320, 200, 8, "fuzz"));
    fuzz::deliver_all(harness.driver, fuzz::decode_deliveries(std::span(data + 1, size - 1)));
    harness.driver.set_state_when_drained(end_state);
    harness.type("\r\r");
    harness.answer_menu(mode_key);
    harness.answer_prompt("Password: ", "p\r");  // should the retry's server ask for one
    // An action after each read that brought bytes, once the session has begun (the menu's key
    // taken), while the keyboard has room.
    harness.driver.set_after_read([](size_t) {
        if (next_action >= actions_picked.size() || harness.machine.keyboard().size() + 2 > pc::KeyboardBuffer::capacity) return;
        if (harness.machine.vga().mode() == pc::VideoMode::text && harness.machine.text().rows() != 50) return;
        harness.machine.keyboard().push(f8);
        harness.machine.keyboard().push(actions_picked[next_action++]);
    });

    // The retry's start-up may wait for the user where the next connection's bytes run out (the
    // security wait has no time limit): whenever the console (80x25 text) waits with nothing coming,
    // the user presses Escape.
    harness.driver.set_when_empty([] {
        const bool console = harness.machine.vga().mode() == pc::VideoMode::text && harness.machine.text().rows() == 25;
        if (console && harness.machine.keyboard().empty()) harness.machine.keyboard().push(pc::KeyCode::of_character(27));
    });

    const auto status = harness.run([&command_line] { client::run_program(command_line); });
    harness.show_end_if_asked(status);
    if (!status) fuzz::fail("the main loop returned");
    if (*status != 0 && *status != 1) fuzz::fail("the session ended with a status other than 0 or 1");
    // The retry's server may refuse 3.3, and the retry then tries 3.8 once.
    if (harness.driver.opens() > 3) fuzz::fail("more than the first connection, one true-colour retry and its RFB 3.8 retry");
    if (!harness.screen_has_row_starting(test_support::farewell_rows.front())) {
        // Only the retry's start-up may end in one of its own ways out (no server, Escape).
        if (harness.driver.opens() < 2) fuzz::fail("the session ended without the farewell");
        return 0;
    }
    if (*status == 0 && !harness.driver.drained() && !harness.driver.at_close()) {
        fuzz::fail("the farewell came before the connection ended");
    }
    return 0;
}
