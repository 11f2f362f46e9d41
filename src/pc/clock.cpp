/*
 * Turns the system's local time of day, down to the microsecond, into PC timer ticks.
 */
#include "pc/clock.h"

#include <chrono>
#include <ctime>

namespace pc {

uint32_t RealClock::ticks_since_midnight() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                           static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count() %
                                               1000000) / 1e6;
    const auto ticks = static_cast<uint32_t>(seconds / seconds_per_tick);
    // A full day is slightly over 1573040 ticks, so its last two milliseconds reach that count and
    // must wrap to 0.
    return ticks % ticks_per_day;
}

}  // namespace pc
