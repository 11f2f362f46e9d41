/*
 * Turns the host's local time into PC ticks and waits on descriptors with poll(), the manual clock
 * moving its steady time instead of blocking.
 */
#include "pc/clock.h"

#include <algorithm>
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
    // A full day is about 1573040.04 ticks, so its last few milliseconds reach 1573040 and wrap to
    // 0.
    return ticks % ticks_per_day;
}

namespace {

int poll_for(std::span<pollfd> fds, int timeout_ms) {
    const int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout_ms);
    return ready > 0 ? ready : 0;  // a signal's interruption is seen through the signal pipe
}

}  // namespace

int RealClock::wait_for_ready(std::span<pollfd> fds, std::chrono::milliseconds timeout) {
    // poll() takes a negative timeout as no limit, so one already past becomes 0.
    return poll_for(fds, static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0)));
}

int ManualClock::wait_for_ready(std::span<pollfd> fds, std::chrono::milliseconds timeout) {
    const int ready = poll_for(fds, 0);
    // A ready descriptor ends the wait at once, so no time passes.
    if (ready == 0 && timeout.count() > 0) steady_ += timeout;
    return ready;
}

}  // namespace pc
