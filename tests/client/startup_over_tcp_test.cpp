// The start-up through the real TCP driver against scripted RFB servers on 127.0.0.1: what the
// server receives, what the user sees, and how each way out ends.

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "client/handshake.h"
#include "client/program_state.h"
#include "client/session.h"
#include "client/startup.h"
#include "pc/clock.h"
#include "pc/drivers/tcp_driver.h"
#include "pc/machine.h"
#include "platform/machine_binding.h"
#include "support/scripted_rfb_server.h"
#include "transport/transport.h"

namespace {

using test_support::ScriptedRfbServer;
using test_support::Step;

// Types its keys as fast as the buffer takes them; the keys held for a text once a row of the
// screen begins with it (keys typed ahead of a wait that drops them would be lost, and how far the
// client has come when they are read depends on the server's timing).
class Typist final : public pc::Frontend {
public:
    std::deque<pc::KeyCode> keys;
    std::string held_for;
    std::deque<pc::KeyCode> held_keys;
    void take_events(pc::Machine& m) override {
        if (!held_keys.empty() && keys.empty() && shows_row_starting(m.text(), held_for)) keys.swap(held_keys);
        while (!keys.empty() && m.keyboard().push(keys.front())) keys.pop_front();
    }
    void present(const pc::Machine&) override {}

private:
    static bool shows_row_starting(const pc::TextScreen& screen, const std::string& text) {
        for (int r = 1; r <= screen.rows(); ++r) {
            bool matches = true;
            for (size_t i = 0; matches && i < text.size(); ++i) {
                matches = screen.cell(r, static_cast<int>(i) + 1).character == static_cast<uint8_t>(text[i]);
            }
            if (matches) return true;
        }
        return false;
    }
};

class StartUpOverTcp : public ::testing::Test {
protected:
    void SetUp() override {
        machine.attach_frontend(&typist);
        driver.install();
        platform::bind_machine(&machine);
    }
    void TearDown() override {
        platform::bind_machine(nullptr);
        live.reset();
    }

    // The start-up and the opening, as run_program runs them, on a session kept for the test.
    void start_up(const client::options&) {
        live.emplace(client::start_up(program));
        client::run_handshake(program, *live);
    }

    void type_line(const std::string& text) {
        for (char c : text) typist.keys.push_back(pc::KeyCode::of_character(static_cast<uint8_t>(c)));
        typist.keys.push_back(pc::KeyCode::of_character('\r'));
    }
    // `keys` once a row of the screen begins with `shown`.
    void type_when_shown(const std::string& shown, const std::string& keys) {
        typist.held_for = shown;
        typist.held_keys.clear();
        for (char c : keys) typist.held_keys.push_back(pc::KeyCode::of_character(static_cast<uint8_t>(c)));
    }
    // Types the server's address and port, runs the start-up; the exit status, or nothing when
    // the start-up completed.
    std::optional<int> start(const ScriptedRfbServer& server) {
        type_line("127.0.0.1");
        type_line(std::to_string(server.port()));
        try {
            start_up(client::options{});
        } catch (const end_of_run& end) {
            return end.exit_status;
        }
        return std::nullopt;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int r = 1; r <= machine.text().rows(); ++r) {
            std::string row;
            for (int c = 1; c <= 80; ++c) row += static_cast<char>(machine.text().cell(r, c).character);
            out.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        }
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    // Rows after the banner and the dialogue.
    std::vector<std::string> after_dialogue() const {
        auto all = rows();
        return all.size() > 9 ? std::vector<std::string>(all.begin() + 9, all.end()) : std::vector<std::string>{};
    }

    pc::Machine machine;
    Typist typist;
    pc::TcpDriver driver{machine};

    const client::options command_line{};
    client::program_state program{command_line};
    transport::driver_binding driver_link;
    std::optional<client::session> live;
};

TEST_F(StartUpOverTcp, OpeningArrivingInPiecesIsReportedAndWhatFollowsIsKept) {
    const std::string init = test_support::server_init(1024, 768, 24, "office desk");
    ScriptedRfbServer server({
        Step::send_chunks(test_support::rfb_greeting("003.008") + test_support::security_type(1),
                          {5, 9}),  // the greeting split, the security type behind it
        Step::wait_until_received(12),
        Step::wait_until_received(13),  // ClientInit
        Step::send_chunks(init + "\x02", {10, 14, 3}),
        Step::wait_for_release(),
    });
    EXPECT_EQ(start(server), std::nullopt);
    ASSERT_TRUE(server.wait_for_received(13));
    EXPECT_EQ(server.received(), "RFB 003.003\n\x01");
    EXPECT_EQ(after_dialogue(), (std::vector<std::string>{
                                    "Server RFB version: 003.008",
                                    "Sending client RFB version: 003.003",
                                    "Server requires no password authentication.",
                                    "",
                                    "Remote desktop information",
                                    "Dimensions: 1024x768",
                                    "Color depth: 24 bpp",
                                    "Server name: \"office desk\"",
                                }));
    // The port typed was an ephemeral one, above 32767 on Linux: no "Overflow".
    EXPECT_EQ(rows()[5], "Server port: " + std::to_string(server.port()));
    EXPECT_EQ(live->receive_buffer.view(), "\x02");
    server.release();
}

TEST_F(StartUpOverTcp, RefusalsCloseTheConnectionWithStatusOne) {
    struct Case {
        std::string name;
        std::string security;
        std::vector<std::string> lines;
    };
    const std::string challenge(16, '\x5A');
    const Case cases[] = {
        {"wrong password",
         test_support::security_type(2) + challenge + std::string("\0\0\0\1", 4),
         {"Server requires password authentication.", "Password: *****", "Authentication failed."}},
        {"failure notice", test_support::connection_failed("Too many clients"),
         {"Connection failed notice from server!", " 16", "Reason: Too many clients"}},
    };
    for (const Case& c : cases) {
        TearDown();
        machine.text().reset(25);
        SetUp();
        ScriptedRfbServer server({
            Step::send(test_support::rfb_greeting()),
            Step::wait_until_received(12),
            Step::send(c.security),
            Step::wait_for_release(),
        });
        typist.keys.clear();
        type_line("127.0.0.1");
        type_line(std::to_string(server.port()));
        type_when_shown("Password: ", "wrong\r");
        std::optional<int> status;
        try {
            start_up(client::options{});
        } catch (const end_of_run& end) {
            status = end.exit_status;
        }
        EXPECT_EQ(status, exit_failure) << c.name;
        auto lines = after_dialogue();
        ASSERT_GE(lines.size(), 2u) << c.name;
        lines.erase(lines.begin(), lines.begin() + 2);  // the version lines
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_TRUE(server.wait_for_client_close()) << c.name;
        server.release();
    }
}

TEST_F(StartUpOverTcp, EscapeDuringTheSecurityWaitAborts) {
    ScriptedRfbServer server({
        Step::send(test_support::rfb_greeting()),
        Step::wait_for_release(),
    });
    type_line("127.0.0.1");
    type_line(std::to_string(server.port()));
    // In the security wait, which the line after the version reply starts.
    type_when_shown("Sending client RFB version", "q\x1b");
    std::optional<int> status;
    try {
        start_up(client::options{});
    } catch (const end_of_run& end) {
        status = end.exit_status;
    }
    EXPECT_EQ(status, exit_normal);
    EXPECT_EQ(rows().back(), "User aborted with ESC key!");
    EXPECT_TRUE(server.wait_for_client_close());
    EXPECT_EQ(server.received(), "RFB 003.003\n");
    server.release();
}

// How long the greeting wait lasts is shown against the scripted driver (startup_test.cpp); here
// a clock that moves on every reading lets the wait pass at once, and the real socket shows that
// the connection to the silent server is closed.
TEST_F(StartUpOverTcp, SilentServerIsHungUpOnWhenTheGreetingWaitEnds) {
    pc::ManualClock clock{pc::ticks_per_day / 2};
    clock.set_ticks_per_reading(5);
    machine.set_clock(&clock);
    ScriptedRfbServer server({Step::never_answer()});
    EXPECT_EQ(start(server), exit_failure);
    machine.set_clock(nullptr);
    EXPECT_EQ(rows().back(), "Connecting to server...");
    EXPECT_TRUE(server.wait_for_client_close());
    EXPECT_TRUE(server.received().empty());
}

}  // namespace
