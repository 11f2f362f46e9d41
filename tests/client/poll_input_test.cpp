// The input poll over the scripted driver: what each key puts on the wire, byte for byte; the
// ways out (connection gone, Alt+F10) that send nothing; one key a pass; the mouse step after
// the keys.

#include "input/poll_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client_state.h"
#include "input/mouse.h"
#include "pc/keyboard.h"
#include "support/client_fixture.h"
#include "support/farewell_text.h"
#include "support/scripted_mouse.h"
#include "transport/transport.h"

namespace {

using namespace std::string_literals;
using test_support::ClientFixture;
using test_support::farewell_rows;
using test_support::ScriptedMouse;
using pc::KeyCode;

constexpr uint16_t handle = 0x0305;
constexpr uint32_t left_alt = 0xFFE9;
constexpr uint32_t left_control = 0xFFE3;

byte_string key_event(bool down, uint32_t keysym) {
    return byte_string{4, static_cast<char>(down), 0, 0} +
           static_cast<char>(keysym >> 24) + static_cast<char>(keysym >> 16 & 0xFF) +
           static_cast<char>(keysym >> 8 & 0xFF) + static_cast<char>(keysym & 0xFF);
}
// A key pressed and released, alone or inside a modifier's press and release.
std::vector<byte_string> tap(uint32_t keysym) {
    return {key_event(true, keysym), key_event(false, keysym)};
}
std::vector<byte_string> tap_with(uint32_t modifier, uint32_t keysym) {
    return {key_event(true, modifier), key_event(true, keysym), key_event(false, keysym),
            key_event(false, modifier)};
}

class PollInput : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        connect();
    }
    // What start-up leaves for the session: a driver found and the connection's handle.
    void connect() {
        transport::driver.driver_interrupt = transport::default_driver_interrupt;
        client::control.connection_handle = handle;
    }
    // The next case of a table. The transport keeps its areas: start_afresh would have it take
    // new ones each time, and the program's segment holds only a few.
    void afresh() {
        driver.reset_script();
        machine.keyboard().clear();
        input::mouse = {};
        client::control.mouse_present = 0;
    }
    std::optional<int> poll() { return run_to_end(input::poll_input); }
    std::vector<uint16_t> driver_functions() const {
        std::vector<uint16_t> functions;
        for (const auto& call : driver.calls()) functions.push_back(call.in.ax);
        return functions;
    }
};

// The wire format itself, spelled out for three keys.
TEST_F(PollInput, KeyEventsAreEightBytesPressThenRelease) {
    struct Case {
        const char* name;
        KeyCode key;
        std::vector<byte_string> sent;
    };
    const std::vector<Case> cases = {
        {"a", KeyCode::of_character('a'),
         {"\x04\x01\0\0\0\0\0\x61"s, "\x04\0\0\0\0\0\0\x61"s}},
        {"Enter", KeyCode::of_character(13),
         {"\x04\x01\0\0\0\0\xFF\x0D"s, "\x04\0\0\0\0\0\xFF\x0D"s}},
        {"Alt+X", KeyCode::extended(45),
         {"\x04\x01\0\0\0\0\xFF\xE9"s, "\x04\x01\0\0\0\0\0\x78"s, "\x04\0\0\0\0\0\0\x78"s,
          "\x04\0\0\0\0\0\xFF\xE9"s}},
        {"box drawing", KeyCode::of_character(0xC9),
         {"\x04\x01\0\0\x01\0\x25\x54"s, "\x04\0\0\0\x01\0\x25\x54"s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        push_key(c.key);
        EXPECT_EQ(poll(), std::nullopt);
        EXPECT_EQ(writes(), c.sent);
    }
}

TEST_F(PollInput, EachKeyIsSentAsItsKeysym) {
    struct Case {
        const char* name;
        KeyCode key;
        std::vector<byte_string> sent;
    };
    const auto ch = KeyCode::of_character;
    const auto ext = KeyCode::extended;
    const std::vector<Case> cases = {
        // The named keys.
        {"Backspace", ch(8), tap(0xFF08)},
        {"Tab", ch(9), tap(0xFF09)},
        {"Escape", ch(27), tap(0xFF1B)},
        {"Up", ext(72), tap(0xFF52)},
        {"Down", ext(80), tap(0xFF54)},
        {"Left", ext(75), tap(0xFF51)},
        {"Right", ext(77), tap(0xFF53)},
        {"Page Up", ext(73), tap(0xFF55)},
        {"Page Down", ext(81), tap(0xFF56)},
        {"Delete", ext(83), tap(0xFFFF)},
        {"Home", ext(71), tap(0xFF50)},
        {"End", ext(79), tap(0xFF57)},
        // Characters are their own keysyms, with no Shift around capitals.
        {"upper-case A", ch('A'), tap(0x41)},
        {"space", ch(' '), tap(0x20)},
        {"tilde", ch('~'), tap(0x7E)},
        // The Alt combinations, the first and last of each run of scan codes.
        {"Alt+Tab", ext(165), tap_with(left_alt, 0xFF09)},
        {"Alt+Q", ext(16), tap_with(left_alt, 'q')},
        {"Alt+P", ext(25), tap_with(left_alt, 'p')},
        {"Alt+A", ext(30), tap_with(left_alt, 'a')},
        {"Alt+L", ext(38), tap_with(left_alt, 'l')},
        {"Alt+Z", ext(44), tap_with(left_alt, 'z')},
        {"Alt+M", ext(50), tap_with(left_alt, 'm')},
        {"Alt+1", ext(120), tap_with(left_alt, '1')},
        {"Alt+0", ext(129), tap_with(left_alt, '0')},
        // Mended: extended keys in neither of the old tables get their own keysyms.
        {"F1", ext(59), tap(0xFFBE)},
        {"F5", ext(63), tap(0xFFC2)},
        {"F10", ext(68), tap(0xFFC7)},
        {"F11", ext(133), tap(0xFFC8)},
        {"F12", ext(134), tap(0xFFC9)},
        {"Insert", ext(82), tap(0xFF63)},
        {"Shift+Tab", ext(15), tap(0xFE20)},
        {"Shift+F1", ext(84), tap(0xFFBE)},
        {"Shift+F12", ext(136), tap(0xFFC9)},
        {"Ctrl+F10", ext(103), tap(0xFFC7)},
        {"Ctrl+F11", ext(137), tap(0xFFC8)},
        {"Ctrl+Left", ext(115), tap(0xFF51)},
        {"Ctrl+Right", ext(116), tap(0xFF53)},
        {"Ctrl+Up", ext(141), tap(0xFF52)},
        {"Ctrl+Down", ext(145), tap(0xFF54)},
        {"Ctrl+Home", ext(119), tap(0xFF50)},
        {"Ctrl+End", ext(117), tap(0xFF57)},
        {"Ctrl+Page Up", ext(132), tap(0xFF55)},
        {"Ctrl+Page Down", ext(118), tap(0xFF56)},
        {"Ctrl+Insert", ext(146), tap(0xFF63)},
        {"Ctrl+Delete", ext(147), tap(0xFFFF)},
        {"Ctrl+Tab", ext(148), tap(0xFF09)},
        {"Alt+Home", ext(151), tap_with(left_alt, 0xFF50)},
        {"Alt+Up", ext(152), tap_with(left_alt, 0xFF52)},
        {"Alt+Page Down", ext(161), tap_with(left_alt, 0xFF56)},
        {"Alt+Insert", ext(162), tap_with(left_alt, 0xFF63)},
        {"Alt+Delete", ext(163), tap_with(left_alt, 0xFFFF)},
        {"Alt+F1", ext(104), tap_with(left_alt, 0xFFBE)},
        {"Alt+F9", ext(112), tap_with(left_alt, 0xFFC6)},
        {"Alt+F11", ext(139), tap_with(left_alt, 0xFFC8)},
        {"Alt+F12", ext(140), tap_with(left_alt, 0xFFC9)},
        {"Alt+-", ext(130), tap_with(left_alt, '-')},
        {"Alt+=", ext(131), tap_with(left_alt, '=')},
        {"Alt+Escape", ext(1), tap_with(left_alt, 0xFF1B)},
        {"Alt+Backspace", ext(14), tap_with(left_alt, 0xFF08)},
        {"Alt+Enter", ext(28), tap_with(left_alt, 0xFF0D)},
        {"keypad 5, no keysym", ext(76), {}},
        {"scan code 0", ext(0), {}},
        // Mended: control codes are Control held with the character 64 above.
        {"Ctrl+A", ch(1), tap_with(left_control, 'a')},
        {"Ctrl+C", ch(3), tap_with(left_control, 'c')},
        {"Ctrl+J (Ctrl+Enter)", ch(10), tap_with(left_control, 'j')},
        {"Ctrl+Z", ch(26), tap_with(left_control, 'z')},
        {"Ctrl+\\", ch(28), tap_with(left_control, '\\')},
        {"Ctrl+]", ch(29), tap_with(left_control, ']')},
        {"Ctrl+^", ch(30), tap_with(left_control, '^')},
        {"Ctrl+_", ch(31), tap_with(left_control, '_')},
        {"Ctrl+Backspace (127)", ch(127), tap(0xFF08)},
        // Mended: code page 437 characters are sent as the characters they show.
        {"C cedilla", ch(128), tap(0xC7)},
        {"e acute", ch(130), tap(0xE9)},
        {"sharp s", ch(225), tap(0xDF)},
        {"no-break space", ch(255), tap(0xA0)},
        {"peseta", ch(158), tap(0x010020A7)},
        {"double box corner", ch(201), tap(0x01002554)},
        {"full block", ch(219), tap(0x01002588)},
        {"alpha", ch(224), tap(0x010003B1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        push_key(c.key);
        EXPECT_EQ(poll(), std::nullopt);
        EXPECT_EQ(writes(), c.sent);
    }
}

// Every key the keyboard can give: each write a well-formed KeyEvent with a keysym X knows, in
// press and release pairs inside at most one modifier.
TEST_F(PollInput, EveryKeyCodeGivesWellFormedPairsOrNothing) {
    auto keysym_of = [](const byte_string& event) {
        uint32_t keysym = 0;
        for (size_t i = 4; i < 8; ++i) keysym = keysym << 8 | static_cast<uint8_t>(event[i]);
        return keysym;
    };
    auto known_to_x = [](uint32_t keysym) {
        return (keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF) ||
               (keysym >= 0xFE00 && keysym <= 0xFFFF) ||
               (keysym >= 0x01000100 && keysym <= 0x0110FFFF);
    };
    std::vector<KeyCode> keys;
    for (int code = 1; code < 256; ++code) keys.push_back(KeyCode::of_character(uint8_t(code)));
    for (int scan = 0; scan < 256; ++scan) {
        if (scan != 113) keys.push_back(KeyCode::extended(uint8_t(scan)));
    }
    for (const KeyCode key : keys) {
        SCOPED_TRACE(::testing::Message() << "key " << key);
        afresh();
        push_key(key);
        ASSERT_EQ(poll(), std::nullopt);
        const std::vector<byte_string>& sent = writes();
        ASSERT_TRUE(sent.empty() || sent.size() == 2 || sent.size() == 4) << sent.size();
        for (const byte_string& event : sent) {
            ASSERT_EQ(event.size(), 8u);
            EXPECT_EQ(event.substr(0, 1), "\x04");
            EXPECT_EQ(event.substr(2, 2), "\0\0"s);
            EXPECT_TRUE(known_to_x(keysym_of(event))) << std::hex << keysym_of(event);
        }
        if (sent.size() == 2) {
            EXPECT_EQ(sent, tap(keysym_of(sent[0])));
        }
        if (sent.size() == 4) {
            const uint32_t modifier = keysym_of(sent[0]);
            EXPECT_TRUE(modifier == left_alt || modifier == left_control) << std::hex << modifier;
            EXPECT_EQ(sent, tap_with(modifier, keysym_of(sent[1])));
        }
        // Characters of the keyboard's own code page are never dropped.
        if (!key.is_extended() && key.character >= 128) {
            EXPECT_EQ(sent.size(), 2u);
        }
    }
}

TEST_F(PollInput, OnePassServicesTheDriverChecksTheConnectionThenSends) {
    push_key(KeyCode::of_character('a'));
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(driver_functions(), (std::vector<uint16_t>{transport::fn_poll, transport::fn_state,
                                                         transport::fn_write, transport::fn_write}));
    for (const auto& call : driver.calls_of(transport::fn_state)) EXPECT_EQ(call.in.bx, handle);
}

TEST_F(PollInput, NoKeySendsNothing) {
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_TRUE(writes().empty());
}

TEST_F(PollInput, OneKeyAPassTheRestWait) {
    push_key(KeyCode::of_character('x'));
    push_key(KeyCode::extended(45));  // Alt+X
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(writes(), tap('x'));
    EXPECT_EQ(machine.keyboard().size(), 1u);
    driver.clear_records();
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(writes(), tap_with(left_alt, 'x'));
}

// The connection gone and Alt+F10 both end the session through the farewell, sending nothing:
// no waiting key, no pointer event.
TEST_F(PollInput, WaysOutSendNothingAndEndWithTheFarewell) {
    struct Case {
        const char* name;
        int state;
        std::vector<KeyCode> keys;
        size_t keys_left;
    };
    const std::vector<Case> cases = {
        {"connection reset", transport::state_gone,
         {KeyCode::of_character('a'), KeyCode::extended(45)}, 2},
        {"peer closed", transport::state_peer_closed,
         {KeyCode::extended(113), KeyCode::of_character(13)}, 2},
        {"Alt+F10", transport::state_connected,
         {KeyCode::extended(113), KeyCode::of_character('a')}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        ScriptedMouse mouse{machine};
        client::control.mouse_present = 1;
        platform::set_screen_mode(13);  // the session's graphics screen, which the farewell leaves
        driver.set_state(c.state);
        for (const KeyCode key : c.keys) push_key(key);

        EXPECT_EQ(poll(), exit_normal);
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(mouse.count_of(3), 0u);
        EXPECT_EQ(machine.keyboard().size(), c.keys_left);
        EXPECT_EQ(driver.count_of(transport::fn_close), 1u);
        EXPECT_EQ(machine.vga().mode(), pc::VideoMode::text);
        EXPECT_EQ(machine.text().rows(), 25);
        EXPECT_EQ(text_rows(), farewell_rows);
    }
}

// The mouse step runs on every pass when a mouse is present, after the pass's KeyEvents, and
// never when there is none.
TEST_F(PollInput, MouseStepFollowsTheKeysOnlyWithAMouse) {
    struct Case {
        const char* name;
        int mouse_present;
        std::optional<KeyCode> key;
        std::vector<byte_string> keys_sent;
    };
    const std::vector<Case> cases = {
        {"mouse and a key", 1, KeyCode::of_character('a'), tap('a')},
        {"mouse and an Alt key", 1, KeyCode::extended(30), tap_with(left_alt, 'a')},
        {"mouse and no key", 1, std::nullopt, {}},
        {"no mouse", 0, KeyCode::of_character('a'), tap('a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        ScriptedMouse mouse{machine};
        mouse.set_state(1, 100, 50);
        client::control.mouse_present = c.mouse_present;
        if (c.key) push_key(*c.key);

        EXPECT_EQ(poll(), std::nullopt);
        std::vector<byte_string> sent = writes();
        if (c.mouse_present) {
            EXPECT_EQ(mouse.count_of(3), 1u);
            ASSERT_EQ(sent.size(), c.keys_sent.size() + 1);
            EXPECT_EQ(sent.back().substr(0, 1), "\x05") << "a PointerEvent comes last";
            sent.pop_back();
        } else {
            EXPECT_TRUE(mouse.calls().empty());
        }
        EXPECT_EQ(sent, c.keys_sent);
    }
}

}  // namespace
