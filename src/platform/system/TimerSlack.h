#pragma once

#include <cstdint>

namespace platform {

// The run thread's timer slack while frames are timed. The kernel may otherwise let a sleep of the
// calling thread end up to 50 µs late, which shows as jitter on frame deadlines.
class TimerSlackScope {
public:
    // Slack 1 ns for the calling thread; the previous value comes back when the scope ends.
    TimerSlackScope();
    ~TimerSlackScope();
    TimerSlackScope(const TimerSlackScope&) = delete;
    TimerSlackScope& operator=(const TimerSlackScope&) = delete;

private:
    long m_previous = -1;
};

// Sleeps the calling thread until the monotonic clock (Clock.h ticks) reaches the target; at once
// when it has. Wakes early only for a signal.
void sleepUntilTicks(std::int64_t targetTicks);

} // namespace platform
