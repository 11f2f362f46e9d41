// A server that drops the connection when asked for colour-mapped pixels is dialled again once and
// asked for true colour: from the mode menu, and after a mode was chosen.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/program.h"
#include "client/session.h"
#include "pc/drivers/mouse_driver.h"
#include "support/client_fixture.h"
#include "support/rfb_messages.h"
#include "transport/transport.h"

namespace {

namespace ts = test_support;
using namespace std::string_literals;

const std::string colour_map_request = "\x00\x00\x00\x00\x08\x08\x00\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\x00\x00\x00\x00"s;
const std::string true_colour_request = "\x00\x00\x00\x00\x08\x08\x00\x01\x00\x07\x00\x07\x00\x03\x00\x03\x06\x00\x00\x00"s;
const std::string refusal_line = "Server refused 8-bit colour-mapped pixels; trying 8-bit true colour.";

class ColourFallback : public ts::ClientFixture {
protected:
    void serve_opening(const std::string& security = ts::security_type(1)) {
        driver.deliver(ts::rfb_greeting("003.003"));
        driver.deliver(security);
        driver.deliver(ts::server_init(320, 200, 24, "no maps"));
    }
    std::vector<std::string> pixel_format_requests() const {
        std::vector<std::string> found;
        for (const std::string& w : writes()) {
            if (w.size() == 20 && w[0] == '\0') found.push_back(w);
        }
        return found;
    }
    bool typed_again_ = false;
    bool screen_shows(const std::string& line) const {
        for (const std::string& row : text_rows()) {
            if (row == line) return true;
        }
        return false;
    }
};

TEST_F(ColourFallback, AConnectionDroppedWhileTheMenuWaitsIsDialledAgainInTrueColour) {
    serve_opening();
    driver.deliver_close();  // seen by the menu: nothing came
    serve_opening();
    driver.deliver(ts::bell());
    driver.deliver_close();
    type_line("");
    type_line("");
    push_character('2');
    EXPECT_EQ(run_program(), exit_normal);
    EXPECT_EQ(driver.count_of(transport::fn_open), 2u);
    EXPECT_EQ(pixel_format_requests(), (std::vector<std::string>{colour_map_request, true_colour_request}));
    ASSERT_TRUE(ended_session);
    EXPECT_TRUE(ended_session->true_colour);
    EXPECT_EQ(ended_session->mode, rfb::display_mode::vga16) << "the key went to the new menu";
    EXPECT_EQ(machine.beeps(), 1u);
}

TEST_F(ColourFallback, AConnectionDroppedAfterTheModeWasChosenReturnsToTheSameMode) {
    serve_opening();
    driver.deliver("");  // the menu sees a live connection; the session's first read ends it
    driver.deliver_close();
    serve_opening();
    driver.deliver(ts::bell());
    driver.deliver_close();
    type_line("");
    type_line("");
    push_character('3');
    EXPECT_EQ(run_program(), exit_normal);
    EXPECT_EQ(driver.count_of(transport::fn_open), 2u);
    EXPECT_EQ(pixel_format_requests(), (std::vector<std::string>{colour_map_request, true_colour_request}));
    ASSERT_TRUE(ended_session);
    EXPECT_EQ(ended_session->mode, rfb::display_mode::text) << "set again without the menu";
    // The full and incremental requests for the text screen on each connection.
    const std::string text_screen_request = "\x03\x00\x00\x00\x00\x00\x00\x50\x00\x32"s;
    EXPECT_EQ(std::count(writes().begin(), writes().end(), text_screen_request), 2);
}

// The new server has nothing pressed yet: a modifier held over the reconnect is pressed again
// before the next key; and neither server's pointer is moved by a mouse the user never touched.
TEST_F(ColourFallback, TheNewServerIsToldOfTheHeldModifiersAndThePointerAfresh) {
    const std::string shift_pressed = "\x04\x01\x00\x00\x00\x00\xFF\xE1"s;
    machine.set_modifier_keys(pc::modifier_key::left_shift);
    pc::install_mouse_driver(machine);
    machine.pointer() = {0.5, 0.5, 0};
    serve_opening();
    driver.deliver_nothing(3);
    driver.deliver_close();
    serve_opening();
    driver.deliver("");
    driver.deliver(ts::bell());
    driver.deliver_close();
    type_line("");
    type_line("");
    push_character('1');
    push_key(pc::TypedKey{pc::KeyCode::of_character('A'), pc::modifier_key::left_shift});
    // The second capital, typed once the client reads from the new connection.
    driver.set_after_read([this](size_t) {
        if (driver.opens() == 2 && !typed_again_) {
            typed_again_ = true;
            push_key(pc::TypedKey{pc::KeyCode::of_character('B'), pc::modifier_key::left_shift});
        }
    });
    EXPECT_EQ(run_program(), exit_normal);
    ASSERT_EQ(driver.count_of(transport::fn_open), 2u);
    const std::vector<byte_string> sent = messages_written();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), shift_pressed), 2) << "Shift pressed on each connection";
    const auto pointer_events = std::count_if(sent.begin(), sent.end(), [](const std::string& w) {
        return w.size() == 6 && w[0] == '\x05';
    });
    EXPECT_EQ(pointer_events, 0) << "the pointer left where each server has it";
}

// Tried once only, and never when something came first or true colour was asked for already.
TEST_F(ColourFallback, OnlyOnceAndOnlyBeforeAnythingCame) {
    struct Case {
        std::string name;
        bool server_sends_first;
        bool true_colour_option;
    };
    const Case cases[] = {
        {"a bell came first", true, false},
        {"true colour from the start", false, true},
    };
    for (const Case& c : cases) {
        start_afresh();
        serve_opening();
        if (c.server_sends_first) driver.deliver(ts::bell());
        driver.deliver_close();
        type_line("");
        type_line("");
        push_character('1');
        client::options options;
        options.true_colour = c.true_colour_option;
        EXPECT_EQ(run_to_end([&] { client::run_program(options); }), exit_normal) << c.name;
        EXPECT_EQ(driver.count_of(transport::fn_open), 1u) << c.name;
        EXPECT_FALSE(screen_shows(refusal_line)) << c.name;
    }

    // A second refusal is the end: the farewell, no third connection.
    start_afresh();
    serve_opening();
    driver.deliver_close();
    serve_opening();
    driver.deliver_close();
    type_line("");
    type_line("");
    push_character('1');
    EXPECT_EQ(run_program(), exit_normal);
    EXPECT_EQ(driver.count_of(transport::fn_open), 2u);
    EXPECT_EQ(text_row(1), "Thanks for trying Tavrel...");
}

// The password typed for the first connection answers the second: the user is not asked again.
TEST_F(ColourFallback, ThePasswordIsHeldForTheReconnectOnly) {
    const std::string asks = ts::security_type(2) + std::string(16, 'c') + ts::be32(0);
    serve_opening(asks);
    driver.deliver_close();
    serve_opening(asks);
    driver.deliver(ts::bell());
    driver.deliver_close();
    type_line("");
    type_line("");
    type_line("secret");
    push_character('1');
    EXPECT_EQ(run_program(), exit_normal);
    EXPECT_EQ(driver.count_of(transport::fn_open), 2u);
    std::vector<std::string> answers;
    for (const std::string& w : writes()) {
        if (w.size() == 16) answers.push_back(w);
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], answers[1]) << "the same password answered both challenges";
    ASSERT_TRUE(ended_session);
    EXPECT_EQ(ended_session->mode, rfb::display_mode::vga256) << "the '1' typed reached the menu";
}

}  // namespace
