// The limits of the process a run depends on: raised where the system allows, and said plainly where
// they are too low for a run or for its web pages.
#include "platform/system/ProcessLimits.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

// The expected texts fix the minimums: 32 open files and 16 processes for a plain run, 64 of each
// with web pages. A value equal to the minimum passes, as 64 does, and several low limits are
// joined by a semicolon in the order files, processes, address space.
TEST(ProcessLimits, TooLowLimitsAreSaidForWhatTheRunNeeds)
{
    const struct
    {
        // In order: open files, processes, address space in kB. Rows with two values leave the
        // third at its default, which draws no complaint, and neither does -1.
        platform::ProcessLimits limits;
        bool withPages;
        const char* said;
    } cases[] = {
        {{-1, -1}, true, ""},
        {{64, 64}, true, ""},
        {{40, 200}, false, ""},
        {{40, 200}, true, "the limit of open files (ulimit -n) is 40, and a run with web pages needs at least 64"},
        {{20, 12}, false,
         "the limit of open files (ulimit -n) is 20, and a run needs at least 32; "
         "the limit of processes (ulimit -u) is 12, and a run needs at least 16"},
        {{1024, 40}, true, "the limit of processes (ulimit -u) is 40, and a run with web pages needs at least 64"},
        {{1024, 1024, 1048576}, false, ""},
        {{1024, 1024, 307200}, false,
         "the limit of address space (ulimit -v) is 307200 kB, and a run needs at least 1048576 kB"},
        {{20, -1, 512000}, true,
         "the limit of open files (ulimit -n) is 20, and a run with web pages needs at least 64; "
         "the limit of address space (ulimit -v) is 512000 kB, and a run with web pages needs at least 9437184 kB"},
        // Room for a run is not room for the web engine's renderer.
        {{1024, 1024, 4194304}, false, ""},
        {{1024, 1024, 4194304}, true,
         "the limit of address space (ulimit -v) is 4194304 kB, and a run with web pages needs at least 9437184 kB"},
        {{1024, 1024, 9437184}, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::tooLowLimits(c.limits, c.withPages), QString::fromUtf8(c.said))
            << c.limits.openFiles << " " << c.limits.processes << " " << c.limits.addressSpaceKb << " " << c.withPages;
}

TEST(ProcessLimits, TheSoftLimitOfOpenFilesIsRaisedToTheHardOne)
{
    struct rlimit before = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // The hard limit must lie above the 100 set below, or a raise could not be seen.
    if (before.rlim_max == RLIM_INFINITY || before.rlim_max < 128)
        GTEST_SKIP() << "the hard limit leaves nothing to raise to";
    struct rlimit lowered = before;
    // Only the soft limit goes down; an unprivileged process could not raise a lowered hard limit
    // again.
    lowered.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const platform::ProcessLimits limits = platform::raiseProcessLimits();
    // The result is read and the old limit put back before the checks, so later tests keep the
    // process's own limit whatever the checks find.
    struct rlimit after = {};
    ::getrlimit(RLIMIT_NOFILE, &after);
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(limits.openFiles, static_cast<long long>(before.rlim_max));
    EXPECT_EQ(platform::processLimits().openFiles, limits.openFiles);
}
