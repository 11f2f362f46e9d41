#pragma once
// The BIOS keyboard buffer: key codes as a PC's keyboard service returns them (common/key_code.h).
// Each key keeps the
// modifier keys that were held when it was typed, so a program that takes it later still learns
// how it was typed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>

#include "common/key_code.h"
#include "common/modifier_keys.h"

namespace pc {

using KeyCode = ::key_code;

// The modifier keys held, as a frontend reports them (common/modifier_keys.h). The BIOS keeps the
// Shift, Ctrl and Alt keys in its shift-flag bytes (keyboard_service.h); the Windows (Super) keys
// of later keyboards have no bits there and are kept beside them.
using ModifierKeys = modifier_set;
namespace modifier_key = ::modifier_key;

// A key as the buffer holds it: its code and the modifier keys held when it was typed.
struct TypedKey {
    KeyCode code;
    ModifierKeys modifiers = modifier_key::none;

    constexpr TypedKey() = default;
    // A key typed with no modifier key held (or none the frontend can tell).
    constexpr TypedKey(KeyCode key) : code(key) {}  // NOLINT: implicit on purpose
    constexpr TypedKey(KeyCode key, ModifierKeys held) : code(key), modifiers(held) {}
    bool operator==(const TypedKey&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TypedKey& k) {
    out << k.code;
    if (k.modifiers != modifier_key::none) out << "+mod" << int(k.modifiers);
    return out;
}

class KeyboardBuffer {
public:
    static constexpr size_t capacity = 16;

    // Adds a key; a full buffer drops it (as a PC's does) and answers false.
    bool push(TypedKey key) {
        if (keys_.size() >= capacity) return false;
        keys_.push_back(key);
        ++pushed_;
        return true;
    }
    // How many keys have been taken in so far: tells a new key from one that has waited a while.
    uint64_t pushed() const { return pushed_; }
    std::optional<TypedKey> pop_typed() {
        if (keys_.empty()) return std::nullopt;
        TypedKey key = keys_.front();
        keys_.pop_front();
        return key;
    }
    std::optional<KeyCode> pop() {
        if (auto key = pop_typed()) return key->code;
        return std::nullopt;
    }
    bool empty() const { return keys_.empty(); }
    bool full() const { return keys_.size() >= capacity; }
    size_t size() const { return keys_.size(); }
    void clear() { keys_.clear(); }

private:
    std::deque<TypedKey> keys_;
    uint64_t pushed_ = 0;
};

}  // namespace pc
