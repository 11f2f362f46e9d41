#pragma once
// The PC's time of day: ticks since midnight at 1193180 / 65536 (about 18.2) a second, back to 0
// at midnight; and the machine's own steady time, which paces its service step and its idle
// sleeps. The real clock reads the host's clocks and really sleeps; tests use a clock they move
// themselves, on which a sleep costs no real time.

#include <chrono>
#include <cstdint>
#include <poll.h>
#include <span>

namespace pc {

inline constexpr uint32_t ticks_per_day = 0x1800B0;  // 1573040
inline constexpr double seconds_per_tick = 65536.0 / 1193180.0;

class Clock {
public:
    using steady_time = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual uint32_t ticks_since_midnight() = 0;
    // Seconds since midnight, in steps of one tick.
    float seconds_since_midnight() {
        return static_cast<float>(ticks_since_midnight() * seconds_per_tick);
    }
    // The machine's pacing time (when it last took events, presented, how long it slept).
    virtual steady_time steady_now() = 0;
    // Waits up to `timeout` for one of `fds` to be ready, as poll() does: the number ready, 0 when
    // none became ready in time (or a signal broke the wait off).
    virtual int wait_for_ready(std::span<pollfd> fds, std::chrono::milliseconds timeout) = 0;
};

class RealClock final : public Clock {
public:
    uint32_t ticks_since_midnight() override;
    steady_time steady_now() override { return std::chrono::steady_clock::now(); }
    int wait_for_ready(std::span<pollfd> fds, std::chrono::milliseconds timeout) override;
};

// A clock that moves only when told. Its ticks move by advance(), or by a fixed number after every
// reading (so a loop that polls the clock sees time pass without any real wait). Its steady time
// moves by advance_steady() and by the waits: a wait looks at the descriptors once, without
// blocking, and when none is ready its whole timeout passes at once. The two move apart, so that
// a test that counts ticks is not disturbed by the machine's sleeps.
class ManualClock final : public Clock {
public:
    explicit ManualClock(uint32_t start_ticks = 0) : ticks_(start_ticks % ticks_per_day) {}
    uint32_t ticks_since_midnight() override {
        const uint32_t now = ticks_;
        advance(ticks_per_reading_);
        return now;
    }
    void advance(uint32_t ticks) { ticks_ = (ticks_ + ticks) % ticks_per_day; }
    void set(uint32_t ticks) { ticks_ = ticks % ticks_per_day; }
    void set_ticks_per_reading(uint32_t ticks) { ticks_per_reading_ = ticks; }
    uint32_t peek() const { return ticks_; }

    steady_time steady_now() override { return steady_; }
    void advance_steady(std::chrono::steady_clock::duration by) { steady_ += by; }
    int wait_for_ready(std::span<pollfd> fds, std::chrono::milliseconds timeout) override;

private:
    uint32_t ticks_ = 0;
    uint32_t ticks_per_reading_ = 0;
    // Far enough from the clock's epoch that "long ago" (a time point of zero) is long past.
    steady_time steady_ = steady_time{} + std::chrono::hours(1);
};

}  // namespace pc
