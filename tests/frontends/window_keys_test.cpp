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
using pc::window::KeyTranslator;
using pc::window::key_code_for;

constexpr KeyCode ch(uint8_t c) { return KeyCode::of_character(c); }
constexpr KeyCode ext(uint8_t scan) { return KeyCode::extended(scan); }

struct KeyCase {
    const char* what;
    SDL_Keycode key;
    uint16_t modifiers;
    std::optional<KeyCode> expected;
};

TEST(WindowKeys, KeyEventsGiveTheCodesOfAPcKeyboard) {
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
        {"Ctrl+\\", SDLK_BACKSLASH, KMOD_LCTRL, ch(28)},
        {"Ctrl+]", SDLK_RIGHTBRACKET, KMOD_LCTRL, ch(29)},
        {"Ctrl+^ (the 6 key)", SDLK_6, KMOD_LCTRL | KMOD_LSHIFT, ch(30)},
        {"Ctrl+_ (the minus key)", SDLK_MINUS, KMOD_LCTRL, ch(31)},
        {"Ctrl+1 gives nothing", SDLK_1, KMOD_LCTRL, std::nullopt},
        {"Enter", SDLK_RETURN, KMOD_NONE, ch(13)},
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
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(key_code_for(c.key, c.modifiers), c.expected) << c.what;
    }
}

TEST(WindowKeys, KeyFamiliesRunInScanCodeOrder) {
    const SDL_Keycode function_keys[] = {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4, SDLK_F5,
                                         SDLK_F6, SDLK_F7, SDLK_F8, SDLK_F9, SDLK_F10};
    for (uint8_t i = 0; i < 10; ++i) {
        EXPECT_EQ(key_code_for(function_keys[i], KMOD_NONE), ext(uint8_t(59 + i))) << "F" << i + 1;
        EXPECT_EQ(key_code_for(function_keys[i], KMOD_LSHIFT), ext(uint8_t(84 + i))) << "Shift+F" << i + 1;
        EXPECT_EQ(key_code_for(function_keys[i], KMOD_LCTRL), ext(uint8_t(94 + i))) << "Ctrl+F" << i + 1;
        EXPECT_EQ(key_code_for(function_keys[i], KMOD_LALT), ext(uint8_t(104 + i))) << "Alt+F" << i + 1;
    }
    const std::pair<const char*, uint8_t> alt_rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44},
                                                        {"1234567890", 120}};
    for (const auto& [keys, first_scan] : alt_rows) {
        for (size_t i = 0; keys[i]; ++i) {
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
    EXPECT_EQ(key_codes_for_text("\r\t\x7f"), std::vector<KeyCode>{}) << "controls come as key events";
    EXPECT_EQ(key_codes_for_text("\xC3"), std::vector<KeyCode>{}) << "a cut UTF-8 sequence";
}

// Events as SDL delivers them: a key event, then the text it typed (if any).
SDL_Event key_down(SDL_Keycode key, uint16_t modifiers) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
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
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    return event;
}

std::vector<KeyCode> translate(const std::vector<SDL_Event>& events) {
    KeyTranslator translator;
    std::vector<KeyCode> out;
    for (const SDL_Event& event : events) translator.feed(event, out);
    translator.flush(out);
    return out;
}

TEST(WindowKeys, OnePressGivesOneKeyCode) {
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        std::vector<KeyCode> expected;
    };
    const Case cases[] = {
        {"a typed letter", {key_down(SDLK_a, KMOD_LSHIFT), text("A"), key_up(SDLK_a, KMOD_LSHIFT)}, {ch('A')}},
        {"a keypad digit is not doubled by its text", {key_down(SDLK_KP_1, KMOD_NUM), text("1")}, {ch('1')}},
        {"Ctrl+1 types nothing", {key_down(SDLK_1, KMOD_LCTRL), text("1")}, {}},
        {"left Alt+x is the Alt key, not the letter", {key_down(SDLK_x, KMOD_LALT), text("x")}, {ext(45)}},
        {"AltGr+q types @ on a German layout", {key_down(SDLK_q, KMOD_RALT), text("@")}, {ch('@')}},
        {"right Alt+x on a US layout is Alt+x", {key_down(SDLK_x, KMOD_RALT), text("x")}, {ext(45)}},
        {"right Alt+Shift+x too", {key_down(SDLK_x, KMOD_RALT | KMOD_LSHIFT), text("X")}, {ext(45)}},
        {"right Alt+x without text", {key_down(SDLK_x, KMOD_RALT), key_up(SDLK_x, KMOD_RALT)}, {ext(45)}},
        {"right Alt+F10 at the end of a batch", {key_down(SDLK_F10, KMOD_RALT)}, {ext(113)}},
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translate(c.events), c.expected) << c.what;
    }
}

}  // namespace

#endif  // TAVREL_HAVE_WINDOW
