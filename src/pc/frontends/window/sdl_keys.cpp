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
    // Ctrl+Enter keeps Enter's code: the flags say Ctrl (see key_code_for).
    KeyRow{SDLK_RETURN, {ch(13), ch(13), ch(13), codes_of(NamedKey::enter).alt}},
    KeyRow{SDLK_KP_ENTER, {ch(13), ch(13), ch(13), codes_of(NamedKey::enter).alt}},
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

// A letter typed while Caps Lock is on, with Shift held exactly when it is a capital: what a
// keyboard without Caps Lock would have needed for it.
ModifierKeys shift_by_case(KeyCode code, ModifierKeys typed_with) {
    const uint8_t c = code.character;
    if (c >= 'A' && c <= 'Z') {
        return (typed_with & modifier_key::shift) ? typed_with : typed_with | modifier_key::left_shift;
    }
    if (c >= 'a' && c <= 'z') return static_cast<ModifierKeys>(typed_with & ~modifier_key::shift);
    return typed_with;
}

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
        // Other keys are SDL key codes by their unshifted characters too.
        if (key > ' ' && key < 127) return ch(static_cast<uint8_t>(key));
        return std::nullopt;
    }
    return std::nullopt;
}

ModifierKeys modifier_keys_of(uint16_t modifiers) {
    struct Bit {
        uint16_t sdl;
        ModifierKeys key;
    };
    static constexpr std::array<Bit, 8> bits{{
        {KMOD_LSHIFT, modifier_key::left_shift}, {KMOD_RSHIFT, modifier_key::right_shift},
        {KMOD_LCTRL, modifier_key::left_ctrl},   {KMOD_RCTRL, modifier_key::right_ctrl},
        {KMOD_LALT, modifier_key::left_alt},     {KMOD_RALT, modifier_key::right_alt},
        {KMOD_LGUI, modifier_key::left_super},   {KMOD_RGUI, modifier_key::right_super},
    }};
    ModifierKeys keys = modifier_key::none;
    for (const Bit& bit : bits) {
        if (modifiers & bit.sdl) keys |= bit.key;
    }
    return keys;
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

void KeyTranslator::feed(const SDL_Event& event, std::vector<TypedKey>& out) {
    switch (event.type) {
        case SDL_KEYDOWN: key_down(event.key.keysym, out); break;
        case SDL_KEYUP:
            // Text that comes after the release is not that key's: tools that type characters
            // the keymap lacks (xdotool type) send text with no key event of its own.
            flush(out);
            next_text_ = Text::take;
            modifiers_ = event.key.keysym.mod;
            break;
        case SDL_TEXTINPUT: text(event.text.text, out); break;
        default: break;
    }
}

void KeyTranslator::key_down(const SDL_Keysym& key, std::vector<TypedKey>& out) {
    flush(out);
    const uint16_t modifiers = key.mod;
    modifiers_ = modifiers;
    const std::optional<KeyCode> code = key_code_for(key.sym, modifiers);
    const bool ctrl_or_left_alt = (modifiers & (KMOD_CTRL | KMOD_LALT)) != 0;
    const bool right_alt = (modifiers & KMOD_RALT) != 0;
    if ((modifiers & KMOD_MODE) || (right_alt && !ctrl_or_left_alt)) {
        held_ = code;
        held_key_ = key.sym;
        next_text_ = Text::decide_altgr;
        return;
    }
    if (code) out.push_back({*code, modifier_keys_of(modifiers)});
    next_text_ = (code || ctrl_or_left_alt) ? Text::swallow : Text::take;
}

void KeyTranslator::text(std::string_view utf8, std::vector<TypedKey>& out) {
    ModifierKeys typed_with = modifier_keys_of(modifiers_);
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
                if (held) out.push_back({*held, typed_with});
                return;
            }
            // AltGr typed a character of its own: take it, without the key that chose it.
            typed_with &= static_cast<ModifierKeys>(~modifier_key::right_alt);
            break;
        }
    }
    const std::vector<KeyCode> codes = key_codes_for_text(utf8);
    for (const KeyCode code : codes) {
        out.push_back({code, (modifiers_ & KMOD_CAPS) ? shift_by_case(code, typed_with) : typed_with});
    }
}

void KeyTranslator::flush(std::vector<TypedKey>& out) {
    if (next_text_ != Text::decide_altgr) return;
    if (held_) out.push_back({*held_, modifier_keys_of(modifiers_)});
    held_.reset();
    next_text_ = Text::swallow;
}

}  // namespace pc::window
