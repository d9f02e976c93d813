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

// The same wait with pass called before each reading after the first, so once even for 0 ms; each pass
// is told how long it may sleep (sleepMsBefore from the last reading). A pass that answers false ends
// the wait there, and the wait answers false. The run thread's waits that pump its messages
// (waitMsPumpingMessages, Script.h) are this with their pump.
bool waitMsCallingEachPass(qint64 ms, bool (*pass)(double sleepMs));

// How long a wait on the counter that ends at deadline may sleep now: until 1.5 ms before the deadline,
// after which it only looks, so that a sleep's late wake-up cannot carry it past the deadline. Negative
// means a look without sleeping: then too while the counter is steered (a test's reader or the test
// clock), since it moves only when read or told and a sleep would wait for nothing; a steered counter
// is not read. The run thread holds a real-time priority: its waits must sleep, or the threads it
// waits for (the responder, a medium's player) get no processor on a machine with few of them.
double sleepMsBefore(std::int64_t deadline);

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
