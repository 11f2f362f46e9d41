#pragma once
// The keys the server suites type into x_test_client through a real VNC server, and what its log
// must show of them: each key as the BIOS gives it beside the keysym the X client must get, the
// modifier the viewer presses round Alt+X and Ctrl+C, and the keysyms of the presses it reported.

#include <string>
#include <vector>

#include "pc/keyboard.h"

namespace test_support {

struct KeyToKeysym {
    pc::KeyCode code;
    unsigned long keysym;
};

// Letters, Enter, Escape, Backspace, Tab and a digit, then `symbols`, then the editing and
// function keys, Shift+Tab and Alt+X, then `others`, and Ctrl+C last (its release in the log shows
// every key has come).
std::vector<KeyToKeysym> keys_for_x_client(const std::vector<KeyToKeysym>& symbols,
                                           const std::vector<KeyToKeysym>& others = {});

// The keysyms x_test_client must report pressed, in order: Alt_L before Alt+X's x and Control_L
// before Ctrl+C's c.
std::vector<unsigned long> expected_presses(const std::vector<KeyToKeysym>& keys);

// The keysyms of the presses in x_test_client's log, in order. With `without_case_modifiers`, not
// the modifiers a server adds to type an upper-case letter (x11vnc presses Shift, Xvnc toggles
// Caps Lock).
std::vector<unsigned long> pressed_keysyms(const std::string& log, bool without_case_modifiers);

}  // namespace test_support
