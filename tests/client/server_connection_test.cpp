// The open of the server and its reopen against the scripted driver: the address the connection
// reached is the one every reopen goes to, never the name again.

#include "client/server_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/session.h"
#include "support/client_fixture.h"
#include "transport/transport.h"

namespace {

using test_support::ClientFixture;
using test_support::ScriptedDriver;

class ServerConnection : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        transport::set_driver_timeout(5);
        ASSERT_EQ(transport::drv_info(0), 1);
    }
};

TEST_F(ServerConnection, ReopenGoesToTheAddressTheFirstOpenReached) {
    struct Case {
        std::string host;
        std::string reached;       // what the driver says the connection reached
        uint16_t reopen_word;      // how the reopen goes to it
        std::string reopened;      // the dotted address or the name it is given
    };
    const Case cases[] = {
        // A name that resolved to IPv6: reopened by its numeric address, which no resolver asks about.
        {"desk.example", "::1", transport::fn_open_by_name, "::1"},
        // A name that resolved to IPv4: the numeric address is a dotted quad, so the four bytes.
        {"desk.example", "10.0.0.7", transport::fn_open, "10.0.0.7"},
        {"10.0.0.7", "10.0.0.7", transport::fn_open, "10.0.0.7"},
        // A driver that cannot tell the address: the host as given is all there is.
        {"desk.example", "", transport::fn_open_by_name, "desk.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " reached " + c.reached);
        start_afresh();
        transport::set_driver_timeout(5);
        ASSERT_EQ(transport::drv_info(0), 1);
        if (c.host != c.reached) driver.set_peer_address(c.reached);
        driver.set_open_handle(0x0011);
        ASSERT_EQ(run_to_end([&] { session().handle = client::open_server(program(), c.host, 5901); }), std::nullopt);
        EXPECT_EQ(session().handle, 0x0011);
        EXPECT_EQ(program().server_name, c.host);
        EXPECT_EQ(program().server_address, c.reached.empty() ? c.host : c.reached);

        driver.clear_records();
        driver.set_open_handle(0x0022);
        ASSERT_EQ(run_to_end([&] { client::reopen_server(program(), session()); }), std::nullopt);
        ASSERT_GE(driver.calls().size(), 2u);
        EXPECT_EQ(driver.calls()[0].in.ax, transport::fn_close);
        EXPECT_EQ(driver.calls()[0].in.bx, 0x0011) << "the old connection is closed first";
        const auto opens = driver.calls_of(c.reopen_word);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].in.cx, 5901);
        if (c.reopen_word == transport::fn_open) {
            EXPECT_EQ(ScriptedDriver::address_of(opens[0].in), c.reopened);
            EXPECT_TRUE(driver.names_opened().empty());
        } else {
            EXPECT_EQ(driver.names_opened(), std::vector<std::string>{c.reopened});
        }
        EXPECT_EQ(session().handle, 0x0022);
    }
}

// A reopen that fails says so in the same words, naming the host as the user gave it.
TEST_F(ServerConnection, AFailedReopenIsToldWithTheHostAsGiven) {
    driver.set_peer_address("::1");
    ASSERT_EQ(run_to_end([&] { session().handle = client::open_server(program(), "desk.example", 5901); }), std::nullopt);
    driver.set_open_handle(0);
    driver.set_open_cause(transport::cause_refused);
    EXPECT_EQ(run_to_end([&] { client::reopen_server(program(), session()); }), exit_failure);
    EXPECT_EQ(text_rows().back(), "Could not connect to desk.example port 5901: connection refused.");
    EXPECT_EQ(session().handle, 0);
    EXPECT_EQ(driver.count_of(transport::fn_close), 1u) << "the old connection only";
}

}  // namespace
