#include "pc/frontends/window/sdl_keys.h"

#include <array>
#include <string_view>

#include "pc/bios_keys.h"
#include "pc/cp437.h"
#include "pc/utf8.h"

namespace pc::window {

namespace {

constexpr KeyCode none{0, 0};  // no key gives (0, 0), so it marks "no code" in the tables
constexpr KeyCode ch(uint8_t c) { return KeyCode::of_character(c); }

// A key and what it gives alone, with Shift, with Ctrl and with Alt.
struct KeyRow {
    SDL_Keycode key;
    NamedKeyCodes codes;
};
constexpr KeyRow named(SDL_Keycode key, NamedKey name) { return {key, codes_of(name)}; }

// Keys that type no text of their own. The keypad's Enter is the main Enter.
constexpr std::array key_rows{
    named(SDLK_F1, NamedKey::f1),
    named(SDLK_F2, NamedKey::f2),
    named(SDLK_F3, NamedKey::f3),
    named(SDLK_F4, NamedKey::f4),
    named(SDLK_F5, NamedKey::f5),
    named(SDLK_F6, NamedKey::f6),
    named(SDLK_F7, NamedKey::f7),
    named(SDLK_F8, NamedKey::f8),
    named(SDLK_F9, NamedKey::f9),
    named(SDLK_F10, NamedKey::f10),
    named(SDLK_F11, NamedKey::f11),
    named(SDLK_F12, NamedKey::f12),
    named(SDLK_HOME, NamedKey::home),
    named(SDLK_UP, NamedKey::up),
    named(SDLK_PAGEUP, NamedKey::page_up),
    named(SDLK_LEFT, NamedKey::left),
    named(SDLK_RIGHT, NamedKey::right),
    named(SDLK_END, NamedKey::end),
    named(SDLK_DOWN, NamedKey::down),
    named(SDLK_PAGEDOWN, NamedKey::page_down),
    named(SDLK_INSERT, NamedKey::insert),
    named(SDLK_DELETE, NamedKey::del),
    named(SDLK_RETURN, NamedKey::enter),
    named(SDLK_KP_ENTER, NamedKey::enter),
    named(SDLK_BACKSPACE, NamedKey::backspace),
    named(SDLK_TAB, NamedKey::tab),
    named(SDLK_ESCAPE, NamedKey::escape),
    // The space bar types its text alone and with Shift; the keypad's operators give their
    // characters, and nothing with Ctrl or Alt.
    //     key                plain     Shift     Ctrl    Alt
    KeyRow{SDLK_SPACE,        {none,    none,    ch(32), ch(32)}},
    KeyRow{SDLK_KP_DIVIDE,    {ch('/'), ch('/'), none,   none}},
    KeyRow{SDLK_KP_MULTIPLY,  {ch('*'), ch('*'), none,   none}},
    KeyRow{SDLK_KP_MINUS,     {ch('-'), ch('-'), none,   none}},
    KeyRow{SDLK_KP_PLUS,      {ch('+'), ch('+'), none,   none}},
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

std::optional<KeyCode> from_row(const KeyRow& row, bool shift, bool ctrl, bool alt) {
    const NamedKeyCodes& codes = row.codes;
    const KeyCode code = alt ? codes.alt : ctrl ? codes.ctrl : shift ? codes.shift : codes.plain;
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
        // Letter and digit keys are SDL key codes by their unshifted characters.
        if (key >= 0 && key < 128) return alt_code_of_key(static_cast<char>(key));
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
