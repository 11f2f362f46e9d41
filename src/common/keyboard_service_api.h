#pragma once
// The keyboard service at interrupt 16h as the program calls it and the machine answers it: the
// function numbers in AH, and the layout of function 12h's answer. Written once, as a BIOS
// reference's table is, so caller and service cannot drift apart.
//
// Function 12h, the extended shift status: AL as the BIOS data area's 0040:0017 (bit 0 right
// Shift, 1 left Shift, 2 either Ctrl, 3 either Alt, 4 to 7 the lock states), AH bit 0 left Ctrl,
// 1 left Alt, 2 right Ctrl, 3 right Alt, 4 Scroll Lock, 5 Num Lock, 6 Caps Lock and 7 SysRq held.
//
// The Windows (Super) keys came after the BIOS's flags were laid out. As later BIOSes extended
// function 12h for the keys they added, this service also answers them in CL: bit 0 left Super,
// bit 1 right Super, CH 0. A caller clears CX first; a BIOS without the extension leaves CX as it
// came, so there no Super key is ever seen rather than a wrong one. Having them in the same answer
// as Shift, Ctrl and Alt matters: the service shows the keys a click was made with only until that
// answer has been given, so a second call would find the keys held by then.

#include <cstdint>

#include "common/modifier_keys.h"

namespace keyboard_service {

inline constexpr uint8_t interrupt_number = 0x16;
inline constexpr uint8_t fn_shift_flags = 0x02;
inline constexpr uint8_t fn_extended_shift_status = 0x12;

// Function 12h's AX.
namespace shift_status_bit {
inline constexpr uint16_t right_shift = 0x0001;
inline constexpr uint16_t left_shift = 0x0002;
inline constexpr uint16_t either_ctrl = 0x0004;
inline constexpr uint16_t either_alt = 0x0008;
inline constexpr uint16_t left_ctrl = 0x0100;
inline constexpr uint16_t left_alt = 0x0200;
inline constexpr uint16_t right_ctrl = 0x0400;
inline constexpr uint16_t right_alt = 0x0800;
}  // namespace shift_status_bit
// Function 12h's CL (the extension).
namespace super_bit {
inline constexpr uint8_t left_super = 0x01;
inline constexpr uint8_t right_super = 0x02;
}  // namespace super_bit

// The modifier keys function 12h's AX and CL report. The left and right Ctrl and Alt keys have
// bits of their own in AH; AL's "either" bits add nothing to them.
constexpr modifier_set modifiers_of(uint16_t ax, uint16_t cx) {
    struct source {
        uint16_t bits;
        modifier_set key;
    };
    constexpr source from_ax[] = {
        {shift_status_bit::left_shift, modifier_key::left_shift},
        {shift_status_bit::right_shift, modifier_key::right_shift},
        {shift_status_bit::left_ctrl, modifier_key::left_ctrl},
        {shift_status_bit::right_ctrl, modifier_key::right_ctrl},
        {shift_status_bit::left_alt, modifier_key::left_alt},
        {shift_status_bit::right_alt, modifier_key::right_alt},
    };
    modifier_set held = modifier_key::none;
    for (const source& s : from_ax) {
        if (ax & s.bits) held |= s.key;
    }
    if (cx & super_bit::left_super) held |= modifier_key::left_super;
    if (cx & super_bit::right_super) held |= modifier_key::right_super;
    return held;
}

// Function 12h's CL for these keys.
constexpr uint8_t super_bits_of(modifier_set keys) {
    return static_cast<uint8_t>(((keys & modifier_key::left_super) ? super_bit::left_super : 0) |
                                ((keys & modifier_key::right_super) ? super_bit::right_super : 0));
}

}  // namespace keyboard_service
