// The start-up against a scripted driver: the dialogue, the RFB 3.3 opening and every way it ends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "client/session.h"
#include "client/startup.h"
#include "rfb/vnc_auth.h"
#include "support/client_fixture.h"
#include "transport/transport.h"

namespace {

using test_support::ClientFixture;

// Builds the server's opening description in big-endian order: two bytes each for width and
// height, a 16-byte pixel format, four bytes of name length, then the name, so 24 bytes come
// before the name. The length is a separate argument so that a test can announce a different size
// from what it sends, as HugeNameLengthIsBoundedAndTheWaitEnds does.
std::string server_init(uint16_t width, uint16_t height, uint8_t depth, const std::string& name,
                        uint32_t name_length) {
    std::string s;
    // High byte first: a width of 1024 is 0x0400 and goes out as 4, then 0.
    s += static_cast<char>(width >> 8);
    s += static_cast<char>(width & 0xFF);
    s += static_cast<char>(height >> 8);
    s += static_cast<char>(height & 0xFF);
    s += static_cast<char>(32);     // bits per pixel
    s += static_cast<char>(depth);  // depth
    // The remaining 14 bytes of the pixel format. The explicit length is needed because the
    // literal starts with a zero byte: built from a plain C string it would be empty, and the
    // fields after it would move forward by 14 bytes.
    s += std::string("\0\1\0\xff\0\xff\0\xff\x10\x08\x00\0\0\0", 14);
    // The shift binds tighter than the mask, so each pass takes one byte, from the highest down: a
    // length of 6 becomes 0, 0, 0, 6.
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(name_length >> shift & 0xFF);
    return s + name;
}
// The honest form, whose announced length is the size of the name actually appended.
std::string server_init(uint16_t width, uint16_t height, uint8_t depth, const std::string& name) {
    return server_init(width, height, depth, name, static_cast<uint32_t>(name.size()));
}

// An RFB version line is 12 bytes including the newline; the splitting tests below cut it at
// chosen places.
const std::string greeting = "RFB 003.003\n";
// In RFB 3.3 the server picks the security type and sends it as a 32-bit big-endian number; 1
// means no authentication. The length argument keeps the leading zero bytes in the string.
const std::string security_none("\0\0\0\1", 4);

// Each test first queues what the server will send and what the user will type, then runs the
// start-up to its end and looks at the screen, the driver's calls and the bytes written. The run
// yields nothing when the start-up completed and an exit status when the program ended on the way.
class StartUp : public ClientFixture {
protected:
    // Runs the start-up with the address and port typed as given (each followed by Enter).
    std::optional<int> start(const std::string& address = "", const std::string& port = "") {
        type_line(address);
        type_line(port);
        return run_to_end([&] { start_up(client::options{}); });
    }
    // Ended runs that had opened a connection are expected to show one close; completed ones show
    // none, since the session still uses the connection.
    size_t closes() const { return driver.count_of(transport::fn_close); }
    // `first` counts from zero, whereas text_row counts from one: rows_from(4) starts at the row
    // that text_row(5) returns. When the screen has fewer rows the result is empty instead of an
    // invalid range.
    std::vector<std::string> rows_from(size_t first) const {
        const auto rows = text_rows();
        return first < rows.size() ? std::vector<std::string>(rows.begin() + static_cast<long>(first), rows.end())
                                   : std::vector<std::string>{};
    }
    // The rows after the banner and the dialogue (banner 4, prompts 2, connecting 3).
    std::vector<std::string> after_dialogue() const { return rows_from(9); }
};

// The reference run: two empty answers, a server without a password and a complete description.
// Other tests pick out rows by their place in this list, so a row added to the dialogue moves
// their indexes too.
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
    // The version reply, then the one-byte ClientInit that asks for a shared session. Nothing else
    // may be sent during an opening without a password.
    EXPECT_EQ(writes(), (std::vector<byte_string>{"RFB 003.003\n", "\x01"}));

    const auto opens = driver.calls_of(transport::fn_open);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(test_support::ScriptedDriver::address_of(opens[0].in), "127.0.0.1");
    EXPECT_EQ(opens[0].in.cx, 5900);
    EXPECT_EQ(session().handle, test_support::ScriptedDriver::default_handle);
    EXPECT_EQ(closes(), 0u);
    // 91 ticks are about 5 seconds at 18.2 ticks a second.
    EXPECT_EQ(transport::driver.driver_timeout_ticks, 91);
}

// The port has to reach the driver as an unsigned 16-bit word. 32768 and 65000 lie beyond a signed
// word, and -1 wraps to 0xFFFF, which is 65535.
TEST_F(StartUp, TypedAddressAndPortReachTheOpen) {
    struct Case { std::string port; uint16_t cx; };
    for (const Case& c : {Case{"65000", 65000}, Case{"32768", 32768}, Case{"-1", 0xFFFF}, Case{"5901", 5901}}) {
        // Cases in a loop share one fixture object, so each starts afresh; the check below for
        // exactly one open would otherwise count the opens of earlier cases too.
        start_afresh();
        driver.deliver(greeting);
        driver.deliver(security_none);
        driver.deliver(server_init(640, 480, 8, "x"));
        EXPECT_EQ(start("10.1.2.3", c.port), std::nullopt) << c.port;
        const auto opens = driver.calls_of(transport::fn_open);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].in.cx, c.cx) << c.port;
        // The address travels as two words with the earlier byte in the low half: 10.1 gives
        // 0x010A in di and 2.3 gives 0x0302 in si.
        EXPECT_EQ(opens[0].in.di, 0x010A);
        EXPECT_EQ(opens[0].in.si, 0x0302);
        EXPECT_EQ(text_row(5), "VNC server IP: 10.1.2.3");
        EXPECT_EQ(text_row(6), "Server port: " + c.port) << "no Overflow for a valid TCP port";
    }
}

// With SERVER on the command line the prompts show its answers as if typed and no key is read
// for them; the start-up then goes on as after typed answers.
TEST_F(StartUp, ServerFromTheCommandLineAnswersThePrompts) {
    // `open_word` tells which of the driver's two open calls the host must lead to, and `opened`
    // is compared with what that call received.
    struct Case {
        std::string host;
        uint16_t port;
        std::string shown_host;
        uint16_t open_word;
        std::string opened;  // the dotted address or the name the driver was given
    };
    // A dotted address goes to the open by address; names and the IPv6 address ::1 go to the open
    // by name. An empty host takes the same default address as an empty typed answer.
    const Case cases[] = {
        {"localhost", 5901, "localhost", transport::fn_open_by_name, "localhost"},
        {"10.1.2.3", 5900, "10.1.2.3", transport::fn_open, "10.1.2.3"},
        {"::1", 5999, "::1", transport::fn_open_by_name, "::1"},
        {"", 5902, "127.0.0.1", transport::fn_open, "127.0.0.1"},  // ":2", this machine
        {"desk.example", 65535, "desk.example", transport::fn_open_by_name, "desk.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown_host);
        start_afresh();
        driver.deliver(greeting);
        driver.deliver(security_none);
        driver.deliver(server_init(640, 480, 8, "given"));
        client::options options;
        options.server = client::server_argument{c.host, c.port};
        // Nothing was typed before this run, so a prompt that still wanted a key would have no
        // answer waiting for it.
        EXPECT_EQ(run_to_end([&] { start_up(options); }), std::nullopt);
        EXPECT_EQ(rows_from(4), (std::vector<std::string>{
                                    "VNC server IP: " + c.shown_host,
                                    "Server port: " + std::to_string(c.port),
                                    "",
                                    "Connecting to server...",
                                    "",
                                    "Server RFB version: 003.003",
                                    "Sending client RFB version: 003.003",
                                    "Server requires no password authentication.",
                                    "",
                                    "Remote desktop information",
                                    "Dimensions: 640x480",
                                    "Color depth: 8 bpp",
                                    "Server name: \"given\"",
                                }));
        const auto opens = driver.calls_of(c.open_word);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].in.cx, c.port);
        if (c.open_word == transport::fn_open) {
            EXPECT_EQ(test_support::ScriptedDriver::address_of(opens[0].in), c.opened);
        } else {
            EXPECT_EQ(driver.names_opened(), std::vector<std::string>{c.opened});
        }
        // The two kinds are added together so that a host tried first one way and then the other
        // would be noticed.
        EXPECT_EQ(driver.count_of(transport::fn_open) + driver.count_of(transport::fn_open_by_name), 1u);
    }
}

// At the prompt: blanks around the answer are cut; exactly four decimal numbers go to the driver
// as four bytes, as always; anything else (a name, an IPv6 address, a mistyped address) by name;
// an answer of blanks alone is the default address.
TEST_F(StartUp, TypedAnswersGoToTheOpenThatFitsThem) {
    // Exactly one of `dotted` and `name` is filled in for each case, and the empty one selects
    // which branch of the checks below applies.
    struct Case {
        std::string typed;
        std::string shown;   // the prompt's row
        std::string dotted;  // the open by address's four bytes, or
        std::string name;    // the open by name's name
    };
    // The row keeps the leading blanks as typed, so two of them plus the prompt's own make three,
    // while the driver gets the trimmed text. Leading zeros are decimal and not octal: 010 is 10,
    // not 8. An answer of blanks alone is replaced on the row by the default address.
    const Case cases[] = {
        {"10.0.0.1", "VNC server IP: 10.0.0.1", "10.0.0.1", ""},
        {"  10.0.0.1 ", "VNC server IP:   10.0.0.1", "10.0.0.1", ""},
        {"010.0.0.001", "VNC server IP: 010.0.0.001", "10.0.0.1", ""},
        {"   ", "VNC server IP: 127.0.0.1", "127.0.0.1", ""},
        {" localhost ", "VNC server IP:  localhost", "", "localhost"},
        {"::1", "VNC server IP: ::1", "", "::1"},
        {"1.2.3", "VNC server IP: 1.2.3", "", "1.2.3"},          // the driver refuses it
        {"1.2.3.4.5", "VNC server IP: 1.2.3.4.5", "", "1.2.3.4.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        start_afresh();
        driver.deliver(greeting);
        driver.deliver(security_none);
        driver.deliver(server_init(640, 480, 8, "x"));
        EXPECT_EQ(start(c.typed), std::nullopt);
        EXPECT_EQ(text_row(5), c.shown);
        const auto opens = driver.calls_of(transport::fn_open);
        if (!c.dotted.empty()) {
            ASSERT_EQ(opens.size(), 1u);
            EXPECT_EQ(test_support::ScriptedDriver::address_of(opens[0].in), c.dotted);
            EXPECT_TRUE(driver.names_opened().empty());
        } else {
            EXPECT_TRUE(opens.empty());
            EXPECT_EQ(driver.names_opened(), std::vector<std::string>{c.name});
        }
    }
}

// The driver knows when an open failed: one line at once says why, naming the host as given, and
// the program ends with status 1 without waiting for a greeting (nothing is open, so nothing is
// closed). Typed answers and SERVER alike; long names come as SERVER, since typed they would not
// fit the keyboard buffer of a scripted run.
TEST_F(StartUp, AFailedOpenIsToldAtOnceWithItsCause) {
    // When `server` is set the two typed fields are left unused, because the run then has nothing
    // to ask.
    struct Case {
        std::string typed_address;  // typed with the port below, when no server is given
        std::string typed_port;
        std::optional<client::server_argument> server;
        uint16_t cause;
        std::string line;
    };
    // The message uses the values that were really tried, not the text typed: the blanks around
    // fd00::9 are gone and port -1 appears as 65535. The last case uses a bare number as its cause
    // and expects the same general wording as cause_other.
    const Case cases[] = {
        {"127.0.0.1", "5901", {}, transport::cause_refused, "Could not connect to 127.0.0.1 port 5901: connection refused."},
        {"", "", {}, transport::cause_refused, "Could not connect to 127.0.0.1 port 5900: connection refused."},
        {" fd00::9 ", "-1", {}, transport::cause_no_route, "Could not connect to fd00::9 port 65535: no route to host."},
        {"", "", client::server_argument{"example.org", 5901}, transport::cause_no_answer,
         "Could not connect to example.org port 5901: no answer."},
        {"", "", client::server_argument{"no-such-host..invalid", 5900}, transport::cause_name_not_found,
         "Could not connect to no-such-host..invalid port 5900: name not found."},
        {"", "", client::server_argument{"10.9.9.9", 5900}, transport::cause_host_unreachable,
         "Could not connect to 10.9.9.9 port 5900: host unreachable."},
        {"", "", client::server_argument{"10.9.9.9", 1}, transport::cause_other,
         "Could not connect to 10.9.9.9 port 1: the connection failed."},
        {"", "", client::server_argument{"10.9.9.9", 1}, 0x1000,
         "Could not connect to 10.9.9.9 port 1: the connection failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        start_afresh();
        // A handle of 0 is how the scripted driver reports a failed open; the cause set next
        // selects the wording of the line.
        driver.set_open_handle(0);
        driver.set_open_cause(c.cause);
        driver.deliver(greeting);  // never read: the start-up does not wait after a failed open
        client::options options;
        options.server = c.server;
        if (!c.server) {
            type_line(c.typed_address);
            type_line(c.typed_port);
        }
        const uint32_t before = clock.peek();
        EXPECT_EQ(run_to_end([&] { start_up(options); }), exit_failure);
        // Row index 7 is where "Connecting to server..." stands, so this also shows that the cause
        // is the last thing printed.
        EXPECT_EQ(rows_from(7), (std::vector<std::string>{"Connecting to server...", "", c.line}));
        EXPECT_EQ(driver.count_of(transport::fn_read), 0u);
        EXPECT_EQ(closes(), 0u);
        // A wait for the greeting would take more than 182 ticks, so a limit of 5 separates an
        // immediate end from a timeout with plenty of room.
        EXPECT_LT(clock.peek() - before, 5u) << "waited after the open";
    }
}

// Eight zeros are not taken as a port, so the default is written over the start of the answer:
// 5900 covers the first four zeros and the other four stay, giving 59000000 on the row.
TEST_F(StartUp, PortRewriteLeavesLongerInputVisible) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    driver.deliver(server_init(640, 480, 8, ""));
    start("", "00000000");
    EXPECT_EQ(text_row(6), "Server port: 59000000");
}

// The server's own version is shown as sent, but the reply stays at 003.003 even when the server
// offers 003.008.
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
    // The 12 bytes of the greeting come as 6, 3 and 3, and the last delivery also holds the
    // security type and the whole description. Reading must stop at the twelfth byte and leave the
    // rest for the next steps.
    driver.deliver("RFB 00");
    driver.deliver("3.0");
    driver.deliver("03\n" + security_none + server_init(320, 200, 8, "split"));
    EXPECT_EQ(start(), std::nullopt);
    const auto rows = after_dialogue();
    EXPECT_EQ(rows[0], "Server RFB version: 003.003");
    EXPECT_EQ(rows[2], "Server requires no password authentication.");
    EXPECT_EQ(rows.back(), "Server name: \"split\"");
}

// The text is exactly 12 characters, so it uses up the place of a greeting and the security type
// behind it is still read from its first byte. Both version lines are missing from the screen, and
// the only byte sent is the ClientInit.
TEST_F(StartUp, GarbageGreetingGetsNoReply) {
    driver.deliver("HTTP/1.1 400");
    driver.deliver(security_none);
    driver.deliver(server_init(320, 200, 8, "g"));
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_EQ(after_dialogue()[0], "Server requires no password authentication.");
    EXPECT_EQ(writes(), (std::vector<byte_string>{"\x01"}));
}

// Type 5 passes on to the description without a line of its own. 0x0102 leads to the password
// prompt just as 2 does.
TEST_F(StartUp, SecurityTypes) {
    struct Case {
        std::string field;
        std::optional<int> status;
        std::vector<std::string> lines;  // printed after the version lines
    };
    const Case cases[] = {
        {security_none, std::nullopt, {"Server requires no password authentication.", ""}},
        {std::string("\0\0\0\5", 4), std::nullopt, {""}},
        // A password request: left with Escape at its prompt.
        {std::string("\0\0\0\2", 4), exit_normal,
         {"Server requires password authentication.", "Password:", "User aborted with ESC key!"}},
        {std::string("\0\0\1\2", 4), exit_normal,
         {"Server requires password authentication.", "Password:", "User aborted with ESC key!"}},
    };
    for (const Case& c : cases) {
        start_afresh();
        driver.deliver(greeting);
        driver.deliver(c.field);
        // The last byte of the field separates the cases that stop at the password prompt. They
        // get no server description, because Escape ends the run before one would be read.
        const bool asks_password = c.field[3] == 2;
        if (!asks_password) driver.deliver(server_init(320, 200, 8, "s"));
        type_line("");
        type_line("");
        // Queued behind the two empty answers, so that Escape is read at the password prompt and
        // not at the address prompt, where it would end the run before the open.
        if (asks_password) push_character(27);
        EXPECT_EQ(run_to_end([&] { start_up(client::options{}); }), c.status);
        // Nine rows of banner and dialogue and the two version lines come before the rows of
        // interest.
        auto rows = rows_from(11);
        // A completed run goes on to print the server's description; those rows are cut off so
        // that just the ones tied to the security type are compared.
        rows.resize(c.lines.size());
        EXPECT_EQ(rows, c.lines);
        EXPECT_EQ(closes(), c.status ? 1u : 0u);
    }
}

// VNC Authentication: the typed password (shown as stars) answers the challenge, and each
// SecurityResult ends as it says.
TEST_F(StartUp, PasswordAnswersTheChallengeAndTheResultDecides) {
    const std::string challenge = "0123456789abcdef";
    struct Case {
        std::string result;
        std::optional<int> status;
        std::string last_line;
    };
    // A result of 0 accepts, 1 refuses and 2 has a wording of its own. 7 stands for other values
    // and is treated like 1.
    const Case cases[] = {
        {std::string("\0\0\0\0", 4), std::nullopt, "Server name: \"locked\""},
        {std::string("\0\0\0\1", 4), exit_failure, "Authentication failed."},
        {std::string("\0\0\0\2", 4), exit_failure, "Too many authentication failures."},
        {std::string("\0\0\0\7", 4), exit_failure, "Authentication failed."},
    };
    for (const Case& c : cases) {
        start_afresh();
        driver.deliver(greeting);
        driver.deliver(std::string("\0\0\0\2", 4) + challenge);
        driver.deliver(c.result);
        driver.deliver(server_init(320, 200, 8, "locked"));
        type_line("");
        type_line("");
        // Backspace takes out the second s and the next key puts it back, so the password is
        // "pass12": six characters and six stars.
        type_line("pass\bs12");
        EXPECT_EQ(run_to_end([&] { start_up(client::options{}); }), c.status);
        const auto rows = after_dialogue();
        ASSERT_GE(rows.size(), 5u);
        EXPECT_EQ(rows[2], "Server requires password authentication.");
        EXPECT_EQ(rows[3], "Password: ******") << "a star a character, Backspace rubbing one out";
        // After a refusal this row already holds the final message, which the check of the last
        // row covers.
        if (!c.status) {
            EXPECT_EQ(rows[4], "Password accepted.");
        }
        EXPECT_EQ(rows.back(), c.last_line);
        ASSERT_GE(writes().size(), 2u);
        // The answer under the key of "pass12", from openssl's DES-ECB with the bit-reversed key.
        const secret_bytes password{std::string_view("pass12")};
        // The expected answer is worked out from the corrected password and the same 16 challenge
        // bytes, so a stray Backspace in the password or a shifted challenge would give different
        // bytes.
        std::array<uint8_t, 16> bytes{};
        std::copy(challenge.begin(), challenge.end(), bytes.begin());
        const auto answer = rfb::vnc_auth_response(password, bytes);
        // The first write is the version reply, so the answer to the challenge is the second.
        EXPECT_EQ(writes()[1], std::string(answer.begin(), answer.end()));
        EXPECT_EQ(closes(), c.status ? 1u : 0u);
    }
}

// Cut off or never sent: the challenge and the result each end the start-up like a silent
// server (nothing more printed, the connection closed, status 1); the waits are 10 seconds.
TEST_F(StartUp, ChallengeOrResultThatDoesNotComeWholeEndsTheStartUp) {
    const std::string asks = std::string("\0\0\0\2", 4);
    struct Case {
        std::string name;
        std::vector<std::string> deliveries;
        int final_state;  // the connection's state once they are read
    };
    // The cuts fall halfway: 8 of the 16 challenge bytes, and 2 of the 4 result bytes. In the
    // cases that end in state 4 the connection stays up and time alone ends the wait; in the
    // others the connection is gone.
    const Case cases[] = {
        {"challenge never sent", {asks}, 4},
        {"challenge cut, then closed", {asks + "01234567"}, 7},
        {"result never sent", {asks + "0123456789abcdef"}, 4},
        {"result cut, then reset", {asks + "0123456789abcdef" + std::string(2, '\0')}, 0},
    };
    for (const Case& c : cases) {
        start_afresh();
        driver.deliver(greeting);
        for (const auto& d : c.deliveries) driver.deliver(d);
        driver.set_state_when_drained(c.final_state);
        type_line("");
        type_line("");
        // The password is typed in every case, even where no challenge arrives: the prompt comes
        // before the wait for the challenge, which is why "Password: **" is the last row each
        // time.
        type_line("pw");
        const uint32_t before = clock.peek();
        EXPECT_EQ(run_to_end([&] { start_up(client::options{}); }), exit_failure) << c.name;
        if (c.final_state == 4) {
            // Ten seconds are 182 ticks. The time is checked just for the connection that stays
            // up, as a lost one need not be waited for.
            EXPECT_GT(clock.peek() - before, 182u) << c.name;
        }
        EXPECT_EQ(after_dialogue().back(), "Password: **") << c.name;
        EXPECT_EQ(closes(), 1u) << c.name;
    }
}

// A password file answers without a prompt; one that cannot be used is told before anything is
// opened.
TEST_F(StartUp, PasswordFileAnswersOrIsRefusedBeforeConnecting) {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array and
    // not a string constant.
    char folder_template[] = "/tmp/tavrel-passwd-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::string folder = folder_template;
    const auto write_file = [&](const std::string& name, const std::string& bytes) {
        const std::string path = folder + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed to the start-up.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const auto stored = rfb::encode_vnc_password_file("pass12");
    const std::string good = write_file("good", std::string(stored.begin(), stored.end()));
    // Eight more bytes make the 16-byte form of the file. The first eight alone must supply the
    // password, since the same answer to the challenge is expected for both files.
    const std::string with_view_only = write_file("view", std::string(stored.begin(), stored.end()) + "12345678");
    const std::string short_file = write_file("short", "12345");

    for (const std::string& path : {good, with_view_only}) {
        start_afresh();
        driver.deliver(greeting);
        driver.deliver(std::string("\0\0\0\2", 4) + "0123456789abcdef" + std::string(4, '\0'));
        driver.deliver(server_init(320, 200, 8, "filed"));
        // Just the address and port are typed; a password prompt would find no answer in the
        // keyboard buffer.
        type_line("");
        type_line("");
        client::options options;
        options.password_file = path;
        EXPECT_EQ(run_to_end([&] { start_up(options); }), std::nullopt) << path;
        const auto rows = after_dialogue();
        ASSERT_GE(rows.size(), 4u);
        EXPECT_EQ(rows[2], "Server requires password authentication.");
        EXPECT_EQ(rows[3], "Password accepted.") << "no prompt";
        const secret_bytes password{std::string_view("pass12")};
        std::array<uint8_t, 16> challenge{};
        const std::string_view text = "0123456789abcdef";
        std::copy(text.begin(), text.end(), challenge.begin());
        const auto answer = rfb::vnc_auth_response(password, challenge);
        ASSERT_GE(writes().size(), 2u);
        EXPECT_EQ(writes()[1], std::string(answer.begin(), answer.end()));
    }

    struct Refusal {
        std::string path;
        std::string message;
    };
    // A missing file and a folder are reported with the system's reason, and a file of the wrong
    // size with the sizes allowed and the size found.
    const Refusal refusals[] = {
        {folder + "/missing", "Cannot read the password file " + folder + "/missing: No such file or directory."},
        {short_file, "The file " + short_file + " is not a VNC password file (8 or 16 bytes; it has 5)."},
        {folder, "Cannot read the password file " + folder + ": Is a directory."},
    };
    for (const Refusal& r : refusals) {
        start_afresh();
        client::options options;
        options.password_file = r.path;
        EXPECT_EQ(run_to_end([&] { start_up(options); }), exit_failure) << r.path;
        // The line is longer than a row: the rows after the banner, read as one text.
        std::string shown;
        // The rows come without their trailing blanks, so a message that wraps at a blank would
        // lose it when joined. Filling each row to 80 columns puts it back: a row of 79 characters
        // gets one blank.
        for (const std::string& row : rows_from(4)) shown += row + std::string(80 - row.size(), ' ');
        shown.erase(shown.find_last_not_of(' ') + 1);
        // The message starts right after the four banner rows, so the file was refused before the
        // address was even asked for.
        EXPECT_EQ(shown, r.message);
        EXPECT_EQ(driver.count_of(transport::fn_open), 0u) << "refused before connecting";
    }
    std::filesystem::remove_all(folder);
}

// The ways out of the prompt and of the waits around it: Escape says so, Alt+F10 and Ctrl+C end
// with "User aborted."; all leave with status 0 and the connection closed.
TEST_F(StartUp, ThePasswordPromptAndItsWaitsCanBeLeft) {
    struct Case {
        std::string name;
        pc::KeyCode key;
        bool after_password;  // pressed during the wait for the result
        std::string message;
    };
    // Alt+F10 arrives as an extended key code, while Escape and Ctrl+C arrive as the characters 27
    // and 3. Escape has a message of its own; the other two share one.
    const Case cases[] = {
        {"Escape at the prompt", pc::KeyCode::of_character(27), false, "User aborted with ESC key!"},
        {"Alt+F10 at the prompt", pc::KeyCode::extended(113), false, "User aborted."},
        {"Ctrl+C at the prompt", pc::KeyCode::of_character(3), false, "User aborted."},
        {"Escape in the result wait", pc::KeyCode::of_character(27), true, "User aborted with ESC key!"},
        {"Alt+F10 in the result wait", pc::KeyCode::extended(113), true, "User aborted."},
    };
    for (const Case& c : cases) {
        start_afresh();
        driver.deliver(greeting);
        // The challenge is there but no result follows, so once the password is entered the
        // start-up stays in the result wait until the key is read.
        driver.deliver(std::string("\0\0\0\2", 4) + "0123456789abcdef");
        type_line("");
        type_line("");
        if (c.after_password) type_line("pw");
        push_key(c.key);
        EXPECT_EQ(run_to_end([&] { start_up(client::options{}); }), exit_normal) << c.name;
        EXPECT_EQ(text_rows().back(), c.message) << c.name;
        EXPECT_EQ(closes(), 1u) << c.name;
        // At the prompt just the version reply has gone out; after the password the answer to the
        // challenge has gone out as well.
        EXPECT_EQ(writes().size(), c.after_password ? 2u : 1u) << c.name;
    }
}

TEST_F(StartUp, ConnectionFailedNoticePrintsLengthAndReason) {
    driver.deliver(greeting);
    // Four zero bytes announce a failure and the next four give the length of the reason. 0x1A is
    // 26, which covers the text and its exclamation mark; "trailing" lies beyond it and must not
    // be shown.
    driver.deliver(std::string("\0\0\0\0\0\0\0\x1a", 8) + "Too many connections here" + "!" + "trailing");
    EXPECT_EQ(start(), exit_failure);
    EXPECT_TRUE(last_end().unasked) << "a failure is never asked for";
    EXPECT_EQ(rows_from(11), (std::vector<std::string>{"Connection failed notice from server!", " 26",
                                                        "Reason: Too many connections here!"}));
    EXPECT_EQ(closes(), 1u);
}

// The length 0xFFFFFFFF would print as -1 if it were taken as signed. It also promises far more
// than arrives, so the reason shown is the five bytes that came.
TEST_F(StartUp, HugeReasonLengthIsPrintedUnsignedAndTheTextBounded) {
    driver.deliver(greeting);
    driver.deliver(std::string("\0\0\0\0\xff\xff\xff\xff", 8) + "short");
    EXPECT_EQ(start(), exit_failure);
    EXPECT_EQ(rows_from(11), (std::vector<std::string>{"Connection failed notice from server!",
                                                        " 4294967295", "Reason: short"}));
}

TEST_F(StartUp, FailureNoticeWithoutItsLengthEndsSilently) {
    driver.deliver(greeting);
    // The failure type is complete, but only two of the four length bytes follow it, so not even
    // the heading of the notice is printed.
    driver.deliver(std::string("\0\0\0\0\0\0", 6));
    EXPECT_EQ(start(), exit_failure);
    EXPECT_EQ(rows_from(11), std::vector<std::string>{});
    EXPECT_EQ(closes(), 1u);
}

TEST_F(StartUp, ServerInitArrivingInPieces) {
    const std::string init = server_init(1280, 1024, 16, "pieces");
    struct Case { std::string name; std::vector<std::string> deliveries; };
    // The message is 24 bytes of header and 6 of name. "split header" sends 10, 13 and 7 bytes, so
    // the last header byte arrives together with the name; "name later" delivers the whole header
    // first and then halves the name.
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
        // However the pieces fell, the whole message must be used up, or its remains would be read
        // as the first message of the session.
        EXPECT_TRUE(session().receive_buffer.empty()) << c.name;
    }
}

// The name is exactly as long as its length says; what follows it begins the session's messages.
TEST_F(StartUp, BytesAfterTheNameAreCarriedOverToTheSession) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    driver.deliver(server_init(320, 200, 8, "desk") + "\x02\x02");
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_EQ(after_dialogue().back(), "Server name: \"desk\"");
    // The header and the four letters of the name are taken out; the two bytes behind them stay in
    // the buffer for the session to read.
    EXPECT_EQ(session().receive_buffer.view(), "\x02\x02");
}

TEST_F(StartUp, EmptyNameNeedsNoWait) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    driver.deliver(server_init(320, 200, 8, ""));
    const uint32_t before = clock.peek();
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_EQ(after_dialogue().back(), "Server name: \"\"");
    // 18 ticks are just under one second, far below the length of a real wait.
    EXPECT_LT(clock.peek() - before, 18u) << "waited for a name of length 0";
}

TEST_F(StartUp, HugeNameLengthIsBoundedAndTheWaitEnds) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    // The server announces about four billion bytes and sends 3000, so neither storing the
    // announced size nor waiting for all of it can work.
    driver.deliver(server_init(320, 200, 8, std::string(3000, 'n'), 0xFFFFFFFF));
    EXPECT_EQ(start(), std::nullopt);
    // The name shown is the first 1024 bytes: 1039 characters with its label and quotes, on 13
    // rows of the screen (which has scrolled), the last of them ending in the closing quote.
    const auto rows = text_rows();
    // The label with its opening quote is 14 characters, so 14 + 1024 + 1 makes 1039: twelve full
    // rows of 80 and a last row of 79, which is 78 letters and the closing quote.
    EXPECT_EQ(rows.back(), std::string(1039 % 80 - 1, 'n') + "\"");
    EXPECT_EQ(rows[rows.size() - 13].substr(0, 14), "Server name: \"");
    // The 1976 bytes of name beyond the 1024 shown are taken out as well, so they cannot be
    // mistaken for session messages.
    EXPECT_TRUE(session().receive_buffer.empty());
}

TEST_F(StartUp, LargeDimensionsArePrintedUnsigned) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    // Both sizes lie above 32767; read as signed 16-bit numbers they would print as -25536 and -1.
    driver.deliver(server_init(40000, 65535, 24, "big"));
    start();
    EXPECT_EQ(after_dialogue()[5], "Dimensions: 40000x65535");
}

TEST_F(StartUp, ShortServerInitEndsWithoutAReport) {
    driver.deliver(greeting);
    driver.deliver(security_none);
    // 20 of the 24 header bytes: the sizes have arrived, but nothing of the report is printed
    // until the header is whole.
    driver.deliver(server_init(320, 200, 8, "").substr(0, 20));
    EXPECT_EQ(start(), exit_failure);
    EXPECT_EQ(after_dialogue(), (std::vector<std::string>{"Server RFB version: 003.003",
                                                           "Sending client RFB version: 003.003",
                                                           "Server requires no password authentication."}));
    EXPECT_EQ(closes(), 1u);
}

// With no greeting the start-up waits ten seconds, or 182 ticks; the upper limit of 200 leaves
// less than a second for the rest of the run.
TEST_F(StartUp, SilentServerEndsAfterTenSecondsWithConnectingOnScreen) {
    const uint32_t before = clock.peek();
    EXPECT_EQ(start(), exit_failure);
    const uint32_t waited = clock.peek() - before;
    EXPECT_GT(waited, 182u);
    EXPECT_LT(waited, 200u);
    EXPECT_EQ(text_rows().back(), "Connecting to server...");
    EXPECT_EQ(text_row(10), "");
    // Row 8 shows "Connecting to server..." and row 9 is blank; the cursor waits on row 10, where
    // the first line about the server would have gone.
    EXPECT_EQ(machine.text().cursor_row(), 10);
    EXPECT_EQ(closes(), 1u);
    EXPECT_TRUE(writes().empty());
}

// No security type is delivered after the greeting, so both keys are read in that wait: x is
// dropped without ending it and Escape then ends it. The version reply has already been sent, and
// the end counts as asked for by the user.
TEST_F(StartUp, EscapeInTheSecurityWaitEndsAfterOtherKeysAreSwallowed) {
    driver.deliver(greeting);
    type_line("");
    type_line("");
    type("x");
    push_character(27);
    EXPECT_EQ(run_to_end([&] { start_up(client::options{}); }), exit_normal);
    EXPECT_FALSE(last_end().unasked);
    EXPECT_EQ(text_rows().back(), "User aborted with ESC key!");
    EXPECT_EQ(closes(), 1u);
    EXPECT_EQ(writes(), (std::vector<byte_string>{"RFB 003.003\n"}));
}

// The address and port prompts can be left too; nothing has been opened then.
TEST_F(StartUp, TheAddressAndPortPromptsCanBeLeft) {
    struct Case {
        std::string typed_before;
        pc::KeyCode key;
        std::string message;
    };
    // The carriage return in the typed text is Enter, so "\r59" leaves during the port answer. In
    // the last case "x" is not taken as a port: no connection is opened and Escape is still read
    // afterwards.
    const Case cases[] = {
        {"10.0", pc::KeyCode::of_character(27), "User aborted with ESC key!"},
        {"", pc::KeyCode::extended(113), "User aborted."},
        {"\r59", pc::KeyCode::of_character(3), "User aborted."},
        {"\rx\r", pc::KeyCode::of_character(27), "User aborted with ESC key!"},
    };
    for (const Case& c : cases) {
        start_afresh();
        type(c.typed_before);
        push_key(c.key);
        EXPECT_EQ(run_to_end([&] { start_up(client::options{}); }), exit_normal) << c.typed_before;
        EXPECT_EQ(text_rows().back(), c.message) << c.typed_before;
        EXPECT_EQ(driver.count_of(transport::fn_open), 0u);
        EXPECT_EQ(closes(), 0u);
    }
}

// With the input ended for good (a script's, in a run that goes on without it), a prompt cannot be
// answered: that is a failure, told as such.
TEST_F(StartUp, APromptWhoseInputHasEndedFails) {
    // Set before the run and with no keys queued, so the very first prompt, the one for the
    // address, finds that no answer can come.
    machine.note_input_ended();
    EXPECT_EQ(run_to_end([&] { start_up(client::options{}); }), exit_failure);
    EXPECT_EQ(text_rows().back(), "The input ended before the prompt was answered.");
    EXPECT_EQ(driver.count_of(transport::fn_open), 0u);
}

TEST_F(StartUp, NoDriverEndsBeforeTheBanner) {
    driver.set_present(false);
    // start still queues both answers, but the driver is looked for before anything is printed or
    // asked, so the screen stays empty.
    EXPECT_EQ(start(), exit_failure);
    EXPECT_TRUE(text_rows().empty());
    EXPECT_EQ(driver.count_of(transport::fn_open), 0u);
}

}  // namespace
