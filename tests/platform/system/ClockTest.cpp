/*
 * Checks that the clock counts ten million ticks a second, and that an error number stays with the
 * thread that set it while its text comes from the system or a named module.
 */
#include "platform/system/Clock.h"
#include "platform/system/LastError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

TEST(PlatformClock, TicksAreMonotonicAt10MHz)
{
    EXPECT_EQ(platform::clockFrequency(), 10000000);
    const auto a = platform::clockTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto b = platform::clockTicks();
    const double ms = platform::ticksToMilliseconds(b - a);
    // The sleep is 200000 ticks; the upper bound is wide for a busy machine.
    EXPECT_GE(ms, 19.0);
    EXPECT_LT(ms, 1000.0);
}

TEST(PlatformLastError, IsPerThreadAndHasSystemTexts)
{
    platform::setLastError(ENOENT);
    // Starts at -1, so the 0 must come from the new thread.
    int other = -1;
    std::thread([&] { other = platform::lastError(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(platform::lastError(), ENOENT);
    EXPECT_EQ(platform::lastErrorText(ENOENT), QStringLiteral("No such file or directory"));
    EXPECT_TRUE(platform::lastErrorText(0).isEmpty());
    EXPECT_TRUE(platform::lastErrorText(999999).isEmpty());
    platform::registerErrorTextModule(QStringLiteral("Test.dll"), [](int code) {
        return code == 7 ? QStringLiteral("seven") : QString();
    });
    // Registered as Test.dll, so module names match without regard to case.
    EXPECT_EQ(platform::lastErrorText(7, QStringLiteral("test.dll")), QStringLiteral("seven"));
    EXPECT_TRUE(platform::lastErrorText(7, QStringLiteral("none.dll")).isEmpty());
}
