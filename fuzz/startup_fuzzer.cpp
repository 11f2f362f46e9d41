// The start-up, from the server's greeting to the ServerInit report, on whatever a server sends
// and however its reads split. The user takes the default address and port, types a password when
// it is asked for (so a server that asks for one is answered, and its challenge and result are
// read) and, once the server has nothing more to send, presses Escape (the security wait waits for
// the user, never for a time). Every run must end in the report or in one of the start-up's ways
// out.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzMachine harness;
    harness.start_run();
    for (const auto& delivery : fuzz::decode_deliveries(std::span(data, size))) harness.driver.deliver(delivery);
    harness.driver.set_when_empty([] {
        if (harness.machine.keyboard().empty()) harness.machine.keyboard().push(pc::KeyCode::of_character(key_escape));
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

    const auto status = harness.run([] { client::start_up(client::options{}); });
    if (!status) {
        // The report itself may be anything: the name's control bytes can clear the screen.
        const auto& writes = harness.driver.writes();
        if (writes.empty() || writes.back() != "\x01") fuzz::fail("start-up returned before ClientInit was sent");
    } else if (*status != 0 && *status != 1) {
        fuzz::fail("start-up ended with a status other than 0 or 1");
    } else if (*status == 0 && !harness.driver.drained()) {
        fuzz::fail("start-up ended as if by Escape before the server's bytes were used up");
    }
    return 0;
}
