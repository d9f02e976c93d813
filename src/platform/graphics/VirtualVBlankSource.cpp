/*
 * Simulates vertical blanks by moving the shared test clock to the next scheduled tick instead of
 * sleeping.
 */
#include "platform/graphics/VirtualVBlankSource.h"

#include "platform/system/Clock.h"

namespace platform {

std::int64_t VirtualVBlankSource::startClock()
{
    if (!isTestClockSet())
        setTestClock(monotonicClockTicks());
    return clockTicks();
}

VirtualVBlankSource::VirtualVBlankSource(double hz)
    : m_schedule(startClock(), hz)
{
    m_last = m_schedule.t0();
}

bool VirtualVBlankSource::wait()
{
    ++m_waits;
    // Only the wait with exactly this number fails, leaving the clock unmoved; later waits succeed
    // again.
    if (m_failAt > 0 && m_waits == m_failAt)
        return false;
    if (!isTestClockSet())
        setTestClock(monotonicClockTicks());
    const std::int64_t target = m_schedule.nextAfter(clockTicks());
    setTestClock(target);
    m_last = target;
    return true;
}

} // namespace platform
