/*
 * Checks how a local time stamp is limited by the time a display server reports. A stamp later
 * than the server's ms plus the slack is pulled back to that bound, and a server time that is
 * ahead or far behind leaves it alone.
 */
#include "platform/graphics/ServerTime.h"
#include "platform/system/Clock.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ServerTime, AStampTakenLateIsHeldToTheServersClock)
{
    constexpr std::int64_t ms = kClockFrequency / 1000;
    const std::int64_t now = 5'000'000 * ms + ms / 3; // a third of a ms into ms 5,000,000
    struct Case {
        const char* what;
        std::int64_t serverMs;
        int slackMs;
        std::int64_t stamp;
    };
    // With slack 2, a server at 4,999,960 bounds the stamp to ms 4,999,962. At 4,999,999 the bound
    // is 5,000,001, later than now, so now stays.
    const Case cases[] = {
        {"answer taken at once", 5'000'000, 2, now},
        {"server a ms behind: still within its bound", 4'999'999, 2, now},
        {"the same with a server on the fine clock", 4'999'999, 1, 5'000'000 * ms},
        {"taken 40 ms late", 4'999'960, 2, 4'999'962 * ms},
        {"taken 40 ms late, fine clock", 4'999'960, 1, 4'999'961 * ms},
        {"taken 1000 ms late", 4'999'000, 2, 4'999'002 * ms},
        {"another clock: far behind", 3'000'000, 2, now},
        {"another clock: ahead", 5'000'001, 2, now},
        // Servers count in 32 bits from their own start: only the low 32 bits are compared.
        {"carried past 32 bits", 5'000'000 - 40 + (std::int64_t(1) << 32), 2, 4'999'962 * ms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boundByServerTime(c.serverMs, now, c.slackMs), c.stamp) << c.what;
}
