#pragma once
// The modifier keys held, one bit a key. One type all the way: a frontend reports the keys in it,
// the keyboard buffer keeps them with each key, the keyboard service answers them (function 12h,
// keyboard_service_api.h) and the input code tells the server of them, so no layer translates
// another's bits.

#include <cstdint>

using modifier_set = uint8_t;

namespace modifier_key {
inline constexpr modifier_set none = 0;
inline constexpr modifier_set left_shift = 1 << 0;
inline constexpr modifier_set right_shift = 1 << 1;
inline constexpr modifier_set left_ctrl = 1 << 2;
inline constexpr modifier_set right_ctrl = 1 << 3;
inline constexpr modifier_set left_alt = 1 << 4;
inline constexpr modifier_set right_alt = 1 << 5;
inline constexpr modifier_set left_super = 1 << 6;
inline constexpr modifier_set right_super = 1 << 7;
inline constexpr modifier_set shift = left_shift | right_shift;
inline constexpr modifier_set ctrl = left_ctrl | right_ctrl;
inline constexpr modifier_set alt = left_alt | right_alt;
inline constexpr modifier_set super = left_super | right_super;
}  // namespace modifier_key
