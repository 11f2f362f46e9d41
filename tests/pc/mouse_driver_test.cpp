// The mouse driver at 0x33, register by register: one machine, a sequence of calls whose effects
// build on each other (ranges set, then read), each with the whole register block in and out.

#include "pc/drivers/mouse_driver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Step {
    const char* what;
    pc::PointerState pointer;
    register_block in;
    register_block out;
};

// Registers the driver must hand back untouched, in every step.
constexpr uint16_t bp = 0x1111, si = 0x2222, di = 0x3333, fl = 0x0202, ds = 0x4444, es = 0x5555;

constexpr register_block regs(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    return {ax, bx, cx, dx, bp, si, di, fl, ds, es};
}

constexpr uint16_t u(int16_t value) { return static_cast<uint16_t>(value); }

const Step steps[] = {
    {"reset answers present and three buttons", {}, regs(0, 0x1234, 5, 6), regs(0xFFFF, 3, 5, 6)},
    {"after a reset the ranges are 0..639 and 0..199", {1.0, 1.0, 0}, regs(3, 9, 9, 9),
     regs(3, 0, 639, 199)},
    {"hide changes no register", {}, regs(2, 7, 8, 9), regs(2, 7, 8, 9)},
    {"horizontal range with CX > DX", {}, regs(7, 1, 640, 0), regs(7, 1, 640, 0)},
    {"vertical range with CX < DX", {}, regs(8, 1, 10, 209), regs(8, 1, 10, 209)},
    {"left and top edges are the minima", {0.0, 0.0, 0}, regs(3, 0, 0, 0), regs(3, 0, 0, 10)},
    {"right and bottom edges are the maxima", {1.0, 1.0, 0}, regs(3, 0, 0, 0),
     regs(3, 0, 640, 209)},
    {"linear in between, half to even", {0.25, 0.5, 0}, regs(3, 0, 0, 0), regs(3, 0, 160, 110)},
    {"a pointer beyond the edges is held inside the range", {1.5, -0.25, 0}, regs(3, 0, 0, 0),
     regs(3, 0, 640, 10)},
    {"NaN counts as the minimum edge", {std::nan(""), 1.0, 0}, regs(3, 0, 0, 0),
     regs(3, 0, 0, 209)},
    {"buttons: left and middle", {0.0, 0.0, 0x05}, regs(3, 0, 0, 0), regs(3, 5, 0, 10)},
    {"buttons: right alone", {0.0, 0.0, 0x02}, regs(3, 0, 0, 0), regs(3, 2, 0, 10)},
    {"buttons beyond the three are not reported", {0.0, 0.0, 0xFA}, regs(3, 0, 0, 0),
     regs(3, 2, 0, 10)},
    {"limits are signed: -10 is below 10", {}, regs(7, 1, u(-10), 10), regs(7, 1, u(-10), 10)},
    {"a negative minimum is reported", {0.0, 0.0, 0}, regs(3, 0, 0, 0), regs(3, 0, u(-10), 10)},
    {"an equal pair pins the position", {}, regs(8, 1, 50, 50), regs(8, 1, 50, 50)},
    {"pinned vertical position", {1.0, 0.3, 0}, regs(3, 0, 0, 0), regs(3, 0, 10, 50)},
    {"a function it does not offer changes nothing", {1.0, 1.0, 1}, regs(4, 1, 2, 3),
     regs(4, 1, 2, 3)},
    {"a second reset restores the default ranges", {}, regs(0, 0, 0, 0), regs(0xFFFF, 3, 0, 0)},
    {"default ranges again", {1.0, 1.0, 1}, regs(3, 0, 0, 0), regs(3, 1, 639, 199)},
};

TEST(MouseDriver, RegisterTable) {
    pc::Machine machine;
    pc::install_mouse_driver(machine);
    ASSERT_TRUE(machine.has_vector(pc::mouse_vector));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        machine.pointer() = step.pointer;
        register_block out{};
        machine.call_interrupt(pc::mouse_vector, step.in, out);
        EXPECT_EQ(out, step.out);
    }
}

TEST(MouseDriver, EveryFractionMapsInsideTheRange) {
    // A 0..639 range over a 320-pixel-wide pointer: both edges reachable, nothing beyond them.
    const pc::MouseRange range{0, 639};
    int16_t lowest = 32767;
    int16_t highest = -32768;
    for (int pixel = -5; pixel <= 325; ++pixel) {
        const int16_t x = pc::position_in_range(pixel / 320.0, range);
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 639);
    // The widest signed range does not overflow in between.
    EXPECT_EQ(pc::position_in_range(1.0, {-32768, 32767}), 32767);
    EXPECT_EQ(pc::position_in_range(0.0, {-32768, 32767}), -32768);
}

}  // namespace

namespace {

register_block call(pc::Machine& machine, register_block in) {
    register_block out{};
    machine.call_interrupt(pc::mouse_vector, in, out);
    return out;
}

// The frontend's button changes and wheel turns, counted between the program's looks: functions
// 5 and 6 give the presses and releases of one button and where the last happened, function 3's
// BH the wheel; each look clears what it reported, and a reset clears them all.
TEST(MouseDriver, PressesReleasesAndTheWheelAreCountedBetweenLooks) {
    pc::Machine machine;
    pc::install_mouse_driver(machine);
    EXPECT_EQ(call(machine, regs(0x11, 0, 0, 0)), regs(0x574D, 0, 1, 0)) << "a wheel is there";
    call(machine, regs(0, 0, 0, 0));  // ranges 0..639 and 0..199

    // Two left clicks, the second released elsewhere, and a right press still held: all between
    // two looks, as a touchpad's taps come.
    machine.update_pointer({0.5, 0.5, 1});
    machine.update_pointer({0.5, 0.5, 0});
    machine.update_pointer({0.25, 0.0, 1});
    machine.update_pointer({1.0, 1.0, 0});
    machine.update_pointer({1.0, 1.0, 2});
    machine.turn_wheel(-3);

    struct Look {
        const char* what;
        register_block in, out;
    };
    const Look looks[] = {
        {"left presses, at the last", regs(5, 0, 0, 0), regs(2, 2, 160, 0)},
        {"cleared once told", regs(5, 0, 0, 0), regs(2, 0, 160, 0)},
        {"left releases, at the last", regs(6, 0, 0, 0), regs(2, 2, 639, 199)},
        {"right pressed once, not released", regs(5, 1, 0, 0), regs(2, 1, 639, 199)},
        {"", regs(6, 1, 0, 0), regs(2, 0, 0, 0)},
        {"middle untouched", regs(5, 2, 0, 0), regs(2, 0, 0, 0)},
        {"no fourth button", regs(5, 3, 9, 9), regs(2, 0, 639, 199)},
        {"the wheel in BH: three notches away", regs(3, 0, 0, 0), regs(3, 0xFD02, 639, 199)},
        {"told once", regs(3, 0, 0, 0), regs(3, 0x0002, 639, 199)},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.what);
        EXPECT_EQ(call(machine, look.in), look.out);
    }

    // More notches than a signed byte holds come over several looks.
    machine.turn_wheel(200);
    EXPECT_EQ(call(machine, regs(3, 0, 0, 0)).bx, 0x7F02);
    EXPECT_EQ(call(machine, regs(3, 0, 0, 0)).bx, 0x4902);
    // A reset forgets what was counted.
    machine.update_pointer({1.0, 1.0, 0});
    machine.turn_wheel(1);
    call(machine, regs(0, 0, 0, 0));
    EXPECT_EQ(call(machine, regs(6, 1, 0, 0)).bx, 0);
    EXPECT_EQ(call(machine, regs(3, 0, 0, 0)).bx, 0);
}

}  // namespace
