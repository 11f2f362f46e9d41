#include "pc/machine.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    const float s = clock.seconds_since_midnight();
    EXPECT_GE(s, 0.0f);
    EXPECT_LT(s, 86400.0f);
}

TEST(Machine, KeyboardBufferKeepsSixteenKeysInOrder) {
    pc::Machine m;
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
        m.call_interrupt(0x61, r, r);
        FAIL() << "no end of run";
    } catch (const end_of_run& e) {
        EXPECT_EQ(e.exit_status, exit_normal);
    }
    EXPECT_THROW(m.read_key(), end_of_run);
}

TEST(Machine, BellByteBeepsTheSpeaker) {
    pc::Machine m;
    m.text().write("\a\a");
    EXPECT_EQ(m.beeps(), 2u);
}

// The idle wait waits only when everything has been quiet, and wakes for a ready descriptor.
TEST(Machine, IdleWaitOnlyAfterQuietAndWakesOnReadyDescriptor) {
    pc::Machine m;
    m.note_activity();
    m.idle_if_quiet();
    EXPECT_EQ(m.idle_waits(), 0u) << "waited although there was activity just now";

    usleep(25'000);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    m.watch_fd(fds[0]);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    m.idle_if_quiet();
    EXPECT_EQ(m.idle_waits(), 1u);
    // The socket has data the program has not read: no further wait for a while...
    m.idle_if_quiet();
    EXPECT_EQ(m.idle_waits(), 1u);
    // ...and after a read the waits come back once things are quiet again.
    m.note_connection_read();
    usleep(25'000);
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    m.idle_if_quiet();
    EXPECT_EQ(m.idle_waits(), 2u);
    m.unwatch_fd(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// An empty connection read waits for bytes that may be coming, each time, for as long as the
// server takes over them (a wait that ends empty is no sign that nothing is on its way: a slow
// server's next update); not while ready bytes wait to be read.
TEST(Machine, EmptyReadsWaitForAwaitedBytes) {
    pc::Machine m;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    m.watch_fd(fds[0]);

    m.note_connection_read();
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    m.note_empty_read();
    EXPECT_EQ(m.idle_waits(), 1u) << "no wait for the bytes on their way";
    // Ready bytes are read next: no wait until then.
    m.note_empty_read();
    EXPECT_EQ(m.idle_waits(), 1u);

    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    m.note_connection_read();
    m.note_empty_read();
    m.note_empty_read();
    EXPECT_EQ(m.idle_waits(), 3u) << "an empty read spun instead of waiting again";
    m.note_connection_write();
    m.note_empty_read();
    EXPECT_EQ(m.idle_waits(), 4u) << "no wait for the answer to what was sent";

    // The key that woke a wait is in the keyboard buffer by the next read: it goes out first.
    m.keyboard().push(pc::KeyCode::of_character('a'));
    m.note_empty_read();
    EXPECT_EQ(m.idle_waits(), 4u) << "an empty read waited while a key was waiting to be taken";
    // A program that reads on without taking it (an update's bytes still to come) must not spin.
    m.note_empty_read();
    EXPECT_EQ(m.idle_waits(), 5u) << "every empty read skipped its wait while a key waited";
    m.keyboard().clear();
    m.note_empty_read();
    EXPECT_EQ(m.idle_waits(), 6u);

    m.unwatch_fd(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// A program that draws between its reads is busy with what it received, however long ago the last
// byte came: an update of many buffered rectangles reads the empty socket once per rectangle, and
// a wait on each of those reads would stall it. Neither wait comes then.
TEST(Machine, DrawingOnTheScreenIsActivity) {
    const std::vector<std::pair<const char*, std::function<void(pc::Machine&)>>> drawings = {
        {"a pixel", [](pc::Machine& m) { m.vga().plot(3, 4, 9); }},
        {"a row of pixels", [](pc::Machine& m) { m.vga().plot_row(-2, 4, std::vector<uint8_t>(5, 9)); }},
        {"a character", [](pc::Machine& m) { m.text().write('x'); }},
    };
    for (const auto& [what, draw] : drawings) {
        pc::Machine m;
        m.vga().set_mode(pc::VideoMode::mode13);
        m.idle_if_quiet();  // takes in the mode set
        usleep(25'000);
        draw(m);
        m.idle_if_quiet();
        EXPECT_EQ(m.idle_waits(), 0u) << "quiet rule waited right after " << what << " was drawn";
        m.note_connection_read();
        draw(m);
        m.note_empty_read();
        EXPECT_EQ(m.idle_waits(), 0u) << "empty read waited right after " << what << " was drawn";
        usleep(25'000);
        m.idle_if_quiet();
        EXPECT_EQ(m.idle_waits(), 1u) << "no wait once nothing had been drawn for a while";
    }
}

}  // namespace
