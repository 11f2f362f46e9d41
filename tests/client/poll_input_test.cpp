// The input poll over the scripted driver: how a key goes on the wire, byte for byte, and that
// every key code gives well-formed events; the modifier keys as the user held them, pass by pass;
// the ways out (connection gone, Alt+F10) that send nothing but the releases of what is held; one
// key a pass; the mouse step after the keys.

#include "input/poll_input.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/session.h"
#include "input/modifier_keys.h"
#include "input/mouse.h"
#include "input/send_whole.h"
#include "pc/drivers/mouse_driver.h"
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
using pc::TypedKey;
namespace mod = pc::modifier_key;

constexpr uint16_t handle = 0x0305;
constexpr uint32_t left_shift = 0xFFE1;
constexpr uint32_t right_shift = 0xFFE2;
constexpr uint32_t left_control = 0xFFE3;
constexpr uint32_t left_alt = 0xFFE9;
constexpr uint32_t right_alt = 0xFFEA;
constexpr uint32_t left_super = 0xFFEB;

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
std::vector<byte_string> presses(std::initializer_list<uint32_t> keysyms) {
    std::vector<byte_string> events;
    for (const uint32_t keysym : keysyms) events.push_back(key_event(true, keysym));
    return events;
}
std::vector<byte_string> releases(std::initializer_list<uint32_t> keysyms) {
    std::vector<byte_string> events;
    for (const uint32_t keysym : keysyms) events.push_back(key_event(false, keysym));
    return events;
}
std::vector<byte_string> operator+(std::vector<byte_string> a, const std::vector<byte_string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PollInput : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        connect();
    }
    // A 320x200 screen at the start position over a desktop as large, with a mouse.
    void show_320x200_with_mouse() {
        session().mouse_present = true;
        session().screen_width = 320;
        session().screen_height = 200;
        session().desktop_width = 320;
        session().desktop_height = 200;
        session().mode = rfb::display_mode::vga256;
        session().view = {};
    }
    // What start-up leaves for the session: a driver found and the connection's handle.
    void connect() {
        transport::driver.driver_interrupt = transport::default_driver_interrupt;
        session().handle = handle;
    }
    // The next case of a table. The transport keeps its areas: start_afresh would have it take
    // new ones each time, and the program's segment holds only a few.
    void afresh() {
        driver.reset_script();
        machine.keyboard().clear();
        machine.set_modifier_keys(mod::none);
        session().input.mouse = {};
        session().input.modifiers = {};
        session().mouse_present = false;
    }
    std::optional<int> poll() { return run_to_end([&] { input::poll_input(session()); }); }
    std::vector<uint16_t> driver_functions() const {
        std::vector<uint16_t> functions;
        for (const auto& call : driver.calls()) functions.push_back(call.in.ax);
        return functions;
    }
};

// The wire format itself, spelled out for a few keys: alone, inside Alt, inside Control. What each
// key is sent as is the key translation's (key_translation_test.cpp).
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
        {"Ctrl+C", KeyCode::of_character(3),
         {"\x04\x01\0\0\0\0\xFF\xE3"s, "\x04\x01\0\0\0\0\0\x63"s, "\x04\0\0\0\0\0\0\x63"s,
          "\x04\0\0\0\0\0\xFF\xE3"s}},
        {"box drawing", KeyCode::of_character(0xC9),
         {"\x04\x01\0\0\x01\0\x25\x54"s, "\x04\0\0\0\x01\0\x25\x54"s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        push_key(c.key);
        EXPECT_EQ(poll(), std::nullopt);
        EXPECT_EQ(messages_written(), c.sent);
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
        const std::vector<byte_string> sent = messages_written();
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

// The modifier keys, pass by pass: each pass may bring a key (with the modifiers it was typed
// with) while the user holds some modifiers now, and sends what the server must see.
TEST_F(PollInput, ModifierKeysGoAsTheUserHeldThem) {
    struct Pass {
        pc::ModifierKeys held_now;
        std::optional<TypedKey> key;
        std::vector<byte_string> sent;
    };
    struct Case {
        const char* name;
        std::vector<Pass> passes;
    };
    const KeyCode up = KeyCode::extended(72);
    const std::vector<Case> cases = {
        {"Shift+Up, Shift let go before the pass came: Shift goes with the key, then up",
         {{mod::none, TypedKey{up, mod::left_shift}, presses({left_shift}) + tap(0xFF52)},
          {mod::none, std::nullopt, releases({left_shift})}}},
        {"Shift held over two capitals, then let go",
         {{mod::left_shift, TypedKey{KeyCode::of_character('A'), mod::left_shift}, presses({left_shift}) + tap('A')},
          {mod::left_shift, TypedKey{KeyCode::of_character('B'), mod::left_shift}, tap('B')},
          {mod::none, std::nullopt, releases({left_shift})}}},
        {"right Shift is Shift_R", {{mod::none, TypedKey{KeyCode::of_character('A'), mod::right_shift},
                                     presses({right_shift}) + tap('A')}}},
        {"Alt+X with left Alt held is not wrapped in Alt again",
         {{mod::left_alt, TypedKey{KeyCode::extended(45), mod::left_alt}, presses({left_alt}) + tap('x')},
          {mod::none, std::nullopt, releases({left_alt})}}},
        {"nor with right Alt", {{mod::right_alt, TypedKey{KeyCode::extended(45), mod::right_alt},
                                 presses({right_alt}) + tap('x')}}},
        {"Alt+X from a script, which holds nothing: wrapped as ever",
         {{mod::none, TypedKey{KeyCode::extended(45)}, tap_with(left_alt, 'x')}, {mod::none, std::nullopt, {}}}},
        {"Ctrl+Shift+A: both held, the letter as Shift makes it, released in reverse",
         {{mod::left_ctrl | mod::left_shift, TypedKey{KeyCode::of_character(1), mod::left_ctrl | mod::left_shift},
           presses({left_shift, left_control}) + tap('A')},
          {mod::none, std::nullopt, releases({left_control, left_shift})}}},
        {"Ctrl+Alt+Delete", {{mod::none, TypedKey{KeyCode::extended(163), mod::left_ctrl | mod::left_alt},
                              presses({left_control, left_alt}) + tap(0xFFFF)}}},
        {"Ctrl+Alt+T", {{mod::none, TypedKey{KeyCode::extended(20), mod::left_ctrl | mod::left_alt},
                         presses({left_control, left_alt}) + tap('t')}}},
        {"Ctrl+Alt+F2", {{mod::none, TypedKey{KeyCode::extended(105), mod::left_ctrl | mod::left_alt},
                          presses({left_control, left_alt}) + tap(0xFFBF)}}},
        {"Ctrl+Enter is Control and Return", {{mod::none, TypedKey{KeyCode::of_character(13), mod::left_ctrl},
                                               presses({left_control}) + tap(0xFF0D)}}},
        {"Ctrl+Space", {{mod::none, TypedKey{KeyCode::of_character(' '), mod::left_ctrl},
                         presses({left_control}) + tap(' ')}}},
        {"Ctrl+1", {{mod::none, TypedKey{KeyCode::of_character('1'), mod::left_ctrl}, presses({left_control}) + tap('1')}}},
        {"Super+e", {{mod::left_super, TypedKey{KeyCode::of_character('e'), mod::left_super},
                      presses({left_super}) + tap('e')},
                     {mod::none, std::nullopt, releases({left_super})}}},
        {"a modifier tapped alone is never sent",
         {{mod::left_ctrl, std::nullopt, {}}, {mod::none, std::nullopt, {}}}},
        {"nor one pressed and let go between keys",
         {{mod::none, TypedKey{KeyCode::of_character('a')}, tap('a')},
          {mod::left_alt, std::nullopt, {}},
          {mod::none, TypedKey{KeyCode::of_character('b')}, tap('b')}}},
        {"from one modifier to another between two keys",
         {{mod::left_shift, TypedKey{KeyCode::of_character('A'), mod::left_shift}, presses({left_shift}) + tap('A')},
          {mod::left_ctrl, TypedKey{KeyCode::of_character(2), mod::left_ctrl},
           releases({left_shift}) + presses({left_control}) + tap('b')},
          {mod::none, std::nullopt, releases({left_control})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        size_t pass_number = 0;
        for (const Pass& pass : c.passes) {
            SCOPED_TRACE(::testing::Message() << "pass " << ++pass_number);
            driver.clear_records();
            machine.set_modifier_keys(pass.held_now);
            if (pass.key) push_key(*pass.key);
            EXPECT_EQ(poll(), std::nullopt);
            EXPECT_EQ(messages_written(), pass.sent);
        }
    }
}

// Keys typed ahead wait in the buffer with the modifiers of their moment, whatever is held when
// the poll takes them.
TEST_F(PollInput, KeysTypedAheadKeepTheirOwnModifiers) {
    push_key({KeyCode::of_character('a')});
    push_key({KeyCode::of_character('B'), mod::left_shift});
    push_key({KeyCode::of_character('c')});
    machine.set_modifier_keys(mod::left_ctrl);  // held now, typed with none of the three
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(poll(), std::nullopt);
    }
    EXPECT_EQ(messages_written(), tap('a') + presses({left_shift}) + tap('B') + releases({left_shift}) + tap('c'));
    driver.clear_records();
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_TRUE(messages_written().empty()) << "Ctrl alone, with nothing after it";
}

TEST_F(PollInput, OnePassServicesTheDriverChecksTheConnectionThenSends) {
    push_key(KeyCode::of_character('a'));
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(driver_functions(), (std::vector<uint16_t>{transport::fn_poll, transport::fn_state,
                                                         transport::fn_write}))
        << "the key's press and release in one write";
    for (const auto& call : driver.calls_of(transport::fn_state)) EXPECT_EQ(call.in.bx, handle);
}

TEST_F(PollInput, NoKeySendsNothing) {
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_TRUE(messages_written().empty());
}

TEST_F(PollInput, OneKeyAPassTheRestWait) {
    push_key(KeyCode::of_character('x'));
    push_key(KeyCode::extended(45));  // Alt+X
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(messages_written(), tap('x'));
    EXPECT_EQ(machine.keyboard().size(), 1u);
    driver.clear_records();
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(messages_written(), tap_with(left_alt, 'x'));
}

// The connection gone and Alt+F10 both end the session through the farewell, sending nothing:
// no waiting key, no pointer event. Only Alt+F10 is an end the user asked for (a window keeps the
// other on the screen).
TEST_F(PollInput, WaysOutSendNothingAndEndWithTheFarewell) {
    struct Case {
        const char* name;
        int state;
        std::vector<TypedKey> keys;
        size_t keys_left;
        bool unasked;
    };
    const std::vector<Case> cases = {
        {"connection reset", transport::state_gone,
         {KeyCode::of_character('a'), KeyCode::extended(45)}, 2, true},
        {"peer closed", transport::state_peer_closed,
         {KeyCode::extended(113), KeyCode::of_character(13)}, 2, true},
        {"Alt+F10", transport::state_connected,
         {KeyCode::extended(113), KeyCode::of_character('a')}, 1, false},
        {"Ctrl+Shift+Alt+F10, its modifiers never sent", transport::state_connected,
         {TypedKey{KeyCode::extended(113), mod::left_ctrl | mod::left_shift | mod::left_alt}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        ScriptedMouse mouse{machine};
        session().mouse_present = true;
        platform::set_screen_mode(13);  // the session's graphics screen, which the farewell leaves
        driver.set_state(c.state);
        for (const TypedKey& key : c.keys) push_key(key);

        EXPECT_EQ(poll(), exit_normal);
        EXPECT_EQ(last_end().unasked, c.unasked);
        EXPECT_TRUE(messages_written().empty());
        EXPECT_EQ(mouse.count_of(3), 0u);
        EXPECT_EQ(machine.keyboard().size(), c.keys_left);
        EXPECT_EQ(driver.count_of(transport::fn_close), 1u);
        EXPECT_EQ(machine.vga().mode(), pc::VideoMode::text);
        EXPECT_EQ(machine.text().rows(), 25);
        EXPECT_EQ(text_rows(), farewell_rows);
    }
}

// Modifiers the server was sent as held are released before the connection closes, however the
// session ends: nothing stays held down on the server.
TEST_F(PollInput, WaysOutReleaseTheHeldModifiersBeforeTheClose) {
    struct Case {
        const char* name;
        int state;
        TypedKey last_key;
    };
    const std::vector<Case> cases = {
        {"Alt+F10 typed while Shift and Ctrl are held", transport::state_connected,
         {KeyCode::extended(113), mod::left_shift | mod::left_ctrl | mod::left_alt}},
        {"the connection gone", transport::state_peer_closed, {KeyCode::of_character('x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        machine.set_modifier_keys(mod::left_shift | mod::left_ctrl);
        push_key({KeyCode::of_character(1), mod::left_shift | mod::left_ctrl});
        ASSERT_EQ(poll(), std::nullopt);
        driver.clear_records();
        driver.set_state(c.state);
        push_key(c.last_key);
        EXPECT_EQ(poll(), exit_normal);
        EXPECT_EQ(messages_written(), releases({left_control, left_shift}));
        const std::vector<uint16_t> functions = driver_functions();
        ASSERT_FALSE(functions.empty());
        EXPECT_EQ(functions.back(), transport::fn_close) << "the releases go before the close";
    }
}

// The mouse step's events come after the modifiers held with them: a Shift+click is a click with
// Shift held on the server.
TEST_F(PollInput, PointerEventsComeAfterTheModifiersHeldWithThem) {
    ScriptedMouse mouse{machine};
    // (100, 50) is cell (50, 50), which shows desktop pixel (50, 50).
    show_320x200_with_mouse();
    mouse.set_state(0, 100, 50);
    ASSERT_EQ(poll(), std::nullopt);  // the first step takes the state as it is
    driver.clear_records();
    machine.set_modifier_keys(mod::left_shift);
    mouse.set_state(1, 100, 50);
    ASSERT_EQ(poll(), std::nullopt);
    ASSERT_EQ(messages_written().size(), 2u);
    EXPECT_EQ(messages_written()[0], key_event(true, left_shift));
    EXPECT_EQ(messages_written()[1], "\x05\x01\x00\x32\x00\x32"s);
    driver.clear_records();
    machine.set_modifier_keys(mod::none);
    mouse.set_state(0, 100, 50);
    ASSERT_EQ(poll(), std::nullopt);
    EXPECT_EQ(messages_written(), (std::vector<byte_string>{key_event(false, left_shift), "\x05\x00\x00\x32\x00\x32"s}))
        << "let go of as soon as seen, then the button";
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
        session().mouse_present = c.mouse_present;
        ASSERT_EQ(poll(), std::nullopt);  // the first step takes the state as it is, sending nothing
        driver.clear_records();
        mouse.clear_records();
        mouse.set_state(1, 100, 50);
        if (c.key) push_key(*c.key);

        EXPECT_EQ(poll(), std::nullopt);
        std::vector<byte_string> sent = messages_written();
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


// --- input sent whole ------------------------------------------------------------------------------

// What the program does on every way out (client::run_program): the last calls, then the releases.
void leave_as_the_program_does(client::session& session) {
    platform::allow_last_calls();
    input::release_held_input(session);
}

// Presses less releases of each key and button the server was told of, from the messages in order.
struct held_on_server {
    std::map<uint32_t, int> keys;
    uint8_t buttons = 0;
};
held_on_server what_is_held(const std::vector<byte_string>& messages) {
    held_on_server held;
    for (const byte_string& message : messages) {
        if (message.size() == 8 && message[0] == '\x04') {
            uint32_t keysym = 0;
            for (size_t i = 4; i < 8; ++i) keysym = keysym << 8 | static_cast<uint8_t>(message[i]);
            held.keys[keysym] += message[1] != 0 ? 1 : -1;
            if (held.keys[keysym] == 0) held.keys.erase(keysym);
        } else if (message.size() == 6 && message[0] == '\x05') {
            held.buttons = static_cast<uint8_t>(message[1]);
        }
    }
    return held;
}

// Mended: an end (a closed window, SIGTERM, SIGHUP) that comes while a key goes out falls between
// whole sends, never between a key's press and its release, and the way out lets go of what is
// held: the server is left with no key down. The end is asked for right after the first write.
TEST_F(PollInput, AnEndWhileAKeyGoesOutLeavesNoKeyDown) {
    struct Case {
        const char* name;
        std::vector<TypedKey> keys;
        pc::ModifierKeys held_now;
    };
    const std::vector<Case> cases = {
        {"a", {KeyCode::of_character('a')}, mod::none},
        {"Alt+X from a script: x inside Alt", {KeyCode::extended(45)}, mod::none},
        {"Ctrl+Shift+A, both still held", {TypedKey{KeyCode::of_character(1), mod::left_ctrl | mod::left_shift}},
         mod::left_ctrl | mod::left_shift},
        {"F8 c: Ctrl+Alt+Del", {KeyCode::extended(66), KeyCode::of_character('c')}, mod::none},
    };
    constexpr int sigterm = exit_signal_base + 15;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        machine.begin_run();
        machine.set_modifier_keys(c.held_now);
        for (const TypedKey& key : c.keys) push_key(key);
        driver.set_after_write([this] { machine.request_end(sigterm); });
        std::optional<int> end;
        for (size_t pass = 0; pass <= c.keys.size() && !end; ++pass) end = poll();
        EXPECT_EQ(end, sigterm);
        ASSERT_FALSE(messages_written().empty());
        leave_as_the_program_does(session());
        EXPECT_TRUE(what_is_held(messages_written()).keys.empty()) << ::testing::PrintToString(messages_written());
    }
}

// Mouse buttons the server has as pressed are let go of on the way out too, in the same write as
// the modifiers, at the pointer's place; none is sent when no button is down.
TEST_F(PollInput, WaysOutReleaseTheButtonsTheServerHasDown) {
    struct Case {
        const char* name;
        uint16_t buttons;  // held through the end, as the driver reports them
        bool farewell;     // Alt+F10, else a signal's end
        std::vector<byte_string> last_sent;
    };
    const std::vector<Case> cases = {
        {"left held, Alt+F10", 1, true, {"\x05\x00\x00\x32\x00\x32"s}},
        {"right held, SIGTERM", 2, false, {"\x05\x00\x00\x32\x00\x32"s}},
        {"Shift and left held, SIGTERM", 1, false, {key_event(false, left_shift), "\x05\x00\x00\x32\x00\x32"s}},
        {"nothing held", 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        machine.begin_run();
        ScriptedMouse mouse{machine};
        show_320x200_with_mouse();
        mouse.set_state(0, 90, 50);
        ASSERT_EQ(poll(), std::nullopt);  // the first step
        if (c.name[0] == 'S') machine.set_modifier_keys(mod::left_shift);
        mouse.set_state(c.buttons, 100, 50);
        ASSERT_EQ(poll(), std::nullopt);
        driver.clear_records();
        if (c.farewell) {
            push_key(KeyCode::extended(113));
            EXPECT_EQ(poll(), exit_normal);
        } else {
            machine.request_end(exit_signal_base + 15);
            EXPECT_EQ(poll(), exit_signal_base + 15);
            leave_as_the_program_does(session());
        }
        EXPECT_EQ(messages_written(), c.last_sent);
        EXPECT_LE(writes().size(), 1u) << "one write";
    }
}

// Mended: a quick click with a modifier held and let go before the pass came is a click with that
// modifier held on the server: Super as Ctrl and Shift always were (the keyboard service answers
// them in one call, so none is read after the click's keys have been let go of).
TEST_F(PollInput, AQuickClickKeepsEveryModifierItWasMadeWith) {
    struct Case {
        const char* name;
        pc::ModifierKeys held;
        uint32_t keysym;
    };
    const Case cases[] = {
        {"Ctrl+click", mod::left_ctrl, left_control},
        {"Shift+click", mod::left_shift, left_shift},
        {"Super+click", mod::left_super, left_super},
        {"right Super+click", mod::right_super, 0xFFEC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        pc::install_mouse_driver(machine);
        session().mouse_present = true;
        ASSERT_NE(input::mouse_reset(session()), 0);
        machine.update_pointer({0.5, 0.5, 0});
        ASSERT_EQ(poll(), std::nullopt);  // the first step
        driver.clear_records();
        // Pressed, clicked and let go of, all before the next pass.
        machine.set_modifier_keys(c.held);
        machine.update_pointer({0.5, 0.5, 1});
        machine.update_pointer({0.5, 0.5, 0});
        machine.set_modifier_keys(mod::none);
        ASSERT_EQ(poll(), std::nullopt);
        const std::vector<byte_string> sent = messages_written();
        ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(sent);
        EXPECT_EQ(sent[0], key_event(true, c.keysym));
        EXPECT_EQ(sent[1].substr(0, 2), "\x05\x01"s);
        EXPECT_EQ(sent[2].substr(0, 2), "\x05\x00"s);
        driver.clear_records();
        ASSERT_EQ(poll(), std::nullopt);
        EXPECT_EQ(messages_written(), std::vector<byte_string>{key_event(false, c.keysym)});
    }
}

}  // namespace
