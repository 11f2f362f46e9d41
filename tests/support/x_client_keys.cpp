/*
 * Builds the list of keys a test types, the keysyms that list should produce, and the keysyms a
 * log shows were pressed, so a test can compare the last two in order. The functions keep no
 * state; the list from keys_for_x_client is the input of expected_presses, while pressed_keysyms
 * works from log text alone.
 */
#include "support/x_client_keys.h"

#include <cstdint>
#include <cstdio>
#include <sstream>

namespace test_support {
namespace {

KeyToKeysym character(char c, unsigned long keysym) {
    return {pc::KeyCode::of_character(static_cast<std::uint8_t>(c)), keysym};
}

// Both constants go into the key list and are compared again in expected_presses, so the two
// places can't drift apart.
const pc::KeyCode alt_x = pc::KeyCode::extended(45);
const pc::KeyCode ctrl_c = pc::KeyCode::of_character(3);

}  // namespace

std::vector<KeyToKeysym> keys_for_x_client(const std::vector<KeyToKeysym>& symbols,
                                           const std::vector<KeyToKeysym>& others) {
    std::vector<KeyToKeysym> keys = {
        character('a', 0x61),    character('Z', 0x5a),    character('\r', 0xff0d), character('\x1b', 0xff1b),
        character('\b', 0xff08), character('\t', 0xff09), character('7', 0x37),
    };
    keys.insert(keys.end(), symbols.begin(), symbols.end());
    keys.insert(keys.end(), {
                                {pc::KeyCode::extended(72), 0xff52},   // Up
                                {pc::KeyCode::extended(71), 0xff50},   // Home
                                {pc::KeyCode::extended(81), 0xff56},   // Page Down
                                {pc::KeyCode::extended(82), 0xff63},   // Insert
                                {pc::KeyCode::extended(83), 0xffff},   // Delete
                                {pc::KeyCode::extended(59), 0xffbe},   // F1
                                {pc::KeyCode::extended(134), 0xffc9},  // F12
                                {pc::KeyCode::extended(15), 0xfe20},   // Shift+Tab
                                {alt_x, 0x78},                         // Alt+X: x with Alt held
                            });
    keys.insert(keys.end(), others.begin(), others.end());
    keys.push_back({ctrl_c, 0x63});  // Ctrl+C: c with Control held
    return keys;
}

std::vector<unsigned long> expected_presses(const std::vector<KeyToKeysym>& keys) {
    std::vector<unsigned long> want;
    for (const KeyToKeysym& key : keys) {
        // The list holds just the main key, so the modifier's own press is added here: {alt_x,
        // 0x78} becomes 0xffe9, 0x78.
        if (key.code == alt_x) want.push_back(0xffe9);   // Alt_L first
        if (key.code == ctrl_c) want.push_back(0xffe3);  // Control_L first
        want.push_back(key.keysym);
    }
    return want;
}

std::vector<unsigned long> pressed_keysyms(const std::string& log, bool without_case_modifiers) {
    std::vector<unsigned long> keysyms;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        unsigned long keysym = 0;
        // The format must match from the start of the line, so releases (down=0) and unrelated log
        // lines are skipped.
        if (std::sscanf(line.c_str(), "KEY down=1 keysym=0x%lx", &keysym) != 1) continue;
        // Shift_L, Shift_R and Caps_Lock. Control and Alt are kept in either mode, because
        // expected_presses lists them.
        const bool case_modifier = keysym == 0xffe1 || keysym == 0xffe2 || keysym == 0xffe5;
        if (without_case_modifiers && case_modifier) continue;
        keysyms.push_back(keysym);
    }
    return keysyms;
}

}  // namespace test_support
