#pragma once

#include <cstdint>

namespace platform {

// The runtime's one time base: the monotonic clock, read as a counter with a fixed frequency.
// Callers convert ticks to milliseconds themselves, so the frequency is part of the contract.
constexpr std::int64_t kClockFrequency = 10'000'000; // 100 ns ticks

std::int64_t clockTicks();
inline std::int64_t clockFrequency() { return kClockFrequency; }
double ticksToMilliseconds(std::int64_t ticks);

} // namespace platform
