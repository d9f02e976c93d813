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

// Keeps the run thread's messages moving while it waits: each pass is one pumpOneMessage (at most one
// record of the run-thread queue, then one round of the event queue) and one counter reading, so a
// flood of messages delays the end by at most one message's handling. Abort flags do not end the
// wait early. Run thread only.
void waitMsPumpingMessages(qint64 ms);

// The counter the waits and stopwatches read. Tests install a reader to count and steer the readings;
// null restores the clock.
using CounterReader = std::int64_t (*)();
void setCounterReader(CounterReader reader);
std::int64_t readCounter();

} // namespace vortelan
