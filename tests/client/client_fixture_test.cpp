// The fixture other client suites stand on: typed keys reach the client, the screen reads back, and
// a run ends by itself once its script is used up, but not while the client is merely busy.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "support/client_fixture.h"
#include "transport/transport.h"

namespace {

using test_support::ClientFixture;

class ClientFixtureTest : public ClientFixture {};

TEST_F(ClientFixtureTest, TypedLineIsReadAndShownOnTheScreen) {
    type_line("10.0.0.1");
    byte_string line;
    EXPECT_EQ(run_to_end([&] { line = platform::read_line("VNC server IP: "); }), std::nullopt);
    EXPECT_EQ(line, "10.0.0.1");
    EXPECT_EQ(text_row(1), "VNC server IP: 10.0.0.1");
    EXPECT_EQ(text_rows().size(), 1u);
}

TEST_F(ClientFixtureTest, WaitingForKeysThatNeverComeEndsTheRun) {
    type("12");
    EXPECT_EQ(run_to_end([] { platform::read_line("Server port: "); }), script_used_up);
    EXPECT_EQ(text_row(1), "Server port: 12");
}

TEST_F(ClientFixtureTest, BusyClientIsNotEndedBetweenTwoDriverCalls) {
    transport::drv_info(0);
    // Long work with no driver call or key read in between, as a big rectangle is drawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(run_to_end([] { transport::tcp_write(1, "after"); }), std::nullopt);
    EXPECT_EQ(writes(), std::vector<byte_string>{"after"});
}

}  // namespace
