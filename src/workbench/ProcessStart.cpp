/*
 * Keeps a single clock reading, which is 0 until stampProcessStart runs; stamping again overwrites
 * it.
 */
#include "workbench/ProcessStart.h"

#include "platform/system/Clock.h"

namespace {
std::int64_t s_startTicks = 0;
}

void stampProcessStart()
{
    s_startTicks = platform::monotonicClockTicks();
}

std::int64_t processStartTicks()
{
    return s_startTicks;
}
