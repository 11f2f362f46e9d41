#pragma once
// The PC's time of day: ticks since midnight at 1193180 / 65536 (about 18.2) a second, back to 0
// at midnight. The real clock reads local time; tests use a clock they move themselves.

#include <cstdint>

namespace pc {

inline constexpr uint32_t ticks_per_day = 0x1800B0;  // 1573040
inline constexpr double seconds_per_tick = 65536.0 / 1193180.0;

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t ticks_since_midnight() = 0;
    // Seconds since midnight, in steps of one tick.
    float seconds_since_midnight() {
        return static_cast<float>(ticks_since_midnight() * seconds_per_tick);
    }
};

class RealClock final : public Clock {
public:
    uint32_t ticks_since_midnight() override;
};

// A clock that moves only when told: by advance(), or by a fixed number of ticks after every
// reading (so a loop that polls the clock sees time pass without any real wait).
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

private:
    uint32_t ticks_ = 0;
    uint32_t ticks_per_reading_ = 0;
};

}  // namespace pc
