#pragma once

#include <QtGlobal>

#include <cstdint>

namespace vortelan {

// Waits finer than a sleep, on the monotonic clock's counter (platform/system/Clock.h). Both read the
// counter once at entry, end at the first later reading that is not below start + ms * frequency /
// 1000, and so make at least one pass even for 0 ms.

// Spins without yielding: for short, precise delays of device protocols. Occupies one processor for
// the whole wait.
void busyWaitMs(qint64 ms);

// The same wait with pass called before each reading after the first, so once even for 0 ms. The run
// thread's wait that pumps its messages (waitMsPumpingMessages, Script.h) is this with its pump.
void waitMsCallingEachPass(qint64 ms, void (*pass)());

// The counter the waits and stopwatches read. Tests install a reader to count and steer the readings;
// null restores the clock.
using CounterReader = std::int64_t (*)();
void setCounterReader(CounterReader reader);
std::int64_t readCounter();

// A stopwatch on the monotonic clock, kept in counter units like the rest of the runtime's timing.
struct Stopwatch
{
    double msPerCount = 0.0;
    std::int64_t frequency = 0;
    std::int64_t lastReading = 0;
    std::int64_t startReading = 0; // 0: not started

    // Whole ms from startReading to now (negative when the start lies ahead), truncated toward zero;
    // stores now in lastReading.
    std::int64_t elapsedMs();
};

} // namespace vortelan
