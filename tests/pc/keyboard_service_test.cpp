// The BIOS keyboard service at 0x16 and the shift flags behind it: the bytes of the BIOS data area
// for each modifier key, function 12h at register level, and which keys the program is shown: a
// taken key's own, or the ones held now.

#include "pc/keyboard_service.h"

#include <gtest/gtest.h>

#include "pc/machine.h"

namespace {

namespace mod = pc::modifier_key;

uint8_t bios_byte(const pc::Machine& m, uint16_t offset) { return *m.memory_at(pc::bios_data_segment, offset, 1); }

// Function 12h with every other register set, so that a change to any of them shows.
register_block extended_shift_status(pc::Machine& m) {
    const register_block in{0x1234, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x0202, 0x7777, 0x8888};
    register_block call = in;
    call.ax = 0x12FF;
    register_block out{};
    m.call_interrupt(pc::keyboard_vector, call, out);
    EXPECT_EQ((register_block{out.ax, in.bx, out.cx, in.dx, in.bp, in.si, in.di, in.flags, in.ds, in.es}), out)
        << "only AX and CX change";
    EXPECT_EQ(out.cx & 0xFFFC, 0) << "CL bits 0 and 1 the Super keys, nothing else";
    return out;
}

// Each key where a PC keeps it: 0040:0017, 0040:0018, 0040:0096, and function 12h's AX; the Super
// keys, which have no bits there, in the extension's CL.
TEST(KeyboardService, EachModifierKeyHasItsBitsAndFunction12hReportsThem) {
    struct Case {
        const char* key;
        pc::ModifierKeys held;
        uint8_t at_17, at_18, at_96;
        uint16_t ax;
        uint16_t cx = 0;
    };
    const Case cases[] = {
        {"none", mod::none, 0x00, 0x00, 0x00, 0x0000},
        {"right Shift", mod::right_shift, 0x01, 0x00, 0x00, 0x0001},
        {"left Shift", mod::left_shift, 0x02, 0x00, 0x00, 0x0002},
        {"left Ctrl", mod::left_ctrl, 0x04, 0x01, 0x00, 0x0104},
        {"right Ctrl", mod::right_ctrl, 0x04, 0x00, 0x04, 0x0404},
        {"left Alt", mod::left_alt, 0x08, 0x02, 0x00, 0x0208},
        {"right Alt", mod::right_alt, 0x08, 0x00, 0x08, 0x0808},
        {"both Ctrl keys", mod::ctrl, 0x04, 0x01, 0x04, 0x0504},
        {"Super keys have no bits, only CL", mod::super, 0x00, 0x00, 0x00, 0x0000, 0x0003},
        {"left Super", mod::left_super, 0x00, 0x00, 0x00, 0x0000, 0x0001},
        {"right Super", mod::right_super, 0x00, 0x00, 0x00, 0x0000, 0x0002},
        {"all of them", 0xFF, 0x0F, 0x03, 0x0C, 0x0F0F, 0x0003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        pc::Machine m;
        m.set_modifier_keys(c.held);
        EXPECT_EQ(bios_byte(m, pc::shift_flags_offset), c.at_17);
        EXPECT_EQ(bios_byte(m, pc::shift_flags_2_offset), c.at_18);
        EXPECT_EQ(bios_byte(m, pc::keyboard_status_3_offset), c.at_96);
        const register_block out = extended_shift_status(m);
        EXPECT_EQ(out.ax, c.ax);
        EXPECT_EQ(out.cx, c.cx);
        EXPECT_EQ(keyboard_service::modifiers_of(out.ax, out.cx), c.held) << "what the program reads back";
        EXPECT_EQ(m.shown_modifier_keys(), c.held);
    }
}

TEST(KeyboardService, LockBitsStayAndFunction2GivesTheLowByte) {
    pc::Machine m;
    *m.memory_at(pc::bios_data_segment, pc::shift_flags_offset, 1) = 0x60;    // Num and Caps Lock on
    *m.memory_at(pc::bios_data_segment, pc::shift_flags_2_offset, 1) = 0x44;  // Caps and SysRq held
    m.set_modifier_keys(mod::left_shift);
    m.set_modifier_keys(mod::none);
    EXPECT_EQ(bios_byte(m, pc::shift_flags_offset), 0x60);
    EXPECT_EQ(extended_shift_status(m).ax, 0xC060) << "SysRq held is bit 7 of AH";

    register_block out{};
    m.call_interrupt(pc::keyboard_vector, register_block{0x02AB}, out);
    EXPECT_EQ(out.ax, 0x0260);
    m.call_interrupt(pc::keyboard_vector, register_block{0x0000, 7}, out);
    EXPECT_EQ(out, (register_block{0x0000, 7})) << "keys are not read through the vector";
}

// A key taken shows the keys it was typed with until the next read, whatever is held by then;
// with no key to take, the keys held now show.
TEST(KeyboardService, ATakenKeyShowsItsOwnModifiersUntilTheNextRead) {
    pc::Machine m;
    m.keyboard().push({pc::KeyCode::of_character('A'), mod::left_shift});
    m.keyboard().push(pc::KeyCode::of_character('b'));
    m.set_modifier_keys(mod::right_ctrl | mod::left_super);
    EXPECT_EQ(m.shown_modifier_keys(), mod::right_ctrl | mod::left_super) << "nothing taken yet";

    ASSERT_EQ(m.read_key(), pc::KeyCode::of_character('A'));
    EXPECT_EQ(m.shown_modifier_keys(), mod::left_shift);
    EXPECT_EQ(extended_shift_status(m).ax, 0x0002);
    m.set_modifier_keys(mod::none);
    EXPECT_EQ(m.shown_modifier_keys(), mod::left_shift) << "still the taken key's";

    ASSERT_EQ(m.read_key(), pc::KeyCode::of_character('b'));
    EXPECT_EQ(m.shown_modifier_keys(), mod::none);
    m.set_modifier_keys(mod::left_alt);
    ASSERT_EQ(m.read_key(), std::nullopt);
    EXPECT_EQ(m.shown_modifier_keys(), mod::left_alt) << "no key: the keys held now";
    m.set_modifier_keys(mod::right_shift);
    EXPECT_EQ(extended_shift_status(m).ax, 0x0001) << "and they follow the frontend";
}

// A click made with Ctrl held and Ctrl let go of at once (all before the program looks) is still
// shown with Ctrl until the program has counted it and read the flags once more.
TEST(KeyboardService, AClickShowsTheModifiersItWasMadeWithUntilCountedAndRead) {
    pc::Machine m;
    m.set_modifier_keys(mod::left_ctrl);
    m.update_pointer({0.5, 0.5, 1});
    m.update_pointer({0.5, 0.5, 0});
    m.set_modifier_keys(mod::right_shift);
    EXPECT_EQ(m.shown_modifier_keys(), mod::left_ctrl);
    EXPECT_EQ(extended_shift_status(m).ax, 0x0104) << "not counted yet: asking changes nothing";
    EXPECT_EQ(extended_shift_status(m).ax, 0x0104);
    m.pointer_activity().buttons[0] = {};  // what the driver's functions 5 and 6 do
    EXPECT_EQ(extended_shift_status(m).ax, 0x0104) << "the read that goes with the count";
    EXPECT_EQ(extended_shift_status(m).ax, 0x0001) << "then the keys held now";
}

// The same for Super, whose keys come in the same answer: the read that goes with the count still
// has them, however soon they were let go of.
TEST(KeyboardService, AClickShowsTheSuperKeyItWasMadeWithInTheSameAnswer) {
    pc::Machine m;
    m.set_modifier_keys(mod::left_super);
    m.update_pointer({0.5, 0.5, 1});
    m.update_pointer({0.5, 0.5, 0});
    m.set_modifier_keys(mod::none);
    m.pointer_activity().buttons[0] = {};
    EXPECT_EQ(extended_shift_status(m).cx, keyboard_service::super_bit::left_super) << "the read that goes with the count";
    EXPECT_EQ(extended_shift_status(m).cx, 0) << "then the keys held now";
}

}  // namespace
