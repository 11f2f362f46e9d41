#pragma once
// The BIOS keyboard buffer: key codes as a PC's keyboard service returns them. A character key is
// its code page 437 byte; an extended key is the byte 0 and its scan code.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>

namespace pc {

struct KeyCode {
    uint8_t character = 0;  // 0 for an extended key
    uint8_t scan = 0;       // the scan code of an extended key; 0 for a character key

    static constexpr KeyCode of_character(uint8_t c) { return {c, 0}; }
    static constexpr KeyCode extended(uint8_t scan_code) { return {0, scan_code}; }
    bool is_extended() const { return character == 0; }
    bool operator==(const KeyCode&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, KeyCode k) {
    if (k.is_extended()) return out << "(0," << int(k.scan) << ")";
    return out << "(" << int(k.character) << ")";
}

class KeyboardBuffer {
public:
    static constexpr size_t capacity = 16;

    // Adds a key; a full buffer drops it (as a PC's does) and answers false.
    bool push(KeyCode key) {
        if (keys_.size() >= capacity) return false;
        keys_.push_back(key);
        return true;
    }
    std::optional<KeyCode> pop() {
        if (keys_.empty()) return std::nullopt;
        KeyCode key = keys_.front();
        keys_.pop_front();
        return key;
    }
    bool empty() const { return keys_.empty(); }
    bool full() const { return keys_.size() >= capacity; }
    size_t size() const { return keys_.size(); }
    void clear() { keys_.clear(); }

private:
    std::deque<KeyCode> keys_;
};

}  // namespace pc
