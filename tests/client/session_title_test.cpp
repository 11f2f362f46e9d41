// The session's title: "Tavrel - NAME (HOST)" from the desktop's name and the host as the user
// gave it, with "F8: viewer keys" for the first seconds on the machine's clock; a hostile name
// reaches the frontend with nothing in it that could act on a terminal.

#include "client/session_title.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/main_loop.h"
#include "server_messages.h"

namespace {

using namespace test_messages;

TEST(SessionTitle, NamesTheDesktopAndTheHost) {
    struct Case {
        const char* name;
        std::string desktop, host;
        bool note;
        std::string title;
    };
    const std::string long_name(4096, 'n');
    const Case cases[] = {
        {"name and host", "desk", "example.test:1", false, "Tavrel - desk (example.test:1)"},
        {"with the note", "desk", "10.0.0.1", true, "Tavrel - desk (10.0.0.1) - F8: viewer keys"},
        {"UTF-8 stays", "B\xC3\xBCro \xE2\x9C\x93", "h", false, "Tavrel - B\xC3\xBCro \xE2\x9C\x93 (h)"},
        {"not UTF-8: Latin-1", "Caf\xE9", "h", false, "Tavrel - Caf\xC3\xA9 (h)"},
        {"no name: the host alone", "", "h", false, "Tavrel - h"},
        {"a long name is cut, the host stays", long_name, "h", true,
         "Tavrel - " + std::string(client::longest_desktop_name, 'n') + "... (h) - F8: viewer keys"},
        {"cut between characters", std::string(70, '\xE9'), "h", false,
         [] {
             std::string e;
             for (size_t i = 0; i < client::longest_desktop_name; ++i) e += "\xC3\xA9";
             return "Tavrel - " + e + "... (h)";
         }()},
    };
    for (const Case& c : cases) EXPECT_EQ(client::session_title(c.desktop, c.host, c.note), c.title) << c.name;
}

class SessionTitleShown : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        use_mode(rfb::display_mode::vga256);
        session().desktop_name = "desk";
        program().server_name = "example.test";
    }
};

// The note goes after more than five seconds of the machine's clock, not before; the clock is
// read only while the note is shown.
TEST_F(SessionTitleShown, TheNoteGoesAfterFiveSeconds) {
    set_clock_step(0);
    const uint32_t start = clock.peek();
    ASSERT_EQ(run_to_end([&] { client::show_session_title(program(), session()); }), std::nullopt);
    EXPECT_EQ(titles_shown(), std::vector<std::string>{"Tavrel - desk (example.test) - F8: viewer keys"});
    const auto at_seconds = [&](double seconds) {
        clock.set(start + static_cast<uint32_t>(seconds / pc::seconds_per_tick));
        ASSERT_EQ(run_to_end([&] { client::check_session_title(program(), session()); }), std::nullopt);
    };
    at_seconds(4.9);
    EXPECT_EQ(titles_shown().size(), 1u);
    at_seconds(5.2);
    ASSERT_EQ(titles_shown().size(), 2u);
    EXPECT_EQ(titles_shown().back(), "Tavrel - desk (example.test)");
    at_seconds(60);
    EXPECT_EQ(titles_shown().size(), 2u) << "shown once";
}

// The main loop shows the title as it begins and drops the note while it runs; a server's name
// made of escape sequences, BEL, ST, newlines and 4 KB reaches the frontend as plain text.
TEST_F(SessionTitleShown, TheMainLoopShowsItAndAHostileNameCannotActOnATerminal) {
    std::string hostile = "\x1b]2;owned\x07\x1b[2J\x1b\\\x9c\n\r\x90q\x1bP" + std::string("\xC2\x9B") + "31m";
    while (hostile.size() < 4096) hostile += "\x1b]52;c;AAAA\x07\n";
    session().desktop_name = hostile;
    EXPECT_EQ(run_to_end([&] { client::main_loop(program(), session()); }), script_used_up);
    ASSERT_EQ(titles_shown().size(), 2u);
    EXPECT_TRUE(titles_shown()[0].ends_with("... (example.test) - F8: viewer keys")) << titles_shown()[0];
    EXPECT_TRUE(titles_shown()[1].ends_with("... (example.test)")) << titles_shown()[1];
    for (const std::string& title : titles_shown()) {
        EXPECT_LE(title.size(), 200u);
        for (size_t i = 0; i < title.size(); ++i) {
            const auto byte = static_cast<uint8_t>(title[i]);
            EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "byte " << i;
            // A C1 control as a character: C2 80 to C2 9F.
            if (byte == 0xC2 && i + 1 < title.size()) {
                EXPECT_FALSE(static_cast<uint8_t>(title[i + 1]) <= 0x9F) << "C1 at " << i;
            }
        }
    }
}

}  // namespace
