/*
 * Answers interrupt 0x16 out of three bytes of emulated memory, where a program can also read the
 * modifier state directly. The Machine decides which modifiers to show, write_shift_flags spreads
 * them over the bytes, and the handler reads them back to build its registers. Each call refreshes
 * the bytes first, and a status function tells the Machine about the read only once its answer is
 * complete.
 */
#include "pc/keyboard_service.h"

#include "pc/machine.h"

namespace pc {

namespace {

using keyboard_service::fn_extended_shift_status;
using keyboard_service::fn_shift_flags;

// 0040:0018 bits 4 to 7 are the lock keys held, bit 2 SysRq held: function 12h's AH puts SysRq
// at bit 7 and keeps the others where they are.
constexpr uint8_t lock_keys_held = 0xF0;
constexpr uint8_t sysrq_held = 1 << 2;

uint8_t& bios_byte(Machine& machine, uint16_t offset) {
    return *machine.memory_at(bios_data_segment, offset, 1);
}
uint8_t bios_byte(const Machine& machine, uint16_t offset) {
    return *machine.memory_at(bios_data_segment, offset, 1);
}

// `bits` of `byte` set where `on`, cleared where not.
void set_bits(uint8_t& byte, uint8_t bits, bool on) {
    byte = static_cast<uint8_t>(on ? byte | bits : byte & ~bits);
}

}  // namespace

void write_shift_flags(Machine& machine, ModifierKeys keys) {
    using namespace modifier_key;
    uint8_t& flags = bios_byte(machine, shift_flags_offset);
    set_bits(flags, shift_flag::left_shift, keys & left_shift);
    set_bits(flags, shift_flag::right_shift, keys & right_shift);
    set_bits(flags, shift_flag::ctrl, keys & ctrl);
    set_bits(flags, shift_flag::alt, keys & alt);
    uint8_t& flags_2 = bios_byte(machine, shift_flags_2_offset);
    set_bits(flags_2, shift_flag_2::left_ctrl, keys & left_ctrl);
    set_bits(flags_2, shift_flag_2::left_alt, keys & left_alt);
    uint8_t& status_3 = bios_byte(machine, keyboard_status_3_offset);
    set_bits(status_3, keyboard_status_3::right_ctrl, keys & right_ctrl);
    set_bits(status_3, keyboard_status_3::right_alt, keys & right_alt);
}

uint16_t extended_shift_status(const Machine& machine) {
    const uint8_t flags = bios_byte(machine, shift_flags_offset);
    const uint8_t flags_2 = bios_byte(machine, shift_flags_2_offset);
    const uint8_t status_3 = bios_byte(machine, keyboard_status_3_offset);
    // Left Ctrl, left Alt and the lock bits already sit where AH wants them: left Ctrl alone
    // (flags 0x04, flags_2 0x01) gives 0x0104.
    uint8_t high = flags_2 & (shift_flag_2::left_ctrl | shift_flag_2::left_alt | lock_keys_held);
    using keyboard_service::shift_status_bit::right_alt;
    using keyboard_service::shift_status_bit::right_ctrl;
    // The service's constants are bits of the whole AX, hence the shift by 8 to use them in AH.
    if (status_3 & keyboard_status_3::right_ctrl) high |= right_ctrl >> 8;
    if (status_3 & keyboard_status_3::right_alt) high |= right_alt >> 8;
    if (flags_2 & sysrq_held) high |= 1 << 7;
    return static_cast<uint16_t>(high << 8 | flags);
}

void install_keyboard_service(Machine& machine) {
    machine.set_vector(keyboard_vector, [](Machine& m, register_block& r) {
        m.refresh_shift_flags();
        switch (r.ax >> 8) {
            case fn_shift_flags:  // shift flags
                // Only AL is replaced; AH still holds the function number on return.
                r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | bios_byte(m, shift_flags_offset));
                m.shift_flags_read();
                break;
            case fn_extended_shift_status:  // extended shift status, the Super keys in CL
                r.ax = extended_shift_status(m);
                // CX must be filled before shift_flags_read, which may drop a click's modifiers
                // and would leave AX and CX describing different moments.
                r.cx = keyboard_service::super_bits_of(m.shown_modifier_keys());
                m.shift_flags_read();
                break;
            default:  // keys are read through Machine::read_key
                break;
        }
    });
}

}  // namespace pc
