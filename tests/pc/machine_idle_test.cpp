// Idle said aloud: the program releases its time slice when a pass of its loop did nothing, and
// the machine sleeps until new input, a connection it watches, or the timeout. On a manual clock
// the sleeps cost no real time and their length reads off the clock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/multiplex_service.h"

namespace {

using std::chrono::milliseconds;

// Runs what the test gives it at the machine's next look for events, once; counts the presents.
class PlayedInput final : public pc::Frontend {
public:
    std::function<void(pc::Machine&)> next_events;
    unsigned presents = 0;
    void take_events(pc::Machine& machine) override {
        if (next_events) std::exchange(next_events, {})(machine);
    }
    void present(const pc::Machine&) override { ++presents; }
};

class MachineIdle : public ::testing::Test {
protected:
    MachineIdle() {
        machine.set_clock(&clock);
        machine.attach_frontend(&input);
    }
    ~MachineIdle() override {
        machine.attach_frontend(nullptr);
        machine.set_clock(nullptr);
    }
    // How long one release of the time slice slept, on the manual clock.
    pc::Clock::steady_time::duration slept_by_release() {
        const auto before = clock.steady_now();
        machine.release_time_slice();
        return clock.steady_now() - before;
    }

    pc::ManualClock clock;
    pc::Machine machine;
    PlayedInput input;
};

TEST_F(MachineIdle, TheMultiplexCallReleasesTheTimeSliceAndOtherCallsAreLeftAlone) {
    register_block out{};
    machine.call_interrupt(pc::multiplex_vector, register_block{pc::release_time_slice_call}, out);
    EXPECT_EQ(out.ax, 0x1600) << "AL = 0: supported";
    EXPECT_EQ(machine.idle_passes(), 1u);
    EXPECT_EQ(machine.idle_sleeps(), 1u);
    const register_block other{0x1600, 1, 2, 3};
    machine.call_interrupt(pc::multiplex_vector, other, out);
    EXPECT_EQ(out, other);
    EXPECT_EQ(machine.idle_passes(), 1u);
}

// New input ends a sleep before it begins, whatever kind it is; keys that were already waiting do
// not (a program reading the rest of a message must not spin while they wait).
TEST_F(MachineIdle, NewInputCutsTheSleepShortButKeysAlreadyWaitingDoNot) {
    struct Case {
        const char* name;
        std::function<void(pc::Machine&)> events;  // what the frontend brings at the release
        bool sleeps;
    };
    const std::vector<Case> cases = {
        {"nothing", nullptr, true},
        {"a key", [](pc::Machine& m) { m.keyboard().push(pc::KeyCode::of_character('a')); }, false},
        {"a pointer move", [](pc::Machine& m) { m.update_pointer({0.5, 0.25, 0}); }, false},
        {"a button", [](pc::Machine& m) { m.update_pointer({0.0, 0.0, 1}); }, false},
        {"a wheel turn", [](pc::Machine& m) { m.turn_wheel(1); }, false},
        {"a modifier key", [](pc::Machine& m) { m.set_modifier_keys(pc::modifier_key::left_shift); }, false},
        {"a paste", [](pc::Machine& m) { m.queue_paste("text"); }, false},
        {"an end", [](pc::Machine& m) { m.request_end(exit_normal); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Machine fresh;
        fresh.set_clock(&clock);
        fresh.attach_frontend(&input);
        fresh.keyboard().push(pc::KeyCode::of_character('w'));  // waiting before the release
        input.next_events = c.events;
        const auto before = clock.steady_now();
        fresh.release_time_slice();
        EXPECT_EQ(clock.steady_now() - before, c.sleeps ? pc::Machine::idle_wait : milliseconds(0));
        EXPECT_EQ(fresh.idle_sleeps(), c.sleeps ? 1u : 0u);
        fresh.attach_frontend(nullptr);
    }
}

// Input the service step took since the last release is new to the program: the next release
// gives it a pass to look at it instead of sleeping, and the one after sleeps.
TEST_F(MachineIdle, InputTakenSinceTheLastReleaseGetsOnePassBeforeASleep) {
    input.next_events = [](pc::Machine& m) { m.keyboard().push(pc::KeyCode::of_character('k')); };
    machine.service();
    EXPECT_EQ(slept_by_release(), milliseconds(0));
    EXPECT_EQ(slept_by_release(), pc::Machine::idle_wait);
}

// A watched descriptor that becomes ready ends the sleep, and is no longer watched: bytes the
// program leaves unread wake it once, not on every later pass.
TEST_F(MachineIdle, AWatchedDescriptorWakesTheSleepOnce) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    machine.watch_fd(fds[0]);
    EXPECT_EQ(slept_by_release(), pc::Machine::idle_wait) << "nothing ready: the whole wait";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(slept_by_release(), milliseconds(0)) << "slept past the ready descriptor";
    EXPECT_EQ(machine.watched_fd_count(), 0u);
    EXPECT_EQ(slept_by_release(), pc::Machine::idle_wait) << "unread bytes woke every sleep";
    close(fds[0]);
    close(fds[1]);
}

// A screen that changed since it was last shown is shown when its present is due, not a whole
// idle wait later; an unchanged one lets the sleep run its length.
TEST_F(MachineIdle, AChangedScreenIsShownOnTimeWhileTheProgramSleeps) {
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "unchanged");
        machine.service();  // presents, and the screen is as shown
        const unsigned presents = input.presents;
        clock.advance_steady(milliseconds(12));
        if (changed) machine.text().write('x');
        // The present is due 16.7 ms after the last: in 5 ms (rounded up).
        EXPECT_EQ(slept_by_release(), changed ? milliseconds(5) : pc::Machine::idle_wait);
        EXPECT_EQ(input.presents, presents + 1) << "the screen was not shown at the end of the sleep";
        clock.advance_steady(milliseconds(20));
    }
}

}  // namespace
