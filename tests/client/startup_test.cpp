// The start-up against a scripted driver: the dialogue, the RFB 3.3 opening and every way it ends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client_state.h"
#include "client/startup.h"
#include "support/client_fixture.h"
#include "transport/transport.h"

namespace {

using test_support::ClientFixture;

std::string server_init(uint16_t width, uint16_t height, uint8_t depth, const std::string& name,
                        uint32_t name_length) {
    std::string s;
    s += static_cast<char>(width >> 8);
    s += static_cast<char>(width & 0xFF);
    s += static_cast<char>(height >> 8);
    s += static_cast<char>(height & 0xFF);
    s += static_cast<char>(32);     // bits per pixel
    s += static_cast<char>(depth);  // depth
    s += std::string("\0\1\0\xff\0\xff\0\xff\x10\x08\x00\0\0\0", 14);
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(name_length >> shift & 0xFF);
    return s + name;
}
std::string server_init(uint16_t width, uint16_t height, uint8_t depth, const std::string& name) {
    return server_init(width, height, depth, name, static_cast<uint32_t>(name.size()));
}

const std::string greeting = "RFB 003.003\n";
const std::string security_none("\0\0\0\1", 4);

class StartUp : public ClientFixture {
protected:
    // Runs the start-up with the address and port typed as given (each followed by Enter).
    std::optional<int> start(const std::string& address = "", const std::string& port = "") {
        type_line(address);
        type_line(port);
        return run_to_end([] { client::start_up(); });
    }
    size_t closes() const { return driver.count_of(transport::fn_close); }
    std::vector<std::string> rows_from(size_t first) const {
        const auto rows = text_rows();
        return first < rows.size() ? std::vector<std::string>(rows.begin() + static_cast<long>(first), rows.end())
                                   : std::vector<std::string>{};
    }
    // The rows after the banner and the dialogue (banner 4, prompts 2, connecting 3).
    std::vector<std::string> after_dialogue() const { return rows_from(9); }
};

TEST_F(StartUp, WholeOpeningWithDefaultsPrintsTheDialogueAndTheReport) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    driver.deliver(server_init(1024, 768, 24, "office"));
    EXPECT_EQ(start(), std::nullopt);

    const std::vector<std::string> expected = {
        "Tavrel *PRE-RELEASE* by the Tavrel developers",
        "VNC client written in Moltrin",
        "Documentation: README.md, next to the program",
        "",
        "VNC server IP: 127.0.0.1",
        "Server port: 5900",
        "",
        "Connecting to server...",
        "",
        "Server RFB version: 003.003",
        "Sending client RFB version: 003.003",
        "Server requires no password authentication.",
        "",
        "Remote desktop information",
        "Dimensions: 1024x768",
        "Color depth: 24 bpp",
        "Server name: \"office\"",
    };
    EXPECT_EQ(text_rows(), expected);
    EXPECT_EQ(writes(), (std::vector<byte_string>{"RFB 003.003\n", "\x01"}));

    const auto opens = driver.calls_of(transport::fn_open);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(test_support::ScriptedDriver::address_of(opens[0].in), "127.0.0.1");
    EXPECT_EQ(opens[0].in.cx, 5900);
    EXPECT_EQ(client::control.connection_handle, test_support::ScriptedDriver::default_handle);
    EXPECT_EQ(closes(), 0u);
    EXPECT_EQ(transport::driver.driver_timeout_ticks, 91);
}

TEST_F(StartUp, TypedAddressAndPortReachTheOpen) {
    struct Case { std::string port; uint16_t cx; };
    for (const Case& c : {Case{"65000", 65000}, Case{"32768", 32768}, Case{"-1", 0xFFFF}, Case{"5901", 5901}}) {
        start_afresh();
        driver.deliver(greeting);
        driver.deliver(security_none);
        driver.deliver(server_init(640, 480, 8, "x"));
        EXPECT_EQ(start("10.1.2.3", c.port), std::nullopt) << c.port;
        const auto opens = driver.calls_of(transport::fn_open);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].in.cx, c.cx) << c.port;
        EXPECT_EQ(opens[0].in.di, 0x010A);
        EXPECT_EQ(opens[0].in.si, 0x0302);
        EXPECT_EQ(text_row(5), "VNC server IP: 10.1.2.3");
        EXPECT_EQ(text_row(6), "Server port: " + c.port) << "no Overflow for a valid TCP port";
    }
}

TEST_F(StartUp, PortRewriteLeavesLongerInputVisible) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    driver.deliver(server_init(640, 480, 8, ""));
    start("", "00000000");
    EXPECT_EQ(text_row(6), "Server port: 59000000");
}

TEST_F(StartUp, GreetingVersionIsPrintedAndAnsweredWith003) {
    driver.deliver("RFB 003.008\n");
    driver.deliver(security_none);
    driver.deliver(server_init(800, 600, 24, "n"));
    start();
    EXPECT_EQ(after_dialogue()[0], "Server RFB version: 003.008");
    EXPECT_EQ(writes()[0], "RFB 003.003\n");
}

// A greeting split over deliveries is gathered whole, and what came behind it in the same
// delivery is the security type, not lost.
TEST_F(StartUp, SplitGreetingIsGatheredAndTheBytesAfterItAreKept) {
    driver.deliver("RFB 00");
    driver.deliver("3.0");
    driver.deliver("03\n" + security_none + server_init(320, 200, 8, "split"));
    EXPECT_EQ(start(), std::nullopt);
    const auto rows = after_dialogue();
    EXPECT_EQ(rows[0], "Server RFB version: 003.003");
    EXPECT_EQ(rows[2], "Server requires no password authentication.");
    EXPECT_EQ(rows.back(), "Server name: \"split\"");
}

TEST_F(StartUp, GarbageGreetingGetsNoReply) {
    driver.deliver("HTTP/1.1 400");
    driver.deliver(security_none);
    driver.deliver(server_init(320, 200, 8, "g"));
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_EQ(after_dialogue()[0], "Server requires no password authentication.");
    EXPECT_EQ(writes(), (std::vector<byte_string>{"\x01"}));
}

TEST_F(StartUp, SecurityTypes) {
    struct Case {
        std::string field;
        std::optional<int> status;
        std::vector<std::string> lines;  // printed after the version lines
    };
    const Case cases[] = {
        {security_none, std::nullopt, {"Server requires no password authentication.", ""}},
        {std::string("\0\0\0\5", 4), std::nullopt, {""}},
        {std::string("\0\0\0\2", 4), exit_failure,
         {"This version of Tavrel does not yet support password.", "Exiting."}},
        {std::string("\0\0\1\2", 4), exit_failure,
         {"This version of Tavrel does not yet support password.", "Exiting."}},
    };
    for (const Case& c : cases) {
        start_afresh();
        driver.deliver(greeting);
        driver.deliver(c.field);
        driver.deliver(server_init(320, 200, 8, "s"));
        EXPECT_EQ(start(), c.status);
        auto rows = rows_from(11);
        rows.resize(c.lines.size());
        EXPECT_EQ(rows, c.lines);
        EXPECT_EQ(closes(), c.status ? 1u : 0u);
    }
}

TEST_F(StartUp, ConnectionFailedNoticePrintsLengthAndReason) {
    driver.deliver(greeting);
    driver.deliver(std::string("\0\0\0\0\0\0\0\x1a", 8) + "Too many connections here" + "!" + "trailing");
    EXPECT_EQ(start(), exit_failure);
    EXPECT_EQ(rows_from(11), (std::vector<std::string>{"Connection failed notice from server!", " 26",
                                                        "Reason: Too many connections here!"}));
    EXPECT_EQ(closes(), 1u);
}

TEST_F(StartUp, HugeReasonLengthIsPrintedUnsignedAndTheTextBounded) {
    driver.deliver(greeting);
    driver.deliver(std::string("\0\0\0\0\xff\xff\xff\xff", 8) + "short");
    EXPECT_EQ(start(), exit_failure);
    EXPECT_EQ(rows_from(11), (std::vector<std::string>{"Connection failed notice from server!",
                                                        " 4294967295", "Reason: short"}));
}

TEST_F(StartUp, FailureNoticeWithoutItsLengthEndsSilently) {
    driver.deliver(greeting);
    driver.deliver(std::string("\0\0\0\0\0\0", 6));
    EXPECT_EQ(start(), exit_failure);
    EXPECT_EQ(rows_from(11), std::vector<std::string>{});
    EXPECT_EQ(closes(), 1u);
}

TEST_F(StartUp, ServerInitArrivingInPieces) {
    const std::string init = server_init(1280, 1024, 16, "pieces");
    struct Case { std::string name; std::vector<std::string> deliveries; };
    const Case cases[] = {
        {"whole", {init}},
        {"split header", {init.substr(0, 10), init.substr(10, 13), init.substr(23)}},
        {"name later", {init.substr(0, 24), init.substr(24, 3), init.substr(27)}},
    };
    for (const Case& c : cases) {
        start_afresh();
        driver.deliver(greeting);
        driver.deliver(security_none);
        for (const auto& d : c.deliveries) driver.deliver(d);
        EXPECT_EQ(start(), std::nullopt) << c.name;
        const auto rows = after_dialogue();
        ASSERT_GE(rows.size(), 8u);
        EXPECT_EQ(rows[5], "Dimensions: 1280x1024") << c.name;
        EXPECT_EQ(rows[6], "Color depth: 16 bpp") << c.name;
        EXPECT_EQ(rows[7], "Server name: \"pieces\"") << c.name;
        EXPECT_TRUE(client::control.carried_over.empty()) << c.name;
    }
}

// The name is exactly as long as its length says; what follows it begins the session's messages.
TEST_F(StartUp, BytesAfterTheNameAreCarriedOverToTheSession) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    driver.deliver(server_init(320, 200, 8, "desk") + "\x02\x02");
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_EQ(after_dialogue().back(), "Server name: \"desk\"");
    EXPECT_EQ(client::control.carried_over, "\x02\x02");
}

TEST_F(StartUp, EmptyNameNeedsNoWait) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    driver.deliver(server_init(320, 200, 8, ""));
    const uint32_t before = clock.peek();
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_EQ(after_dialogue().back(), "Server name: \"\"");
    EXPECT_LT(clock.peek() - before, 18u) << "waited for a name of length 0";
}

TEST_F(StartUp, HugeNameLengthIsBoundedAndTheWaitEnds) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    driver.deliver(server_init(320, 200, 8, std::string(3000, 'n'), 0xFFFFFFFF));
    EXPECT_EQ(start(), std::nullopt);
    // The name shown is the first 1024 bytes: 1039 characters with its label and quotes, on 13
    // rows of the screen (which has scrolled), the last of them ending in the closing quote.
    const auto rows = text_rows();
    EXPECT_EQ(rows.back(), std::string(1039 % 80 - 1, 'n') + "\"");
    EXPECT_EQ(rows[rows.size() - 13].substr(0, 14), "Server name: \"");
    EXPECT_TRUE(client::control.carried_over.empty());
}

TEST_F(StartUp, LargeDimensionsArePrintedUnsigned) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    driver.deliver(server_init(40000, 65535, 24, "big"));
    start();
    EXPECT_EQ(after_dialogue()[5], "Dimensions: 40000x65535");
}

TEST_F(StartUp, ShortServerInitEndsWithoutAReport) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    driver.deliver(server_init(320, 200, 8, "").substr(0, 20));
    EXPECT_EQ(start(), exit_failure);
    EXPECT_EQ(after_dialogue(), (std::vector<std::string>{"Server RFB version: 003.003",
                                                           "Sending client RFB version: 003.003",
                                                           "Server requires no password authentication."}));
    EXPECT_EQ(closes(), 1u);
}

TEST_F(StartUp, SilentServerEndsAfterTenSecondsWithConnectingOnScreen) {
    const uint32_t before = clock.peek();
    EXPECT_EQ(start(), exit_failure);
    const uint32_t waited = clock.peek() - before;
    EXPECT_GT(waited, 182u);
    EXPECT_LT(waited, 200u);
    EXPECT_EQ(text_rows().back(), "Connecting to server...");
    EXPECT_EQ(text_row(10), "");
    EXPECT_EQ(machine.text().cursor_row(), 10);
    EXPECT_EQ(closes(), 1u);
    EXPECT_TRUE(writes().empty());
}

TEST_F(StartUp, EscapeInTheSecurityWaitEndsAfterOtherKeysAreSwallowed) {
    driver.deliver(greeting);
    type_line("");
    type_line("");
    type("x");
    push_character(27);
    EXPECT_EQ(run_to_end([] { client::start_up(); }), exit_normal);
    EXPECT_EQ(text_rows().back(), "User aborted with ESC key!");
    EXPECT_EQ(closes(), 1u);
    EXPECT_EQ(writes(), (std::vector<byte_string>{"RFB 003.003\n"}));
}

TEST_F(StartUp, NoDriverEndsBeforeTheBanner) {
    driver.set_present(false);
    EXPECT_EQ(start(), exit_failure);
    EXPECT_TRUE(text_rows().empty());
    EXPECT_EQ(driver.count_of(transport::fn_open), 0u);
}

}  // namespace
