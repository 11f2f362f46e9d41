#pragma once
// A key code as a PC's keyboard service returns it: a character key is its code page 437 byte; an
// extended key is the byte 0 and its scan code. One small type from the keyboard buffer to the
// program that reads it.

#include <cstdint>
#include <ostream>

struct key_code {
    uint8_t character = 0;  // 0 for an extended key
    uint8_t scan = 0;       // the scan code of an extended key; 0 for a character key

    static constexpr key_code of_character(uint8_t c) { return {c, 0}; }
    static constexpr key_code extended(uint8_t scan_code) { return {0, scan_code}; }
    constexpr bool is_extended() const { return character == 0; }
    // An extended key of this scan code.
    constexpr bool is_extended(uint8_t scan_code) const { return character == 0 && scan == scan_code; }
    bool operator==(const key_code&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, key_code k) {
    if (k.is_extended()) return out << "(0," << int(k.scan) << ")";
    return out << "(" << int(k.character) << ")";
}
