/*
 * Exercises the emulated machine at its edges: register passing through interrupt calls, segment
 * arithmetic, the clocks, the key buffer, a requested end and the bell. Each test builds its own
 * machine or clock, so no state carries over from one to the next.
 */
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace {

TEST(Machine, EmptyVectorReturnsTheRegistersUnchanged) {
    pc::Machine m;
    const register_block in{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    register_block out{};
    m.call_interrupt(0x33, in, out);
    EXPECT_EQ(out, in);
}

TEST(Machine, HandlerSeesEveryRegisterAndOwnDataSegmentIsResolved) {
    pc::Machine m;
    register_block seen{};
    // The handler works on the block in place: what it writes to AX and DX comes back in the
    // caller's output, while BX, left alone, returns as the 2 passed in.
    m.set_vector(0x61, [&](pc::Machine&, register_block& r) {
        seen = r;
        r.ax = 0xBEEF;
        r.dx = 0x0705;
    });
    const register_block in{0x1201, 2, 3, 4, 5, 6, 7, 8, own_data_segment, own_data_segment};
    register_block out{};
    m.call_interrupt(0x61, in, out);
    EXPECT_EQ(seen.ax, 0x1201);
    EXPECT_EQ(seen.di, 7);
    EXPECT_EQ(seen.ds, pc::Machine::program_segment);
    EXPECT_EQ(seen.es, pc::Machine::program_segment);
    EXPECT_EQ(out.ax, 0xBEEF);
    EXPECT_EQ(out.dx, 0x0705);
    EXPECT_EQ(out.bx, 2);
    // An explicit segment is passed as it is.
    register_block explicit_in = in;
    explicit_in.es = 0xB800;
    m.call_interrupt(0x61, explicit_in, out);
    EXPECT_EQ(seen.es, 0xB800);
}

TEST(Machine, FarAddressesReachTheSameMemory) {
    pc::Machine m;
    const uint16_t offset = m.allocate(4096);
    const uint16_t next = m.allocate(16);
    // The sum is computed as int, so a second block that wrapped past 64K would fail here rather
    // than compare as higher.
    EXPECT_GE(next, offset + 4096);
    *m.memory_at(pc::Machine::program_segment, offset, 1) = 0x5A;
    // 1000:0100 and 1010:0000 are the same byte.
    EXPECT_EQ(*m.memory_at(0x1000 + offset / 16, static_cast<uint16_t>(offset % 16), 1), 0x5A);
    // The top of the real-mode space is addressable.
    *m.memory_at(0xFFFF, 0xFFFF, 1) = 1;
}

TEST(Machine, ManualClockStepsInTicks) {
    pc::ManualClock clock(10);
    EXPECT_FLOAT_EQ(clock.seconds_since_midnight(), static_cast<float>(10 * pc::seconds_per_tick));
    clock.advance(18);
    EXPECT_NEAR(clock.seconds_since_midnight(), 28 / 18.2065, 1e-4);
    clock.set_ticks_per_reading(2);
    // A reading returns the current count and only then steps it, so the first still gives 28 and
    // the second 30.
    EXPECT_EQ(clock.ticks_since_midnight(), 28u);
    EXPECT_EQ(clock.ticks_since_midnight(), 30u);
    // Back to 0 at midnight.
    clock.set(pc::ticks_per_day - 1);
    clock.set_ticks_per_reading(0);
    clock.advance(1);
    EXPECT_EQ(clock.ticks_since_midnight(), 0u);
}

TEST(Machine, RealClockReadsTheTimeOfDayInTicks) {
    pc::RealClock clock;
    const uint32_t a = clock.ticks_since_midnight();
    EXPECT_LT(a, pc::ticks_per_day);
    // The two readings are checked only against their ranges, not each other, since midnight may
    // fall between them.
    const float s = clock.seconds_since_midnight();
    EXPECT_GE(s, 0.0f);
    EXPECT_LT(s, 86400.0f);
}

TEST(Machine, KeyboardBufferKeepsSixteenKeysInOrder) {
    pc::Machine m;
    // Of the twenty keys 'a' to 't', the first sixteen, 'a' to 'p', are kept; the later four are
    // dropped without displacing older ones.
    for (uint8_t i = 0; i < 20; ++i) m.keyboard().push(pc::KeyCode::of_character(static_cast<uint8_t>('a' + i)));
    for (uint8_t i = 0; i < 16; ++i) {
        auto key = m.read_key();
        ASSERT_TRUE(key);
        EXPECT_EQ(key->character, 'a' + i);
    }
    EXPECT_FALSE(m.read_key());
}

TEST(Machine, RequestedEndIsThrownFromTheNextServiceCall) {
    pc::Machine m;
    m.request_end(exit_normal);
    try {
        register_block r{};
        // No handler is installed at 0x61, yet the call still throws: the pending end counts even
        // for an empty vector.
        m.call_interrupt(0x61, r, r);
        FAIL() << "no end of run";
    } catch (const end_of_run& e) {
        EXPECT_EQ(e.exit_status, exit_normal);
    }
    // Throwing does not use up the request, so a later service call throws again.
    EXPECT_THROW(m.read_key(), end_of_run);
}

TEST(Machine, BellByteBeepsTheSpeaker) {
    pc::Machine m;
    m.text().write("\a\a");
    EXPECT_EQ(m.beeps(), 2u);
}

}  // namespace
