#include "platform/graphics/PacedVBlankSource.h"

#include "platform/system/Clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

PacedVBlankSource::PacedVBlankSource(double hz)
    : m_schedule(monotonicClockTicks(), hz)
{
    m_last = m_schedule.t0();
}

bool PacedVBlankSource::wait()
{
    // The monotonic clock itself, not clockTicks(): this source really sleeps, so a test clock
    // standing still must not turn it into a busy loop.
    const std::int64_t target = m_schedule.nextAfter(monotonicClockTicks());
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(target / kClockFrequency);
    ts.tv_nsec = static_cast<long>((target % kClockFrequency) * 100);
    int rc = 0;
    do {
        rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    } while (rc == EINTR);
    if (rc != 0)
        return false;
    m_last = target;
    return true;
}

} // namespace platform
