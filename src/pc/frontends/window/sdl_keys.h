#pragma once
// SDL's key and text events as the BIOS key codes a PC keyboard gives (design.md lists them), each
// with the modifier keys held when it was typed. Characters come from SDL's text events, so
// keyboard layouts, AltGr and dead keys give what the user typed; keys that type no text
// (function keys, arrows, Enter, Ctrl and Alt combinations) come from the key events. One press
// gives one key code, never both.

#include <SDL_events.h>
#include <SDL_keycode.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace pc::window {

// The key code a key gives through its key event alone, with the modifiers (SDL_Keymod bits)
// held; Alt outranks Ctrl, which outranks Shift, as on a PC. Nothing for keys whose character
// comes as text (letters, digits, punctuation with no modifier or only Shift) and for
// combinations a PC keyboard gives no code for.
//
// Where a PC's code would hide which key was pressed, the key keeps its own and the modifier
// travels in the key's shift flags: Ctrl+Enter is Enter (a PC's line feed would be Ctrl+J), and
// Ctrl with a key that types a character other than a letter (Ctrl+1, Ctrl+/, Ctrl+[) is that
// key's unshifted character (a PC gives nothing, or a control code that names another key).
std::optional<KeyCode> key_code_for(SDL_Keycode key, uint16_t modifiers);

// The modifier keys among SDL_Keymod bits: Shift, Ctrl, Alt and the GUI (Super) keys, left and
// right. KMOD_MODE (AltGr) is not one: it picks characters, it is no key for the server.
ModifierKeys modifier_keys_of(uint16_t modifiers);

// The code page 437 characters a typed text shows; characters CP437 lacks and control
// characters are dropped.
std::vector<KeyCode> key_codes_for_text(std::string_view utf8);

// Joins a stream of key and text events into typed keys.
//
// A key event that gives a code swallows the text event that follows it before its release
// (keypad digits), and so does one with Ctrl or left Alt held (Ctrl+1 or Alt+x type no character
// on a PC, though X11 sends their text). Right Alt is AltGr on many layouts, so a key pressed
// with right Alt alone is held back: if a text event follows with something other than the key's
// own character (AltGr+Q typing "@"), the text wins and carries no right Alt (AltGr only chose the
// character); otherwise (a US layout's right Alt+x) the key's Alt code is given, with right Alt
// held, at the latest by its release or flush().
//
// Each key carries the modifier keys of the key event it came from. With Caps Lock on, a letter
// typed as text carries Shift exactly when it is a capital, so a server that types it from its
// own keymap needs no Caps Lock of its own.
class KeyTranslator {
public:
    // Feeds one event; other event types are ignored. Appends the keys it completes.
    void feed(const SDL_Event& event, std::vector<TypedKey>& out);
    // The end of a batch of events: gives a held-back key whose text did not come.
    void flush(std::vector<TypedKey>& out);

private:
    enum class Text { take, swallow, decide_altgr };
    void key_down(const SDL_Keysym& key, std::vector<TypedKey>& out);
    void text(std::string_view utf8, std::vector<TypedKey>& out);

    Text next_text_ = Text::take;
    uint16_t modifiers_ = 0;        // SDL_Keymod of the last key event
    std::optional<KeyCode> held_;  // the code of a right-Alt key while its text is awaited
    SDL_Keycode held_key_ = SDLK_UNKNOWN;
};

}  // namespace pc::window
