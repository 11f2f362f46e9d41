// SDL key and text events as BIOS key codes.

#ifdef TAVREL_HAVE_WINDOW

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pc/frontends/window/sdl_keys.h"

namespace {

using pc::KeyCode;
using pc::TypedKey;
using pc::window::KeyTranslator;
using pc::window::key_code_for;
namespace mod = pc::modifier_key;

// Checks how SDL keyboard events become BIOS key codes, on two levels. key_code_for,
// modifier_keys_of and key_codes_for_text are called directly, with tables of keys, modifier masks
// and UTF-8 strings. KeyTranslator carries state from event to event, so its cases build event
// sequences with key_down, key_up and text, run them through translate and compare the keys that
// come out. One press can arrive twice, as a key event and as text, and must still give one key.
constexpr KeyCode ch(uint8_t c) { return KeyCode::of_character(c); }
constexpr KeyCode ext(uint8_t scan) { return KeyCode::extended(scan); }

// An expected nullopt says that the key event gives no code by itself: either the character
// arrives as a text event, as for a plain letter, or there is no code at all, as for Alt+[.
struct KeyCase {
    const char* what;
    SDL_Keycode key;
    uint16_t modifiers;
    std::optional<KeyCode> expected;
};

TEST(WindowKeys, KeyEventsGiveTheCodesOfAPcKeyboard) {
    // These rows also fix which modifier wins. Alt goes before Ctrl: Alt+Ctrl+F1 is 104, the Alt
    // code, not 94, the Ctrl code. Ctrl goes before Shift: Ctrl+Shift+Z is 26, like Ctrl+Z. On the
    // keypad, Shift and Num Lock cancel out: one of them alone gives the digit, both or neither
    // the cursor key.
    const KeyCase cases[] = {
        {"Alt+F10 ends the viewer", SDLK_F10, KMOD_LALT, ext(113)},
        {"right Alt+F10 too", SDLK_F10, KMOD_RALT, ext(113)},
        {"F10", SDLK_F10, KMOD_NONE, ext(68)},
        {"F11", SDLK_F11, KMOD_NONE, ext(133)},
        {"Shift+F12", SDLK_F12, KMOD_RSHIFT, ext(136)},
        {"Ctrl+F11", SDLK_F11, KMOD_LCTRL, ext(137)},
        {"Alt+F12", SDLK_F12, KMOD_LALT, ext(140)},
        {"Alt outranks Ctrl", SDLK_F1, KMOD_LALT | KMOD_LCTRL, ext(104)},
        {"Ctrl+C", SDLK_c, KMOD_LCTRL, ch(3)},
        {"Ctrl+Shift+Z", SDLK_z, KMOD_RCTRL | KMOD_LSHIFT, ch(26)},
        // Ctrl with other character keys: the key's own character (Ctrl travels in the flags).
        {"Ctrl+\\", SDLK_BACKSLASH, KMOD_LCTRL, ch('\\')},
        {"Ctrl+]", SDLK_RIGHTBRACKET, KMOD_LCTRL, ch(']')},
        {"Ctrl+[ is the bracket, not Escape", SDLK_LEFTBRACKET, KMOD_LCTRL, ch('[')},
        {"Ctrl+Shift+6 is the 6 key", SDLK_6, KMOD_LCTRL | KMOD_LSHIFT, ch('6')},
        {"Ctrl+- is the minus key", SDLK_MINUS, KMOD_LCTRL, ch('-')},
        {"Ctrl+1", SDLK_1, KMOD_LCTRL, ch('1')},
        {"Ctrl+/", SDLK_SLASH, KMOD_RCTRL, ch('/')},
        {"Enter", SDLK_RETURN, KMOD_NONE, ch(13)},
        {"Ctrl+Enter keeps Enter's code, not Ctrl+J's", SDLK_RETURN, KMOD_LCTRL, ch(13)},
        {"Alt+Enter", SDLK_RETURN, KMOD_LALT, ext(28)},
        {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, ch(13)},
        {"Backspace", SDLK_BACKSPACE, KMOD_NONE, ch(8)},
        {"Tab", SDLK_TAB, KMOD_NONE, ch(9)},
        {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, ext(15)},
        {"Ctrl+Tab", SDLK_TAB, KMOD_LCTRL, ext(148)},
        {"Alt+Tab", SDLK_TAB, KMOD_LALT, ext(165)},
        {"Escape", SDLK_ESCAPE, KMOD_NONE, ch(27)},
        {"Ctrl+Left", SDLK_LEFT, KMOD_LCTRL, ext(115)},
        {"Shift+Home is Home", SDLK_HOME, KMOD_LSHIFT, ext(71)},
        {"Ctrl+PgUp", SDLK_PAGEUP, KMOD_LCTRL, ext(132)},
        {"Ctrl+Up", SDLK_UP, KMOD_LCTRL, ext(141)},
        {"Ctrl+Down", SDLK_DOWN, KMOD_LCTRL, ext(145)},
        {"Delete", SDLK_DELETE, KMOD_NONE, ext(83)},
        {"Ctrl+Del", SDLK_DELETE, KMOD_LCTRL, ext(147)},
        {"Alt+Ins", SDLK_INSERT, KMOD_LALT, ext(162)},
        {"Alt+x", SDLK_x, KMOD_LALT, ext(45)},
        {"Alt+Shift+x", SDLK_x, KMOD_LALT | KMOD_LSHIFT, ext(45)},
        {"Alt+-", SDLK_MINUS, KMOD_LALT, ext(130)},
        {"Alt+=", SDLK_EQUALS, KMOD_LALT, ext(131)},
        {"Alt+[ gives nothing", SDLK_LEFTBRACKET, KMOD_LALT, std::nullopt},
        {"keypad 8 with Num Lock", SDLK_KP_8, KMOD_NUM, ch('8')},
        {"keypad 8 without Num Lock", SDLK_KP_8, KMOD_NONE, ext(72)},
        {"Shift inverts Num Lock", SDLK_KP_8, KMOD_NUM | KMOD_LSHIFT, ext(72)},
        {"Shift+keypad 3, Num Lock off", SDLK_KP_3, KMOD_LSHIFT, ch('3')},
        {"Ctrl+keypad 4", SDLK_KP_4, KMOD_NUM | KMOD_LCTRL, ext(115)},
        {"keypad . without Num Lock", SDLK_KP_PERIOD, KMOD_NONE, ext(83)},
        {"keypad 5 without Num Lock", SDLK_KP_5, KMOD_NONE, std::nullopt},
        {"keypad /", SDLK_KP_DIVIDE, KMOD_NONE, ch('/')},
        {"a letter comes as text", SDLK_a, KMOD_NONE, std::nullopt},
        {"so does a shifted one", SDLK_a, KMOD_LSHIFT | KMOD_CAPS, std::nullopt},
        {"and space", SDLK_SPACE, KMOD_NONE, std::nullopt},
        {"Ctrl+Space", SDLK_SPACE, KMOD_LCTRL, ch(32)},
        {"Super+a comes as text", SDLK_a, KMOD_LGUI, std::nullopt},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(key_code_for(c.key, c.modifiers), c.expected) << c.what;
    }
}

TEST(WindowKeys, ModifierKeysAreTheLeftAndRightShiftCtrlAltAndSuperKeys) {
    EXPECT_EQ(pc::window::modifier_keys_of(KMOD_NONE), mod::none);
    // This check takes one side of each pair and the next takes the other, so a left key reported
    // as its right twin fails.
    EXPECT_EQ(pc::window::modifier_keys_of(KMOD_LSHIFT | KMOD_RCTRL | KMOD_LALT | KMOD_RGUI),
              mod::left_shift | mod::right_ctrl | mod::left_alt | mod::right_super);
    EXPECT_EQ(pc::window::modifier_keys_of(KMOD_RSHIFT | KMOD_LCTRL | KMOD_RALT | KMOD_LGUI),
              mod::right_shift | mod::left_ctrl | mod::right_alt | mod::left_super);
    EXPECT_EQ(pc::window::modifier_keys_of(KMOD_MODE | KMOD_CAPS | KMOD_NUM), mod::none)
        << "AltGr and the locks are no keys for the server";
}

TEST(WindowKeys, KeyFamiliesRunInScanCodeOrder) {
    const SDL_Keycode function_keys[] = {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4, SDLK_F5,
                                         SDLK_F6, SDLK_F7, SDLK_F8, SDLK_F9, SDLK_F10};
    // Each modifier has its own run of ten codes: F3 (i = 2) is 61 plain, 86 with Shift, 96 with
    // Ctrl and 106 with Alt. F11 and F12 lie outside these runs, from 133 up.
    for (uint8_t i = 0; i < 10; ++i) {
        EXPECT_EQ(key_code_for(function_keys[i], KMOD_NONE), ext(uint8_t(59 + i))) << "F" << i + 1;
        EXPECT_EQ(key_code_for(function_keys[i], KMOD_LSHIFT), ext(uint8_t(84 + i))) << "Shift+F" << i + 1;
        EXPECT_EQ(key_code_for(function_keys[i], KMOD_LCTRL), ext(uint8_t(94 + i))) << "Ctrl+F" << i + 1;
        EXPECT_EQ(key_code_for(function_keys[i], KMOD_LALT), ext(uint8_t(104 + i))) << "Alt+F" << i + 1;
    }
    // Each row holds neighbouring keys and the scan code of the first; codes rise by one per key.
    // Alt+e is index 2 of the top letter row, so 16 + 2 = 18.
    const std::pair<const char*, uint8_t> alt_rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44},
                                                        {"1234567890", 120}};
    for (const auto& [keys, first_scan] : alt_rows) {
        for (size_t i = 0; keys[i]; ++i) {
            // The cast works because SDL's key code for a letter or digit key is its unshifted
            // ASCII character, hence the small letters in the rows.
            EXPECT_EQ(key_code_for(SDL_Keycode(keys[i]), KMOD_RALT), ext(uint8_t(first_scan + i)))
                << "Alt+" << keys[i];
        }
    }
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        EXPECT_EQ(key_code_for(SDL_Keycode(letter), KMOD_LCTRL), ch(uint8_t(letter - 'a' + 1)))
            << "Ctrl+" << letter;
    }
}

TEST(WindowKeys, TextComesThroughCodePage437) {
    using pc::window::key_codes_for_text;
    EXPECT_EQ(key_codes_for_text("aZ~"), (std::vector<KeyCode>{ch('a'), ch('Z'), ch('~')}));
    EXPECT_EQ(key_codes_for_text("é€Ω"), (std::vector<KeyCode>{ch(130), ch(234)})) << "no euro in CP437";
    // Enter and Tab already get 13 and 9 from their key events, so passing them on from text as
    // well would give those keys twice.
    EXPECT_EQ(key_codes_for_text("\r\t\x7f"), std::vector<KeyCode>{}) << "controls come as key events";
    EXPECT_EQ(key_codes_for_text("\xC3"), std::vector<KeyCode>{}) << "a cut UTF-8 sequence";
}

// Events as SDL delivers them: a key event, then the text it typed (if any).
SDL_Event key_down(SDL_Keycode key, uint16_t modifiers) {
    // Fields not set below stay zero, the repeat mark included, so key repeat in the cases is just
    // a second press with no release between.
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    // The mask is the state with this event already counted: the press of Shift in the last case
    // carries KMOD_LSHIFT, its release KMOD_NONE.
    event.key.keysym.mod = modifiers;
    return event;
}
SDL_Event key_up(SDL_Keycode key, uint16_t modifiers) {
    SDL_Event event = key_down(key, modifiers);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    return event;
}
SDL_Event text(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // Copying one byte less than the buffer holds keeps the zero set above in the last byte, so
    // the text is terminated even when cut.
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    return event;
}

// Each call has a new KeyTranslator, so a press left open by one case cannot affect the next. The
// flush must follow the last event: what a right Alt press means depends on the text that may come
// after it, and at the end of a batch the key must still come out.
std::vector<TypedKey> translate(const std::vector<SDL_Event>& events) {
    KeyTranslator translator;
    std::vector<TypedKey> out;
    for (const SDL_Event& event : events) translator.feed(event, out);
    translator.flush(out);
    return out;
}

TEST(WindowKeys, OnePressGivesOneKeyWithTheModifiersItWasTypedWith) {
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        // A bare code in a row stands for a key with no modifiers, so {ch('@')} also asserts that
        // right Alt was taken off.
        std::vector<TypedKey> expected;
    };
    // A right Alt press is judged by its text. For q with "@" the text is another character, so
    // the result is @ without Alt; for x with "x", or "X" under Shift, it is the key's own letter,
    // so the result is Alt+x, code 45. A release matters too: once Enter has gone up, "é" is not
    // taken for its text and comes out as 130.
    const Case cases[] = {
        {"a typed letter", {key_down(SDLK_a, KMOD_LSHIFT), text("A"), key_up(SDLK_a, KMOD_LSHIFT)},
         {{ch('A'), mod::left_shift}}},
        {"a keypad digit is not doubled by its text", {key_down(SDLK_KP_1, KMOD_NUM), text("1")}, {ch('1')}},
        {"Ctrl+1 is the 1 key with Ctrl, its text not doubled", {key_down(SDLK_1, KMOD_LCTRL), text("1")},
         {{ch('1'), mod::left_ctrl}}},
        {"Ctrl+Shift+a", {key_down(SDLK_a, KMOD_RCTRL | KMOD_RSHIFT)}, {{ch(1), mod::right_ctrl | mod::right_shift}}},
        {"left Alt+x is the Alt key, not the letter", {key_down(SDLK_x, KMOD_LALT), text("x")},
         {{ext(45), mod::left_alt}}},
        {"AltGr+q types @ on a German layout, without right Alt", {key_down(SDLK_q, KMOD_RALT), text("@")},
         {ch('@')}},
        {"AltGr as SDL's mode key types @ too", {key_down(SDLK_q, KMOD_MODE), text("@")}, {ch('@')}},
        {"right Alt+x on a US layout is Alt+x", {key_down(SDLK_x, KMOD_RALT), text("x")},
         {{ext(45), mod::right_alt}}},
        {"right Alt+Shift+x too", {key_down(SDLK_x, KMOD_RALT | KMOD_LSHIFT), text("X")},
         {{ext(45), mod::right_alt | mod::left_shift}}},
        {"right Alt+x without text", {key_down(SDLK_x, KMOD_RALT), key_up(SDLK_x, KMOD_RALT)},
         {{ext(45), mod::right_alt}}},
        {"right Alt+F10 at the end of a batch", {key_down(SDLK_F10, KMOD_RALT)}, {{ext(113), mod::right_alt}}},
        {"Super+e types e with Super held", {key_down(SDLK_e, KMOD_LGUI), text("e")}, {{ch('e'), mod::left_super}}},
        {"Ctrl+Alt+Delete", {key_down(SDLK_DELETE, KMOD_LCTRL | KMOD_LALT)},
         {{ext(163), mod::left_ctrl | mod::left_alt}}},
        // With Caps Lock on, a letter's case says whether Shift goes with it.
        {"a capital from Caps Lock carries Shift", {key_down(SDLK_a, KMOD_CAPS), text("A")},
         {{ch('A'), mod::left_shift}}},
        {"Shift with Caps Lock types a small letter, without Shift",
         {key_down(SDLK_a, KMOD_CAPS | KMOD_LSHIFT), text("a")}, {ch('a')}},
        {"Caps Lock leaves other characters alone", {key_down(SDLK_1, KMOD_CAPS | KMOD_LSHIFT), text("!")},
         {{ch('!'), mod::left_shift}}},
        {"a dead key, then e", {key_down(SDLK_UNKNOWN, 0), key_down(SDLK_e, 0), text("é")}, {ch(130)}},
        {"a key without text swallows no later text",
         {key_down(SDLK_F1, 0), key_up(SDLK_F1, 0), key_down(SDLK_b, 0), text("b")},
         {ext(59), ch('b')}},
        {"text with no key event of its own, after a released key",
         {key_down(SDLK_RETURN, 0), key_up(SDLK_RETURN, 0), text("é")},
         {ch(13), ch(130)}},
        {"key repeat gives a key each time",
         {key_down(SDLK_LEFT, 0), key_down(SDLK_LEFT, 0), key_down(SDLK_a, 0), text("a"), key_down(SDLK_a, 0),
          text("a")},
         {ext(75), ext(75), ch('a'), ch('a')}},
        {"text after a release carries the modifiers after it",
         {key_down(SDLK_LSHIFT, KMOD_LSHIFT), key_down(SDLK_RETURN, KMOD_LSHIFT), key_up(SDLK_RETURN, KMOD_LSHIFT),
          key_up(SDLK_LSHIFT, KMOD_NONE), text("é")},
         {{ch(13), mod::left_shift}, ch(130)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translate(c.events), c.expected) << c.what;
    }
}

}  // namespace

#endif  // TAVREL_HAVE_WINDOW
