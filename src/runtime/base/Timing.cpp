/*
 * Turns millisecond waits into deadlines in counter units and polls until a reading reaches them.
 * The waits and the stopwatch take their readings through readCounter, so one installed reader
 * steers them together. Sleep hints come from the same deadline, except while readings are
 * steered.
 */
#include "runtime/base/Timing.h"

#include "platform/system/Clock.h"

#include <atomic>

namespace vortelan {

namespace {

std::atomic<CounterReader> s_reader{nullptr};

// Multiplies before dividing, to keep fractional ticks: 3 ms at a frequency of 3579545 adds 10738,
// where dividing first would give 3 * 3579 = 10737.
std::int64_t deadlineAfter(std::int64_t start, qint64 ms)
{
    return start + std::int64_t(ms) * platform::clockFrequency() / 1000;
}

bool counterSteered()
{
    return s_reader.load() || platform::isTestClockSet();
}

// What sleepMsBefore answers at the reading now, on the clock itself.
double sleepMsBetween(std::int64_t now, std::int64_t deadline)
{
    // With 5 ms left the answer is 3.5; with 1.5 ms or less it is -1.0.
    constexpr double lastLooksMs = 1.5;
    const double leftMs = double(deadline - now) * 1000.0 / double(platform::clockFrequency());
    return leftMs > lastLooksMs ? leftMs - lastLooksMs : -1.0;
}

} // namespace

void setCounterReader(CounterReader reader)
{
    s_reader.store(reader);
}

std::int64_t readCounter()
{
    const CounterReader reader = s_reader.load();
    return reader ? reader() : platform::clockTicks();
}

void busyWaitMs(qint64 ms)
{
    const std::int64_t deadline = deadlineAfter(readCounter(), ms);
    while (readCounter() < deadline) {
    }
}

bool waitMsCallingEachPass(qint64 ms, bool (*pass)(double sleepMs))
{
    const bool steered = counterSteered();
    std::int64_t now = readCounter();
    const std::int64_t deadline = deadlineAfter(now, ms);
    do {
        if (!pass(steered ? -1.0 : sleepMsBetween(now, deadline)))
            return false;
        now = readCounter();
    } while (now < deadline);
    return true;
}

double sleepMsBefore(std::int64_t deadline)
{
    return counterSteered() ? -1.0 : sleepMsBetween(readCounter(), deadline);
}

std::int64_t Stopwatch::elapsedMs()
{
    lastReading = readCounter();
    // A stopwatch whose owner never set its frequency has measured nothing.
    if (frequency <= 0)
        return 0;
    return (lastReading - startReading) * 1000 / frequency;
}

} // namespace vortelan
