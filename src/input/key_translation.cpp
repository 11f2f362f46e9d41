#include "input/key_translation.h"

#include <array>
#include <string_view>

#include "common/bios_keys.h"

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
// Each named key's keysym, in bios::NamedKey's order. The codes the BIOS gives for it alone and
// with Shift, Ctrl and Alt are common/bios_keys.h's: the Alt form is the plain key wrapped in left
// Alt; the Shift and Ctrl forms are sent as the plain key (the only Control events that go out are
// those the control codes need, which have no keysym of their own), except Shift+Tab, which X
// names on its own. The forms that are characters (Enter, Backspace, Tab, Escape alone) are bytes.
constexpr std::array<uint32_t, bios::named_key_count> named_keysyms = {
    0xFF50, 0xFF52, 0xFF55, 0xFF51, 0xFF53,  // Home, Up, Page Up, Left, Right
    0xFF57, 0xFF54, 0xFF56, 0xFF63, 0xFFFF,  // End, Down, Page Down, Insert, Delete
    keysym_f1 + 0, keysym_f1 + 1, keysym_f1 + 2, keysym_f1 + 3, keysym_f1 + 4, keysym_f1 + 5,
    keysym_f1 + 6, keysym_f1 + 7, keysym_f1 + 8, keysym_f1 + 9, keysym_f1 + 10, keysym_f1 + 11,
    keysym_return, keysym_backspace, keysym_tab, keysym_escape,
};

constexpr uint8_t scan_alt_f10 = bios::alt_f10.scan;

// Every extended key's translation by scan code, built once from the BIOS's tables.
struct extended_lookup {
    std::array<key_translation, 256> by_scan{};
    bool clash = false;  // two keys claimed one scan code for different translations

    constexpr void set(key_code code, uint32_t keysym, uint32_t modifier) {
        if (!code.is_extended() || code.scan == scan_alt_f10) return;  // Alt+F10 is the exit key
        const key_translation translation{keysym, modifier};
        if (by_scan[code.scan].keysym != keysym_none && !(by_scan[code.scan] == translation)) clash = true;
        by_scan[code.scan] = translation;
    }
};

constexpr extended_lookup build_extended_lookup() {
    extended_lookup lookup;
    for (size_t key = 0; key < bios::named_key_count; ++key) {
        const bios::NamedKeyCodes& codes = bios::named_key_codes[key];
        const uint32_t keysym = named_keysyms[key];
        const bool tab = static_cast<bios::NamedKey>(key) == bios::NamedKey::tab;
        lookup.set(codes.plain, keysym, keysym_none);
        lookup.set(codes.shift, tab ? keysym_left_tab : keysym, keysym_none);
        lookup.set(codes.ctrl, keysym, keysym_none);
        lookup.set(codes.alt, keysym, keysym_left_alt);
    }
    // Alt with a letter or digit-row key: the character, in lower case, inside left Alt.
    for (char c = 'a'; c <= 'z'; ++c) lookup.set(*bios::alt_code_of_key(c), static_cast<uint8_t>(c), keysym_left_alt);
    for (const char c : bios::alt_digit_row) {
        lookup.set(*bios::alt_code_of_key(c), static_cast<uint8_t>(c), keysym_left_alt);
    }
    return lookup;
}

constexpr extended_lookup extended = build_extended_lookup();
static_assert(!extended.clash, "a scan code stands for two keys");
static_assert(extended.by_scan[scan_alt_f10].keysym == keysym_none, "Alt+F10 is never sent");
static_assert(scan_alt_f10 == 113);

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

key_translation translate_key(key_code key) {
    return key.is_extended() ? extended.by_scan[key.scan] : translate_byte(key.character);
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

viewer_key viewer_key_of(key_code key) {
    if (key == bios::alt_f10) return viewer_key::end_session;
    if (key.is_extended(scan_f8)) return viewer_key::action;
    return viewer_key::none;
}

bool is_exit_key(key_code key) { return viewer_key_of(key) == viewer_key::end_session; }

}  // namespace input
