/*
 * Gives time in 100 ns ticks from the monotonic clock, or from a process-wide test value while its
 * flag is set.
 */
#include "platform/system/Clock.h"

#include <atomic>
#include <ctime>

namespace platform {

namespace {
std::atomic<bool> testClockSet{false};
std::atomic<std::int64_t> testClockValue{0};
} // namespace

std::int64_t monotonicClockTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 550 ns give 20,000,005 ticks; the division drops the last 50 ns.
    return static_cast<std::int64_t>(ts.tv_sec) * kClockFrequency + ts.tv_nsec / 100;
}

std::int64_t clockTicks()
{
    if (testClockSet.load(std::memory_order_acquire))
        return testClockValue.load(std::memory_order_acquire);
    return monotonicClockTicks();
}

double ticksToMilliseconds(std::int64_t ticks)
{
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(kClockFrequency);
}

void setTestClock(std::int64_t ticks)
{
    // The value goes in before the flag, so a reader that sees the flag set also sees this value.
    testClockValue.store(ticks, std::memory_order_release);
    testClockSet.store(true, std::memory_order_release);
}

void advanceTestClock(std::int64_t ticks)
{
    testClockValue.fetch_add(ticks, std::memory_order_acq_rel);
}

void clearTestClock()
{
    testClockSet.store(false, std::memory_order_release);
}

bool isTestClockSet()
{
    return testClockSet.load(std::memory_order_acquire);
}

TestClockScope::TestClockScope() : TestClockScope(monotonicClockTicks()) {}

TestClockScope::TestClockScope(std::int64_t startTicks)
{
    setTestClock(startTicks);
}

TestClockScope::~TestClockScope()
{
    // No earlier test clock is restored: the end of a nested scope ends the outer one's too.
    clearTestClock();
}

} // namespace platform
