#include "pc/frontends/window/sdl_keys.h"

#include <array>
#include <string_view>

#include "pc/cp437.h"
#include "pc/frontends/window/utf8.h"

namespace pc::window {

namespace {

constexpr KeyCode none{0, 0};  // no key gives (0, 0), so it marks "no code" in the tables
constexpr KeyCode ch(uint8_t c) { return KeyCode::of_character(c); }
constexpr KeyCode ext(uint8_t scan) { return KeyCode::extended(scan); }

// A key and what it gives alone (or with Shift only), with Ctrl, and with Alt.
struct KeyRow {
    SDL_Keycode key;
    KeyCode plain;
    KeyCode shifted;
    KeyCode ctrl;
    KeyCode alt;
};

// Keys that type no text of their own. The grey cursor keys give the same code with or without
// Shift; the keypad's Enter is the main Enter.
constexpr std::array key_rows{
    //      key               plain      Shift      Ctrl       Alt
    KeyRow{SDLK_F1,           ext(59),   ext(84),   ext(94),   ext(104)},
    KeyRow{SDLK_F2,           ext(60),   ext(85),   ext(95),   ext(105)},
    KeyRow{SDLK_F3,           ext(61),   ext(86),   ext(96),   ext(106)},
    KeyRow{SDLK_F4,           ext(62),   ext(87),   ext(97),   ext(107)},
    KeyRow{SDLK_F5,           ext(63),   ext(88),   ext(98),   ext(108)},
    KeyRow{SDLK_F6,           ext(64),   ext(89),   ext(99),   ext(109)},
    KeyRow{SDLK_F7,           ext(65),   ext(90),   ext(100),  ext(110)},
    KeyRow{SDLK_F8,           ext(66),   ext(91),   ext(101),  ext(111)},
    KeyRow{SDLK_F9,           ext(67),   ext(92),   ext(102),  ext(112)},
    KeyRow{SDLK_F10,          ext(68),   ext(93),   ext(103),  ext(113)},
    KeyRow{SDLK_F11,          ext(133),  ext(135),  ext(137),  ext(139)},
    KeyRow{SDLK_F12,          ext(134),  ext(136),  ext(138),  ext(140)},
    KeyRow{SDLK_HOME,         ext(71),   ext(71),   ext(119),  ext(151)},
    KeyRow{SDLK_UP,           ext(72),   ext(72),   ext(141),  ext(152)},
    KeyRow{SDLK_PAGEUP,       ext(73),   ext(73),   ext(132),  ext(153)},
    KeyRow{SDLK_LEFT,         ext(75),   ext(75),   ext(115),  ext(155)},
    KeyRow{SDLK_RIGHT,        ext(77),   ext(77),   ext(116),  ext(157)},
    KeyRow{SDLK_END,          ext(79),   ext(79),   ext(117),  ext(159)},
    KeyRow{SDLK_DOWN,         ext(80),   ext(80),   ext(145),  ext(160)},
    KeyRow{SDLK_PAGEDOWN,     ext(81),   ext(81),   ext(118),  ext(161)},
    KeyRow{SDLK_INSERT,       ext(82),   ext(82),   ext(146),  ext(162)},
    KeyRow{SDLK_DELETE,       ext(83),   ext(83),   ext(147),  ext(163)},
    KeyRow{SDLK_RETURN,       ch(13),    ch(13),    ch(10),    ext(28)},
    KeyRow{SDLK_KP_ENTER,     ch(13),    ch(13),    ch(10),    ext(28)},
    KeyRow{SDLK_BACKSPACE,    ch(8),     ch(8),     ch(127),   ext(14)},
    KeyRow{SDLK_TAB,          ch(9),     ext(15),   ext(148),  ext(165)},
    KeyRow{SDLK_ESCAPE,       ch(27),    ch(27),    ch(27),    ext(1)},
    KeyRow{SDLK_SPACE,        none,      none,      ch(32),    ch(32)},
    KeyRow{SDLK_KP_DIVIDE,    ch('/'),   ch('/'),   none,      none},
    KeyRow{SDLK_KP_MULTIPLY,  ch('*'),   ch('*'),   none,      none},
    KeyRow{SDLK_KP_MINUS,     ch('-'),   ch('-'),   none,      none},
    KeyRow{SDLK_KP_PLUS,      ch('+'),   ch('+'),   none,      none},
};

// The keypad's digit keys: a digit while Num Lock is on (Shift inverts it, as on a PC), else
// the cursor key printed on it. With Alt a PC composes a character code from them: not done here.
struct KeypadRow {
    SDL_Keycode key;
    uint8_t digit;
    SDL_Keycode cursor_key;  // SDLK_UNKNOWN for the middle key 5
};
constexpr std::array keypad_rows{
    KeypadRow{SDLK_KP_0, '0', SDLK_INSERT},   KeypadRow{SDLK_KP_1, '1', SDLK_END},
    KeypadRow{SDLK_KP_2, '2', SDLK_DOWN},     KeypadRow{SDLK_KP_3, '3', SDLK_PAGEDOWN},
    KeypadRow{SDLK_KP_4, '4', SDLK_LEFT},     KeypadRow{SDLK_KP_5, '5', SDLK_UNKNOWN},
    KeypadRow{SDLK_KP_6, '6', SDLK_RIGHT},    KeypadRow{SDLK_KP_7, '7', SDLK_HOME},
    KeypadRow{SDLK_KP_8, '8', SDLK_UP},       KeypadRow{SDLK_KP_9, '9', SDLK_PAGEUP},
    KeypadRow{SDLK_KP_PERIOD, '.', SDLK_DELETE},
};

// Ctrl with these gives the control codes above 26: Ctrl+[ is Escape, Ctrl+\ 28, Ctrl+] 29,
// Ctrl+^ (the 6 key) 30, Ctrl+_ (the minus key) 31.
struct CtrlRow {
    SDL_Keycode key;
    uint8_t code;
};
constexpr std::array ctrl_rows{
    CtrlRow{SDLK_LEFTBRACKET, 27}, CtrlRow{SDLK_BACKSLASH, 28}, CtrlRow{SDLK_RIGHTBRACKET, 29},
    CtrlRow{SDLK_6, 30},           CtrlRow{SDLK_CARET, 30},     CtrlRow{SDLK_MINUS, 31},
    CtrlRow{SDLK_UNDERSCORE, 31},
};

// Alt with a letter gives the scan code of the letter's key: a to z.
constexpr std::array<uint8_t, 26> alt_letter_scan{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a b c d e f g h i j k l m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n o p q r s t u v w x y z
};
// Alt with 1..9, 0, - and = gives 120..131.
constexpr std::string_view alt_digit_row = "1234567890-=";

std::optional<KeyCode> from_row(const KeyRow& row, bool shift, bool ctrl, bool alt) {
    const KeyCode code = alt ? row.alt : ctrl ? row.ctrl : shift ? row.shifted : row.plain;
    if (code == none) return std::nullopt;
    return code;
}

const KeyRow* find_key_row(SDL_Keycode key) {
    for (const KeyRow& row : key_rows) {
        if (row.key == key) return &row;
    }
    return nullptr;
}

bool is_letter(SDL_Keycode key) { return key >= SDLK_a && key <= SDLK_z; }

}  // namespace

std::optional<KeyCode> key_code_for(SDL_Keycode key, uint16_t modifiers) {
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;

    if (const KeyRow* row = find_key_row(key)) return from_row(*row, shift, ctrl, alt);

    for (const KeypadRow& row : keypad_rows) {
        if (row.key != key) continue;
        if (alt) return std::nullopt;
        const bool num_lock = (modifiers & KMOD_NUM) != 0;
        if (num_lock != shift && !ctrl) return ch(row.digit);
        const KeyRow* cursor = find_key_row(row.cursor_key);
        return cursor ? from_row(*cursor, false, ctrl, false) : std::nullopt;
    }

    if (alt) {
        if (is_letter(key)) return ext(alt_letter_scan[static_cast<size_t>(key - SDLK_a)]);
        if (key >= 0 && key < 128) {
            const auto at = alt_digit_row.find(static_cast<char>(key));
            if (at != std::string_view::npos) return ext(static_cast<uint8_t>(120 + at));
        }
        return std::nullopt;
    }
    if (ctrl) {
        if (is_letter(key)) return ch(static_cast<uint8_t>(key - SDLK_a + 1));
        for (const CtrlRow& row : ctrl_rows) {
            if (row.key == key) return ch(row.code);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<KeyCode> key_codes_for_text(std::string_view utf8) {
    std::vector<KeyCode> codes;
    for (char32_t code_point : decode_utf8(utf8)) {
        // Control characters come from key events (Enter, Tab, Backspace) instead.
        if (code_point < 0x20 || code_point == 0x7F) continue;
        if (auto byte = unicode_to_cp437(code_point); byte && *byte != 0) codes.push_back(ch(*byte));
    }
    return codes;
}

void KeyTranslator::feed(const SDL_Event& event, std::vector<KeyCode>& out) {
    switch (event.type) {
        case SDL_KEYDOWN: key_down(event.key.keysym, out); break;
        case SDL_KEYUP:
            // Text that comes after the release is not that key's: tools that type characters
            // the keymap lacks (xdotool type) send text with no key event of its own.
            flush(out);
            next_text_ = Text::take;
            break;
        case SDL_TEXTINPUT: text(event.text.text, out); break;
        default: break;
    }
}

void KeyTranslator::key_down(const SDL_Keysym& key, std::vector<KeyCode>& out) {
    flush(out);
    const uint16_t modifiers = key.mod;
    const std::optional<KeyCode> code = key_code_for(key.sym, modifiers);
    const bool ctrl_or_left_alt = (modifiers & (KMOD_CTRL | KMOD_LALT)) != 0;
    const bool right_alt = (modifiers & KMOD_RALT) != 0;
    if ((modifiers & KMOD_MODE) || (right_alt && !ctrl_or_left_alt)) {
        held_ = code;
        held_key_ = key.sym;
        next_text_ = Text::decide_altgr;
        return;
    }
    if (code) out.push_back(*code);
    next_text_ = (code || ctrl_or_left_alt) ? Text::swallow : Text::take;
}

void KeyTranslator::text(std::string_view utf8, std::vector<KeyCode>& out) {
    switch (next_text_) {
        case Text::take: break;
        case Text::swallow: return;
        case Text::decide_altgr: {
            next_text_ = Text::swallow;
            const std::vector<char32_t> typed = decode_utf8(utf8);
            char32_t own = static_cast<char32_t>(held_key_);
            char32_t got = typed.size() == 1 ? typed[0] : 0;
            if (is_letter(held_key_) && got >= 'A' && got <= 'Z') got += 'a' - 'A';
            const bool own_character = typed.size() == 1 && got == own;
            const std::optional<KeyCode> held = held_;
            held_.reset();
            if (own_character) {
                if (held) out.push_back(*held);
                return;
            }
            break;  // AltGr typed a character of its own: take it
        }
    }
    const std::vector<KeyCode> codes = key_codes_for_text(utf8);
    out.insert(out.end(), codes.begin(), codes.end());
}

void KeyTranslator::flush(std::vector<KeyCode>& out) {
    if (next_text_ != Text::decide_altgr) return;
    if (held_) out.push_back(*held_);
    held_.reset();
    next_text_ = Text::swallow;
}

}  // namespace pc::window
