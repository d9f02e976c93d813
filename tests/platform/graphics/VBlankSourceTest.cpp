#include "platform/graphics/PacedVBlankSource.h"
#include "platform/graphics/VirtualVBlankSource.h"
#include "platform/system/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace platform;

TEST(PlatformVBlank, RatesOutsideTwoTo499HzPaceAt60)
{
    const struct { double in; double out; } cases[] = {
        {60, 60}, {2, 2}, {499, 499}, {59.94, 59.94}, {1, 60}, {1.99, 60}, {499.5, 60}, {0, 60}, {-75, 60},
        {std::nan(""), 60}, {INFINITY, 60},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(pacingRefreshRate(c.in), c.out) << c.in;
    EXPECT_EQ(vblankKindName(VBlankKind::Real), QStringLiteral("real"));
    EXPECT_EQ(vblankKindName(VBlankKind::Paced), QStringLiteral("paced"));
    EXPECT_EQ(vblankKindName(VBlankKind::Virtual), QStringLiteral("virtual"));
}

TEST(PlatformVBlank, ScheduleGivesFirstDeadlineStrictlyAfterNow)
{
    const VBlankSchedule s(1'000'000, 60); // period 166666.67 ticks
    const struct { std::int64_t now; std::int64_t next; } cases[] = {
        {1'000'000, 1'166'667},            // at t0: the first blank after it
        {1'000'001, 1'166'667},
        {1'166'666, 1'166'667},
        {1'166'667, 1'333'333},            // exactly on a blank: the next one
        {1'000'000 + 2'500'000, 1'000'000 + 2'500'000 + 166'667}, // 15 periods in: blank 16
        {11'000'000, 11'166'667},          // one second: exactly 60 periods
        {0, 1'166'667},                    // before t0 (a clock set back)
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.nextAfter(c.now), c.next) << c.now;
    // Deadlines come from t0, never from a running sum: blank 6000 is exactly 100 s later.
    EXPECT_EQ(s.deadline(6000), 1'000'000 + 100 * kClockFrequency);
    EXPECT_EQ(VBlankSchedule(0, 144).deadline(144), kClockFrequency);
}

TEST(PlatformVBlank, VirtualSixtyWaitsAt60HzMoveTestClockExactlyOneSecond)
{
    TestClockScope clock(5 * kClockFrequency);
    VirtualVBlankSource source(60);
    EXPECT_EQ(source.kind(), VBlankKind::Virtual);
    EXPECT_NEAR(source.periodMs(), 16.6667, 0.001);
    const std::int64_t start = clockTicks();
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(source.wait()) << i;
    EXPECT_EQ(clockTicks() - start, 10'000'000);
    EXPECT_EQ(source.lastBlankTicks(), clockTicks());
}

TEST(PlatformVBlank, VirtualWaitAfterTimePassedLandsOnScheduleAndInjectedFailureStopsOneWait)
{
    TestClockScope clock(0);
    VirtualVBlankSource source(75); // 133333.33 ticks
    advanceTestClock(300'000);      // 2.25 periods of work
    ASSERT_TRUE(source.wait());
    EXPECT_EQ(clockTicks(), 400'000); // blank 3, not 300000 + one period

    source.setFailAtWait(3);
    EXPECT_TRUE(source.wait());
    EXPECT_FALSE(source.wait());
    EXPECT_EQ(clockTicks(), 533'333); // the failed wait did not move the clock
    EXPECT_TRUE(source.wait());
    EXPECT_EQ(source.waitCount(), 4);
}

TEST(PlatformVBlank, VirtualSourceSetsTheTestClockWhenNobodyDid)
{
    ASSERT_FALSE(isTestClockSet());
    {
        VirtualVBlankSource source(60);
        EXPECT_TRUE(isTestClockSet());
        const std::int64_t before = clockTicks();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(clockTicks(), before); // the test clock stands still
        ASSERT_TRUE(source.wait());
        EXPECT_EQ(clockTicks() - before, 166'667);
    }
    clearTestClock();
    EXPECT_FALSE(isTestClockSet());
}

TEST(PlatformVBlank, PacedWaitsWakeOnTheScheduleAndLateWorkSkipsBlanks)
{
    PacedVBlankSource source(100); // 10 ms
    EXPECT_EQ(source.kind(), VBlankKind::Paced);
    const VBlankSchedule& s = source.schedule();
    const std::int64_t period = kClockFrequency / 100;
    std::int64_t previous = s.t0();
    for (int i = 0; i < 12; ++i) {
        if (i == 6) // work longer than two periods: the next blank is still on the grid
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(source.wait());
        const std::int64_t woke = monotonicClockTicks();
        const std::int64_t blank = source.lastBlankTicks();
        EXPECT_EQ((blank - s.t0()) % period, 0) << "blank " << i << " is off the t0 + n*P grid";
        EXPECT_GT(blank, previous);
        EXPECT_GE(woke, blank);
        // A busy machine may wake us late and skip a blank, but never off the grid.
        EXPECT_GE(blank - previous, i == 6 ? 3 * period : period) << i;
        previous = blank;
    }
}

TEST(PlatformVBlank, PacedSourceSleepsOnTheRealClockWhileTheTestClockStands)
{
    TestClockScope clock(0);
    PacedVBlankSource source(200);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(source.wait());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(elapsed.count(), 15);
    EXPECT_EQ(clockTicks(), 0);
}
