#pragma once
// What one key from the keyboard is sent to the server as: an X keysym, and the modifier key
// whose press and release wrap it (left Alt for the Alt combinations, left Control for the
// control codes). Pure: no state, no driver calls.

#include <cstdint>

#include "platform/platform.h"

namespace input {

inline constexpr uint32_t keysym_none = 0;  // X's NoSymbol: nothing to send
inline constexpr uint32_t keysym_left_alt = 0xFFE9;
inline constexpr uint32_t keysym_left_control = 0xFFE3;

struct key_translation {
    uint32_t keysym = keysym_none;    // keysym_none: the key is not sent at all
    uint32_t modifier = keysym_none;  // pressed before and released after the key, unless none
    bool operator==(const key_translation&) const = default;
};

// `key_code` as read_key returns it: empty (no key), one code page 437 byte, or the byte 0 and
// the scan code of an extended key. Anything else, and every key with no keysym, translates to
// nothing. Alt+F10 translates to nothing too: it is the exit key, never sent.
key_translation translate_key(const byte_string& key_code);

// Alt+F10 (0, 113): the key that ends the session.
bool is_exit_key(const byte_string& key_code);

// The keysym of the character a code page 437 byte from 128 to 255 shows: its Latin-1 code where
// it has one, else 0x01000000 + its Unicode code point.
uint32_t cp437_keysym(uint8_t byte);

}  // namespace input
