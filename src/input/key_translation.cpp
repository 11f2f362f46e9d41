#include "input/key_translation.h"

#include <array>
#include <string_view>

namespace input {

namespace {

// --- keysyms ---------------------------------------------------------------------------------
constexpr uint32_t keysym_backspace = 0xFF08;
constexpr uint32_t keysym_tab = 0xFF09;
constexpr uint32_t keysym_return = 0xFF0D;
constexpr uint32_t keysym_escape = 0xFF1B;
constexpr uint32_t keysym_left_tab = 0xFE20;  // ISO_Left_Tab, what X calls Shift+Tab
constexpr uint32_t keysym_f1 = 0xFFBE;        // F1 to F12 follow one another

// --- single bytes ----------------------------------------------------------------------------
// Control codes the keyboard gives for keys of their own rather than for Ctrl combinations.
struct named_byte {
    uint8_t code;
    uint32_t keysym;
};
constexpr std::array<named_byte, 5> named_bytes{{
    {8, keysym_backspace},     // Backspace
    {9, keysym_tab},           // Tab
    {13, keysym_return},       // Enter
    {27, keysym_escape},       // Escape
    {127, keysym_backspace},   // Ctrl+Backspace: sent as Backspace, as Ctrl forms of keys are
}};

// --- extended keys (0, scan code) ------------------------------------------------------------
// One row a key: its keysym and the scan codes the BIOS gives for it alone and with Shift, Ctrl
// and Alt (0 where it has none). The Alt form is the plain key wrapped in left Alt. The Shift
// and Ctrl forms are sent as the plain key: the only Control events that go out are those the
// control codes need, which have no keysym of their own.
struct extended_key {
    uint32_t keysym;
    uint8_t plain, shift, ctrl, alt;
};
constexpr std::array<extended_key, 27> extended_keys{{
    // keysym        plain  Shift  Ctrl   Alt
    {0xFF50,          71,    0,   119,   151},  // Home
    {0xFF52,          72,    0,   141,   152},  // Up
    {0xFF55,          73,    0,   132,   153},  // Page Up
    {0xFF51,          75,    0,   115,   155},  // Left
    {0xFF53,          77,    0,   116,   157},  // Right
    {0xFF57,          79,    0,   117,   159},  // End
    {0xFF54,          80,    0,   145,   160},  // Down
    {0xFF56,          81,    0,   118,   161},  // Page Down
    {0xFF63,          82,    0,   146,   162},  // Insert
    {0xFFFF,          83,    0,   147,   163},  // Delete
    {keysym_f1 + 0,   59,   84,    94,   104},  // F1
    {keysym_f1 + 1,   60,   85,    95,   105},  // F2
    {keysym_f1 + 2,   61,   86,    96,   106},  // F3
    {keysym_f1 + 3,   62,   87,    97,   107},  // F4
    {keysym_f1 + 4,   63,   88,    98,   108},  // F5
    {keysym_f1 + 5,   64,   89,    99,   109},  // F6
    {keysym_f1 + 6,   65,   90,   100,   110},  // F7
    {keysym_f1 + 7,   66,   91,   101,   111},  // F8
    {keysym_f1 + 8,   67,   92,   102,   112},  // F9
    {keysym_f1 + 9,   68,   93,   103,     0},  // F10 (Alt+F10, 113, is the exit key)
    {keysym_f1 + 10, 133,  135,   137,   139},  // F11
    {keysym_f1 + 11, 134,  136,   138,   140},  // F12
    {keysym_left_tab, 15,    0,     0,     0},  // Shift+Tab
    {keysym_tab,       0,    0,   148,   165},  // Tab (alone it is the byte 9)
    {keysym_backspace, 0,    0,     0,    14},  // Backspace (alone the byte 8)
    {keysym_return,    0,    0,     0,    28},  // Enter (alone the byte 13)
    {keysym_escape,    0,    0,     0,     1},  // Escape (alone the byte 27)
}};

// Alt with a character key gives the scan code of that key; runs of keys with consecutive codes.
struct alt_character_run {
    uint8_t first_scan;
    std::string_view characters;  // sent as their ASCII codes, letters in lower case
};
constexpr std::array<alt_character_run, 4> alt_character_runs{{
    {16, "qwertyuiop"},     // Alt+Q to Alt+P
    {30, "asdfghjkl"},      // Alt+A to Alt+L
    {44, "zxcvbnm"},        // Alt+Z to Alt+M
    {120, "1234567890-="},  // Alt+1 to Alt+0, Alt+- and Alt+=
}};

constexpr uint8_t scan_alt_f10 = 113;

// Every extended key's translation by scan code, built once from the rows above.
struct extended_lookup {
    std::array<key_translation, 256> by_scan{};
    bool clash = false;  // two rows claimed one scan code

    constexpr void set(uint8_t scan, uint32_t keysym, uint32_t modifier) {
        if (scan == 0) return;
        if (by_scan[scan].keysym != keysym_none) clash = true;
        by_scan[scan] = {keysym, modifier};
    }
};

constexpr extended_lookup build_extended_lookup() {
    extended_lookup lookup;
    for (const extended_key& key : extended_keys) {
        lookup.set(key.plain, key.keysym, keysym_none);
        lookup.set(key.shift, key.keysym, keysym_none);
        lookup.set(key.ctrl, key.keysym, keysym_none);
        lookup.set(key.alt, key.keysym, keysym_left_alt);
    }
    for (const alt_character_run& run : alt_character_runs) {
        for (size_t i = 0; i < run.characters.size(); ++i) {
            lookup.set(static_cast<uint8_t>(run.first_scan + i),
                       static_cast<uint8_t>(run.characters[i]), keysym_left_alt);
        }
    }
    return lookup;
}

constexpr extended_lookup extended = build_extended_lookup();
static_assert(!extended.clash, "a scan code appears in two rows");
static_assert(extended.by_scan[scan_alt_f10].keysym == keysym_none, "Alt+F10 is never sent");

key_translation translate_byte(uint8_t code) {
    for (const named_byte& row : named_bytes) {
        if (row.code == code) return {row.keysym, keysym_none};
    }
    // Ctrl+A to Ctrl+Z give 1 to 26, Ctrl+\ ] ^ _ give 28 to 31. X has no keysyms for control
    // codes: a server types them from Control held with the key 64 codes above (a letter in
    // lower case, as the key is named without Shift).
    if (code >= 1 && code <= 26) return {uint32_t{'a'} + code - 1, keysym_left_control};
    if (code >= 28 && code <= 31) return {uint32_t{code} + 64, keysym_left_control};
    // The printable ASCII keysyms are the characters' own codes.
    if (code >= 32 && code <= 126) return {code, keysym_none};
    if (code >= 128) return {cp437_keysym(code), keysym_none};
    return {};  // 0: no key gives it alone
}

}  // namespace

key_translation translate_key(const byte_string& key_code) {
    if (key_code.size() == 1) return translate_byte(static_cast<uint8_t>(key_code[0]));
    if (key_code.size() == 2 && key_code[0] == '\0') {
        return extended.by_scan[static_cast<uint8_t>(key_code[1])];
    }
    return {};
}

key_translation with_held_modifiers(key_translation key, modifier_set held) {
    const modifier_set kind = key.modifier == keysym_left_alt       ? modifier_key::alt
                              : key.modifier == keysym_left_control ? modifier_key::ctrl
                                                                    : modifier_key::none;
    if (kind == modifier_key::none) return key;
    if (held & kind) key.modifier = keysym_none;
    if ((held & modifier_key::shift) && key.keysym >= 'a' && key.keysym <= 'z') key.keysym -= 'a' - 'A';
    return key;
}

viewer_key viewer_key_of(const byte_string& key_code) {
    if (key_code.size() == 2 && key_code[0] == '\0' &&
        static_cast<uint8_t>(key_code[1]) == scan_alt_f10) {
        return viewer_key::end_session;
    }
    if (key_code.size() == 2 && key_code[0] == '\0' && static_cast<uint8_t>(key_code[1]) == scan_f8) {
        return viewer_key::action;
    }
    return viewer_key::none;
}

bool is_exit_key(const byte_string& key_code) {
    return viewer_key_of(key_code) == viewer_key::end_session;
}

}  // namespace input
