#pragma once
// The BIOS keyboard service at interrupt 0x16 and the shift flags it reports, kept where a PC
// keeps them: in the BIOS data area at 0040:0017 and 0040:0018, with the right-hand Ctrl and Alt
// keys of the enhanced keyboard at 0040:0096.
//
// Functions (common/keyboard_service_api.h): 02h the shift flags in AL (0040:0017); 12h the
// extended shift status, with the Super keys in CL. Any other function returns the registers
// unchanged: keys are taken with Machine::read_key.

#include <cstdint>

#include "common/keyboard_service_api.h"
#include "pc/keyboard.h"

namespace pc {

class Machine;

inline constexpr uint8_t keyboard_vector = keyboard_service::interrupt_number;

// The BIOS data area and its shift-flag bytes.
inline constexpr uint16_t bios_data_segment = 0x0040;
inline constexpr uint16_t shift_flags_offset = 0x17;           // 0040:0017
inline constexpr uint16_t shift_flags_2_offset = 0x18;         // 0040:0018
inline constexpr uint16_t keyboard_status_3_offset = 0x96;     // 0040:0096

// 0040:0017
namespace shift_flag {
inline constexpr uint8_t right_shift = 1 << 0;
inline constexpr uint8_t left_shift = 1 << 1;
inline constexpr uint8_t ctrl = 1 << 2;  // either Ctrl key
inline constexpr uint8_t alt = 1 << 3;   // either Alt key
}  // namespace shift_flag
// 0040:0018
namespace shift_flag_2 {
inline constexpr uint8_t left_ctrl = 1 << 0;
inline constexpr uint8_t left_alt = 1 << 1;
}  // namespace shift_flag_2
// 0040:0096
namespace keyboard_status_3 {
inline constexpr uint8_t right_ctrl = 1 << 2;
inline constexpr uint8_t right_alt = 1 << 3;
}  // namespace keyboard_status_3

// Writes the Shift, Ctrl and Alt bits of the three bytes for these keys; the lock and other
// bits stay as they are. The Super keys have no bits.
void write_shift_flags(Machine& machine, ModifierKeys keys);
// What function 12h answers in AX.
uint16_t extended_shift_status(const Machine& machine);

// Installs the service on the machine's keyboard vector.
void install_keyboard_service(Machine& machine);

}  // namespace pc
