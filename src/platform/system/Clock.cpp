#include "platform/system/Clock.h"

#include <ctime>

namespace platform {

std::int64_t clockTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kClockFrequency + ts.tv_nsec / 100;
}

double ticksToMilliseconds(std::int64_t ticks)
{
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(kClockFrequency);
}

} // namespace platform
