// The opening, from the server's greeting to the settings stage's first update requests, on
// whatever a server sends and however its reads split, over as many connections as the input has
// (a close record ends one: delivery_script.h), so both retries are reached: RFB 3.8 after a 3.3
// refusal, and true colour after a connection dropped in answer to colour-mapped pixels. The user
// takes the default address and port, types a password when it is asked for (so a server that
// asks for one is answered, and its challenge and result are read), answers the mode menu with 1
// and, once the server has nothing more to send or has closed a connection, presses Escape (the
// security wait waits for the user, never for a time). Every run must end in the settings' requests or in one of the
// start-up's ways out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/colour_fallback.h"
#include "client/handshake.h"
#include "client/program_state.h"
#include "client/session.h"
#include "client/settings.h"
#include "client/startup.h"
#include "delivery_script.h"
#include "fuzz_machine.h"

namespace {

constexpr uint8_t key_escape = 27;
// Letters beyond ASCII too (code page 437 e acute and a shade block), which go into the key as
// UTF-8 of two and three bytes.
constexpr std::string_view password_keys = "p\x82\xb0\r";
// The waits up to the password prompt read keys, and drop them, only while the greeting (12 bytes)
// or the security type (4) is still missing.
constexpr size_t greeting_and_security_type = 12 + 4;

// The start-up and the settings stage, tried again in true colour as run_program does, on a
// program state and a session of this input's own.
void open_session() {
    const client::options none;
    client::program_state program(none);
    transport::driver_binding driver_link;
    std::optional<client::session> live;
    live.emplace(client::start_up(program));
    client::run_handshake(program, *live);
    rfb::display_mode mode = rfb::display_mode::none;
    for (;;) {
        try {
            client::choose_settings(program, *live, mode);
            return;
        } catch (const client::colour_map_refused& refused) {
            mode = refused.chosen_mode;
            client::reconnect_in_true_colour(program, live, mode);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzMachine harness;
    harness.start_run();
    fuzz::deliver_all(harness.driver, fuzz::decode_deliveries(std::span(data, size)));
    // Escape once the server has sent everything, or has closed a connection: a key typed at a
    // close may be taken by the next connection's waits, as a user's would.
    static bool escape_typed = false;
    escape_typed = false;
    harness.driver.set_when_empty([] {
        if (!harness.machine.keyboard().empty()) return;
        harness.machine.keyboard().push(pc::KeyCode::of_character(key_escape));
        escape_typed = true;
    });
    harness.type("\r\r");
    // The password goes in once the security type has come, so a server that asks for one gets it
    // at once; should it have been dropped all the same, it is typed when the prompt shows.
    static size_t received = 0;
    received = 0;
    harness.driver.set_after_read([](size_t count) {
        if (received < greeting_and_security_type && (received += count) >= greeting_and_security_type) {
            harness.type(password_keys);
        }
    });
    harness.answer_prompt("Password: ", std::string(password_keys));
    harness.answer_menu('1');

    const auto status = harness.run(open_session);
    harness.show_end_if_asked(status);
    if (!status) {
        // The settings stage ends with SetEncodings and then the update requests (none when a
        // 3.8 server's desktop is empty, as the requests keep inside it).
        const auto& writes = harness.driver.writes();
        auto last = writes.end();
        while (last != writes.begin() && (last - 1)->size() == 10 && (*(last - 1))[0] == '\x03') --last;
        if (last == writes.begin() || (*(last - 1)).empty() || (*(last - 1))[0] != '\x02') {
            fuzz::fail("the opening returned without SetEncodings and the update requests");
        }
    } else if (*status != 0 && *status != 1) {
        fuzz::fail("the opening ended with a status other than 0 or 1");
    } else if (*status == 0 && !escape_typed) {
        fuzz::fail("the opening ended as if by Escape before the server's bytes were used up or closed");
    }
    if (harness.driver.opens() > 3) {
        fuzz::fail("more than the first connection and one retry of each kind");
    }
    return 0;
}
