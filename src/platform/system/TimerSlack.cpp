/*
 * Lowers the calling thread's timer slack for a scope's lifetime and sleeps to absolute monotonic
 * deadlines; the scope must end on the thread that created it.
 */
#include "platform/system/TimerSlack.h"

#include "platform/system/Clock.h"

#include <sys/prctl.h>

#include <ctime>

namespace platform {

TimerSlackScope::TimerSlackScope()
{
    const int previous = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    // m_previous stays -1 unless both calls succeed, and the destructor then restores nothing.
    if (previous >= 0 && prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0)
        m_previous = previous;
}

TimerSlackScope::~TimerSlackScope()
{
    if (m_previous > 0)
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_previous), 0, 0, 0);
}

void sleepUntilTicks(std::int64_t targetTicks)
{
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(targetTicks / kClockFrequency);
    deadline.tv_nsec = static_cast<long>((targetTicks % kClockFrequency) * (1'000'000'000 / kClockFrequency));
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}

} // namespace platform
