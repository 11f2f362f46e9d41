// The start-up, from the server's greeting to the ServerInit report, on whatever a server sends
// and however its reads split. The user takes the default address and port, types a password at
// the prompt of a server that asks, and, once the server has nothing more to send, presses Escape
// (the security wait and the prompt wait for the user, never for a time). Every run must end in the
// report or in one of the start-up's ways out.

#include <cstddef>
#include <cstdint>
#include <span>

#include "client/startup.h"
#include "delivery_script.h"
#include "fuzz_machine.h"

namespace {

constexpr uint8_t key_escape = 27;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzMachine harness;
    harness.start_run();
    for (const auto& delivery : fuzz::decode_deliveries(std::span(data, size))) harness.driver.deliver(delivery);
    harness.driver.set_when_empty([] {
        if (harness.machine.keyboard().empty()) harness.machine.keyboard().push(pc::KeyCode::of_character(key_escape));
    });
    harness.answer_password_prompt = true;
    harness.type("\r\r");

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
