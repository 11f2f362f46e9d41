// Runs of the whole program in one process (as tests, benchmarks and fuzz inputs make them) are
// independent: every piece of a connection's state belongs to its session, made anew each run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "support/client_fixture.h"
#include "support/rfb_messages.h"
#include "transport/transport.h"

namespace {

namespace ts = test_support;

class ProgramRuns : public ts::ClientFixture {
protected:
    // A server that opens without a password and then stays (its script ends the run).
    void serve_opening() {
        driver.deliver(ts::rfb_greeting("003.003"));
        driver.deliver(ts::security_type(1));
        driver.deliver(ts::server_init(320, 200, 8, "runs"));
    }
    // The key events the run sent, as (down, keysym) pairs.
    std::vector<std::pair<bool, uint32_t>> key_events() const {
        std::vector<std::pair<bool, uint32_t>> found;
        for (const byte_string& w : messages_written()) {
            if (w.size() != 8 || w[0] != '\x04') continue;
            const auto byte = [&w](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(w[i])); };
            found.emplace_back(w[1] != 0, byte(4) << 24 | byte(5) << 16 | byte(6) << 8 | byte(7));
        }
        return found;
    }
};

// Mended: an F8 pressed as one run ended made the next run take its first key as an F8 action.
TEST_F(ProgramRuns, AnF8PendingAtTheEndOfOneRunHasNoEffectOnTheNext) {
    client::options options;
    options.display_mode_key = '1';
    serve_opening();
    type("\r\r");
    push_key(pc::KeyCode::extended(66));  // F8: its action key never comes
    EXPECT_EQ(run_program(options), script_used_up);

    start_afresh();
    serve_opening();
    type("\r\ra");
    EXPECT_EQ(run_program(options), script_used_up);
    EXPECT_EQ(key_events(), (std::vector<std::pair<bool, uint32_t>>{{true, 'a'}, {false, 'a'}}))
        << "the second run's first key goes to the server";
    EXPECT_EQ(machine.beeps(), 0u) << "no F8 action was tried";
}

}  // namespace
