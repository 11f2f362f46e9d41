// RFB 3.7 and 3.8 when a server refuses 3.3: the failure notice read in the framing that fits, the
// one retry in the version announced, the security list and our choice, the results 3.8 adds, and
// the refusals that end it. Against the scripted driver, whose one queue of deliveries carries on
// across the reconnect.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/startup.h"
#include "support/client_fixture.h"
#include "support/rfb_messages.h"
#include "transport/transport.h"

namespace {

namespace ts = test_support;

// wayvnc's refusal of a 3.3 client: a count of 0 and the reason, in the 3.7 framing.
std::string refusal_3_7_framing(const std::string& reason) {
    // Appended to a named string: g++ 12's -Wrestrict misfires on a temporary's prepend.
    std::string framed(1, '\0');
    framed += ts::be32(static_cast<uint32_t>(reason.size()));
    framed += reason;
    return framed;
}
std::string type_list(std::initializer_list<int> types) {
    std::string list(1, static_cast<char>(types.size()));
    for (const int t : types) list += static_cast<char>(t);
    return list;
}
const std::string ok_result = ts::be32(0);
const std::string init = ts::server_init(320, 200, 8, "modern");

class Handshake : public ts::ClientFixture {
protected:
    std::optional<int> start() {
        type_line("");
        type_line("");
        return run_to_end([&] { start_up(client::options{}); });
    }
    // The rows after the banner and the dialogue.
    std::vector<std::string> shown() const {
        const auto rows = text_rows();
        return rows.size() > 9 ? std::vector<std::string>(rows.begin() + 9, rows.end()) : std::vector<std::string>{};
    }
    size_t opens() const { return driver.count_of(transport::fn_open); }
};

TEST_F(Handshake, AServerThatRefuses33IsSpokenToAgainInTheVersionItAnnounced) {
    struct Case {
        std::string announced;
        std::string spoken;
        std::string reason;
        bool framed_as_3_7;  // the refusal as wayvnc sends it, else in 3.3's framing
    };
    const Case cases[] = {
        {"003.008", "003.008", "Unsupported version", true},
        {"003.007", "003.007", "Unsupported version", true},
        {"003.889", "003.008", "No supported security type for 3.3 client", false},
        {"004.001", "003.008", "Old client", false},
    };
    for (const Case& c : cases) {
        start_afresh();
        driver.deliver(ts::rfb_greeting(c.announced));
        driver.deliver(c.framed_as_3_7 ? refusal_3_7_framing(c.reason) : ts::connection_failed(c.reason));
        driver.deliver(ts::rfb_greeting(c.announced));
        driver.deliver(type_list({1}) + (c.spoken == "003.008" ? ok_result : "") + init);
        EXPECT_EQ(start(), std::nullopt) << c.announced;
        const std::string& reason = c.reason;
        const std::vector<std::string> expected = {
            "Server RFB version: " + c.announced,
            "Sending client RFB version: 003.003",
            "Connection failed notice from server!",
            ts::reason_length_row(reason.size()),
            "Reason: " + reason,
            "Server refused RFB 3.3; trying RFB " + std::string(c.spoken == "003.008" ? "3.8." : "3.7."),
            "Server RFB version: " + c.announced,
            "Sending client RFB version: " + c.spoken,
            "Server requires no password authentication.",
        };
        auto rows = shown();
        rows.resize(expected.size());
        EXPECT_EQ(rows, expected) << c.announced;
        EXPECT_EQ(opens(), 2u) << c.announced;
        EXPECT_EQ(driver.count_of(transport::fn_close), 1u) << "the refused connection, closed once";
        // The answers: 3.3 on the first connection; the version, the choice and ClientInit on the
        // second.
        EXPECT_EQ(writes(), (std::vector<std::string>{"RFB 003.003\n", "RFB " + c.spoken + "\n", "\x01", "\x01"}))
            << c.announced;
    }
}

TEST_F(Handshake, A33ServerThatRefusesIsNotTriedAgain) {
    driver.deliver(ts::rfb_greeting("003.003"));
    driver.deliver(ts::connection_failed("Too many clients"));
    EXPECT_EQ(start(), exit_failure);
    EXPECT_EQ(shown().back(), "Reason: Too many clients");
    EXPECT_EQ(opens(), 1u);
}

TEST_F(Handshake, TheListDecidesWhatIsChosenAndWhatFollows) {
    struct Case {
        std::string name;
        std::string after_list;  // the server's bytes after the list
        std::vector<int> types;
        std::string version;
        std::optional<int> status;
        std::vector<std::string> lines;  // after the two version lines of the retry
        std::string choice;              // the byte chosen, empty for none
    };
    const Case cases[] = {
        {"3.8 None, then a result", ok_result + init, {16, 1, 2}, "003.008", std::nullopt,
         {"Server requires no password authentication.", ""}, "\x01"},
        {"3.7 None, no result", init, {1}, "003.007", std::nullopt,
         {"Server requires no password authentication.", ""}, "\x01"},
        {"3.8 None refused with a reason", ts::be32(1) + ts::be32(6) + "denied", {1}, "003.008", exit_failure,
         {"Server requires no password authentication.", "Authentication failed.", "Reason: denied"}, "\x01"},
        {"neither None nor VNC", "", {18, 19, 77}, "003.008", exit_failure,
         {"Server offers no security type Tavrel supports: 18 (TLS), 19 (VeNCrypt), 77."}, ""},
    };
    for (const Case& c : cases) {
        start_afresh();
        driver.deliver(ts::rfb_greeting(c.version));
        driver.deliver(refusal_3_7_framing("Unsupported version"));
        driver.deliver(ts::rfb_greeting(c.version));
        std::string list(1, static_cast<char>(c.types.size()));
        for (const int t : c.types) list += static_cast<char>(t);
        driver.deliver(list + c.after_list);
        EXPECT_EQ(start(), c.status) << c.name;
        auto rows = shown();
        ASSERT_GE(rows.size(), 8u) << c.name;
        rows.erase(rows.begin(), rows.begin() + 8);
        rows.resize(c.lines.size());
        EXPECT_EQ(rows, c.lines) << c.name;
        ASSERT_GE(writes().size(), 2u);
        EXPECT_EQ(writes().size() > 2 ? writes()[2] : "", c.choice) << c.name;
        EXPECT_EQ(driver.count_of(transport::fn_close), c.status ? 2u : 1u) << c.name;
    }
}

// A second refusal is told, and that is the end: no third connection.
TEST_F(Handshake, ARefusalOverTheNewerVersionIsReportedAndNotRetried) {
    driver.deliver(ts::rfb_greeting("003.008"));
    driver.deliver(refusal_3_7_framing("Unsupported version"));
    driver.deliver(ts::rfb_greeting("003.008"));
    driver.deliver(refusal_3_7_framing("Go away"));
    EXPECT_EQ(start(), exit_failure);
    const auto rows = shown();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rows.end() - 3, rows.end()),
              (std::vector<std::string>{"Connection failed notice from server!", " 7", "Reason: Go away"}));
    EXPECT_EQ(opens(), 2u);
}

// VNC Authentication over 3.8: chosen when None is not offered, and a failed result's reason shown.
TEST_F(Handshake, VncAuthenticationOver38ShowsTheReasonOfAFailure) {
    driver.deliver(ts::rfb_greeting("003.008"));
    driver.deliver(refusal_3_7_framing("Unsupported version"));
    driver.deliver(ts::rfb_greeting("003.008"));
    driver.deliver(type_list({19, 2}) + std::string(16, 'c') + ts::be32(1) + ts::be32(22) + "Authentication failure");
    type_line("");
    type_line("");
    type_line("pw");
    EXPECT_EQ(run_to_end([&] { start_up(client::options{}); }), exit_failure);
    const auto rows = shown();
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(rows.end() - 4, rows.end()),
              (std::vector<std::string>{"Server requires password authentication.", "Password: **",
                                        "Authentication failed.", "Reason: Authentication failure"}));
    ASSERT_GE(writes().size(), 4u);
    EXPECT_EQ(writes()[2], "\x02");
    EXPECT_EQ(writes()[3].size(), 16u);
}

}  // namespace
