// The fixture other client suites stand on: typed keys reach the client, the screen reads back, and
// a run ends by itself once its script is used up, but not while the client is merely busy.

#include <gtest/gtest.h>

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

// Busy is not waiting: calls that bring nothing new but never say the pass did nothing (a big
// rectangle drawn between polls) do not end the run, however many there are.
TEST_F(ClientFixtureTest, BusyClientIsNotEndedHoweverManyCallsItMakes) {
    transport::drv_info(0);
    EXPECT_EQ(run_to_end([] {
                  for (int i = 0; i < 5000; ++i) transport::drv_poll();
                  transport::tcp_write(1, "after");
              }),
              std::nullopt);
    EXPECT_EQ(writes(), std::vector<byte_string>{"after"});
}

// A wait that says each empty pass did nothing ends when the script is used up; one that never
// says so would spin on a real machine, and its test fails with a status of its own.
TEST_F(ClientFixtureTest, AWaitEndsAsUsedUpOnlyWhenItReleasesItsTimeSlice) {
    struct Case {
        const char* name;
        bool releases;
        int status;
    };
    for (const Case& c : {Case{"releasing", true, script_used_up}, Case{"spinning", false, spun_without_idling}}) {
        SCOPED_TRACE(c.name);
        start_afresh();
        transport::drv_info(0);
        EXPECT_EQ(run_to_end([&] {
                      for (;;) {
                          transport::tcp_read(1);
                          if (c.releases) platform::release_time_slice();
                      }
                  }),
                  c.status);
    }
}

}  // namespace
