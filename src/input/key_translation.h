#pragma once
// What one key from the keyboard is sent to the server as: an X keysym, and the modifier key
// whose press and release wrap it (left Alt for the Alt combinations, left Control for the
// control codes). Pure: no state, no driver calls.

#include <cstdint>

#include "common/bios_keys.h"
#include "input/modifier_keys.h"
#include "platform/platform.h"

namespace input {

inline constexpr uint32_t keysym_none = 0;  // X's NoSymbol: nothing to send
inline constexpr uint32_t keysym_left_alt = 0xFFE9;
inline constexpr uint32_t keysym_left_control = 0xFFE3;
// F8's scan code: the viewer's own key.
inline constexpr uint8_t scan_f8 = bios::codes_of(bios::NamedKey::f8).plain.scan;

struct key_translation {
    uint32_t keysym = keysym_none;    // keysym_none: the key is not sent at all
    uint32_t modifier = keysym_none;  // pressed before and released after the key, unless none
    bool operator==(const key_translation&) const = default;
};

// A key as read_key gives it. Every key with no keysym translates to nothing; Alt+F10 does too:
// it is the exit key, never sent.
key_translation translate_key(key_code key);

// The key as it goes out while the user holds `held` (which the server is sent first): the
// modifier its code implies is wrapped around it only while no key of that kind is held (Alt+X
// typed with left Alt is x among the held keys; from a script, which holds none, x inside left
// Alt); a letter its code names (the control codes, the Alt combinations) is sent in upper case
// while Shift is held, since that is what the key types then.
key_translation with_held_modifiers(key_translation key, modifier_set held);

// The keys the viewer keeps for itself. They are never sent, and neither are the modifiers typed
// with them: the user pressed those for the viewer, not for the remote desktop.
enum class viewer_key {
    none,         // a key for the server
    end_session,  // Alt+F10 (0, 113), whatever else is held; a terminal's Ctrl+] arrives as it
    action,       // F8 (0, 66): the next key is a viewer action (input/viewer_actions.h)
};
viewer_key viewer_key_of(key_code key);

// Alt+F10 (0, 113): the key that ends the session.
bool is_exit_key(key_code key);

// The keysym of the character a code page 437 byte from 128 to 255 shows: its Latin-1 code where
// it has one, else 0x01000000 + its Unicode code point.
uint32_t cp437_keysym(uint8_t byte);

}  // namespace input
