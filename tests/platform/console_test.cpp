/*
 * Drives the platform console calls against an in-memory machine and checks the results in its
 * text cells, palette and pixels. The fixture binds its machine first, since the platform calls
 * take no machine argument and work on the bound one. Input tests queue keys with type() before
 * the blocking read; the attached frontend then feeds them to the machine's keyboard while the
 * read runs. Output is checked through row(), or through single cells where blanks or attributes
 * matter.
 */
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>

#include "platform/machine_binding.h"
#include "platform/platform.h"

namespace {

// Types a fixed list of keys, one per event take, and ends the run when they are used up, so a
// read that would wait for ever ends the test instead.
class TypedKeys final : public pc::Frontend {
public:
    std::deque<pc::KeyCode> keys;
    void take_events(pc::Machine& m) override {
        if (!keys.empty()) {
            // A refused push leaves the key at the front of the list, so it is offered again on
            // the next call and no typed key is lost.
            if (m.keyboard().push(keys.front())) keys.pop_front();
        } else if (m.keyboard().empty()) {
            m.request_end(exit_normal);
        }
    }
    void present(const pc::Machine&) override {}
};

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        machine.attach_frontend(&typist);
        platform::bind_machine(&machine);
    }
    // TearDown runs before the fixture's members are destroyed, so the binding is gone before the
    // machine is.
    void TearDown() override { platform::bind_machine(nullptr); }

    void type(const std::string& text) {
        // The cast keeps bytes above 127 from turning negative where char is signed.
        for (char c : text) typist.keys.push_back(pc::KeyCode::of_character(static_cast<uint8_t>(c)));
    }
    std::string row(int r) const {
        std::string out;
        for (int c = 1; c <= 80; ++c) out += static_cast<char>(machine.text().cell(r, c).character);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
        // empty string.
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }

    pc::Machine machine;
    TypedKeys typist;
};

TEST_F(Console, ReadLineEchoesEditsAndEndsOnTheNextRow) {
    type("10.0.0.x\b1\r");
    EXPECT_EQ(platform::read_line("VNC server IP: "), "10.0.0.1");
    EXPECT_EQ(row(1), "VNC server IP: 10.0.0.1");
    EXPECT_EQ(platform::cursor_row(), 2);
    EXPECT_EQ(platform::cursor_column(), 1);
}

TEST_F(Console, BackspaceStopsAtTheStartOfTheLineAndIgnoresExtendedKeys) {
    // The first two backspaces meet an empty line and must leave the prompt alone. Later three
    // backspaces follow two letters, so one is again surplus, and only "c" remains.
    type("\b\bab");
    typist.keys.push_back(pc::KeyCode::extended(72));
    type("\b\b\bc\r");
    EXPECT_EQ(platform::read_line("> "), "c");
    EXPECT_EQ(row(1), "> c");
}

TEST_F(Console, BackspaceAcrossTheRowEndRubsOutTheRightCell) {
    platform::locate(1, 75);
    // The third backspace has to step from the start of row 2 back to column 80 of row 1 to remove
    // the "f".
    type("abcdefgh\b\b\b\r");  // 6 cells on row 1, 2 on row 2; three rubbed out
    EXPECT_EQ(platform::read_line(""), "abcde");
    EXPECT_EQ(row(1), std::string(74, ' ') + "abcde");
    EXPECT_EQ(row(2), "");
}

TEST_F(Console, ReadIntegerTable) {
    // `typed` may hold several lines, one for each retry; `messages` lists the expected complaint
    // rows from top to bottom, joined by "|".
    struct Case { std::string typed; int32_t value; std::string messages; };
    const Case cases[] = {
        {"5900\r", 5900, ""},
        {"-1\r", -1, ""},
        {"\r", 0, ""},
        {" 12 \r", 12, ""},
        {"+7\r", 7, ""},
        {"abc\r9\r", 9, "Redo from start"},
        {"1.5\r2\r", 2, "Redo from start"},
        {"-\r3\r", 3, "Redo from start"},
        {"70000\r4\r", 4, "Overflow|Redo from start"},
        {"-32769\r-32768\r", -32768, "Overflow|Redo from start"},
        {"99999999999999999999\r5\r", 5, "Overflow|Redo from start"},
    };
    for (const Case& c : cases) {
        // Without this, complaints left by the previous case would be collected again below.
        machine.text().clear();
        type(c.typed);
        EXPECT_EQ(platform::read_integer("Server port: "), c.value) << c.typed;
        std::string messages;
        for (int r = 1; r <= 25; ++r) {
            const std::string text = row(r);
            // Prompt rows are skipped, including repeated prompts, so only complaints remain:
            // 70000 gives "Overflow" and "Redo from start" on two rows.
            if (!text.empty() && text.rfind("Server port:", 0) != 0) messages += (messages.empty() ? "" : "|") + text;
        }
        EXPECT_EQ(messages, c.messages) << c.typed;
    }
}

TEST_F(Console, ReadIntegerWithAWiderRange) {
    type("65535\r");
    EXPECT_EQ(platform::read_integer("Server port: ", -32768, 65535), 65535);
    // The upper bound is inclusive: 65535 was accepted above, while 65536 is refused and the same
    // call goes on to read 1.
    type("65536\r1\r");
    EXPECT_EQ(platform::read_integer("Server port: ", -32768, 65535), 1);
}

TEST_F(Console, NumbersAreFormattedWithASignPlace) {
    EXPECT_EQ(platform::format_number(1024), " 1024");
    EXPECT_EQ(platform::format_number(0), " 0");
    EXPECT_EQ(platform::format_number(-25536), "-25536");
    EXPECT_EQ(platform::format_number(-32768), "-32768");
    // The widest numbers fill the digit buffer to its first place.
    EXPECT_EQ(platform::format_number(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(platform::format_number(std::numeric_limits<int64_t>::max()), " 9223372036854775807");
    platform::print_number(26);
    platform::print_number(4294967295LL);
    platform::print_number(-5);
    EXPECT_EQ(row(1), " 26");
    // row() cuts trailing blanks, so the cell after " 26" is read directly.
    EXPECT_EQ(machine.text().cell(1, 4).character, ' ');
    EXPECT_EQ(row(2), " 4294967295");
    EXPECT_EQ(row(3), "-5");
    EXPECT_EQ(platform::cursor_row(), 4);
}

TEST_F(Console, ScreenModesAndTextSize) {
    platform::set_screen_mode(13);
    platform::plot(10, 10, 200);
    EXPECT_EQ(machine.vga().pixel(10, 10), 200);
    platform::set_palette(200, 1, 2, 3);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(machine.vga().palette()[200], (pc::Rgb6{1, 2, 3}));
    platform::clear_screen();
    EXPECT_EQ(machine.vga().pixel(10, 10), 0);
    platform::set_screen_mode(0);
    platform::set_text_size(80, 50);
    EXPECT_EQ(machine.text().rows(), 50);
    EXPECT_EQ(machine.vga().mode(), pc::VideoMode::text);
    platform::set_colour(14, 1);
    platform::print_text("x");
    // The background is the high four bits and the foreground the low four: 1 and 14 give 0x1E.
    EXPECT_EQ(machine.text().cell(1, 1).attribute, 0x1E);
    platform::locate(3, 4, 0);
    EXPECT_FALSE(machine.text().cursor_visible());
    platform::locate(5, 6);
    EXPECT_FALSE(machine.text().cursor_visible()) << "locate without a flag keeps the visibility";
    platform::set_text_size(80, 25);
    EXPECT_EQ(machine.text().rows(), 25);
}

TEST_F(Console, ReadKeyGivesTheKeyCodesInOrderThenNothing) {
    machine.keyboard().push(pc::KeyCode::of_character('q'));
    machine.keyboard().push(pc::KeyCode::extended(113));
    EXPECT_EQ(platform::read_key(), key_code::of_character('q'));
    EXPECT_EQ(platform::read_key(), key_code::extended(113));
    EXPECT_EQ(platform::read_key(), std::nullopt);
}

TEST_F(Console, EndProgramThrowsItsStatus) {
    try {
        platform::end_program(exit_failure);
    } catch (const end_of_run& e) {
        EXPECT_EQ(e.exit_status, exit_failure);
        // Returning here is the passing path; if nothing is thrown, control reaches FAIL() below.
        return;
    }
    FAIL();
}

}  // namespace
