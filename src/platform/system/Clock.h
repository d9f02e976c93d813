#pragma once

#include <cstdint>

namespace platform {

// The runtime's one time base: the monotonic clock, read as a counter with a fixed frequency.
// Callers convert ticks to milliseconds themselves, so the frequency is part of the contract.
constexpr std::int64_t kClockFrequency = 10'000'000; // 100 ns ticks

std::int64_t clockTicks();
inline std::int64_t clockFrequency() { return kClockFrequency; }
double ticksToMilliseconds(std::int64_t ticks);

// The monotonic clock itself, even while the test clock below stands in for it. Whatever really
// sleeps (the paced vertical blank) has to measure against this one.
std::int64_t monotonicClockTicks();

// Test clock: while set, clockTicks() answers a value that only moves when told to, so frame
// arithmetic and timing loops can be tested without sleeping. Process-wide; safe to read from any
// thread.
void setTestClock(std::int64_t ticks);
void advanceTestClock(std::int64_t ticks);
void clearTestClock();
bool isTestClockSet();

// Sets the test clock for a scope (starting where the monotonic clock stands unless told otherwise)
// and clears it again when the scope ends.
class TestClockScope {
public:
    TestClockScope();
    explicit TestClockScope(std::int64_t startTicks);
    ~TestClockScope();
    TestClockScope(const TestClockScope&) = delete;
    TestClockScope& operator=(const TestClockScope&) = delete;
};

} // namespace platform
