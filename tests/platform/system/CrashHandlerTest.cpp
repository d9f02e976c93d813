/*
 * Checks the file name of a crash report, which formatReportName writes into the caller's buffer
 * from a version, a time, a process number and a thread number. One table compares whole names
 * around leap days and the epoch, and a second test tries buffer sizes on both sides of the exact
 * fit. The handler is not installed here.
 */
#include "platform/system/CrashHandler.h"

#include <QDateTime>

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Reads the fields as UTC, so the machine's own time zone cannot shift the expected names.
std::int64_t seconds(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
}

} // namespace

TEST(CrashHandler, ReportNamesCarryVersionLocalTimeProcessAndThread)
{
    const struct {
        // Already shifted to local time and printed as it stands: -1 is the second before the
        // epoch, 19691231-235959.
        std::int64_t localSeconds;
        long pid;
        long tid;
        const char* name;
    } cases[] = {
        {seconds(2019, 3, 1, 9, 5, 7), 1234, 5678, "5.0.14.0-20190301-090507-1234-5678.dmp"},
        {0, 1, 1, "5.0.14.0-19700101-000000-1-1.dmp"},
        {seconds(2020, 2, 29, 23, 59, 59), 4194304, 4194305, "5.0.14.0-20200229-235959-4194304-4194305.dmp"},
        {seconds(2000, 3, 1, 0, 0, 0), 7, 8, "5.0.14.0-20000301-000000-7-8.dmp"},
        {seconds(2100, 2, 28, 12, 0, 0), 7, 8, "5.0.14.0-21000228-120000-7-8.dmp"},
        {seconds(2100, 3, 1, 12, 0, 0), 7, 8, "5.0.14.0-21000301-120000-7-8.dmp"},
        // A local time east of UTC just after the epoch, and one west of it just before.
        {-1, 2, 3, "5.0.14.0-19691231-235959-2-3.dmp"},
        {seconds(1969, 12, 31, 20, 0, 0), 2, 3, "5.0.14.0-19691231-200000-2-3.dmp"},
    };
    for (const auto& c : cases) {
        char name[128];
        const std::size_t length =
            platform::CrashHandler::formatReportName(name, sizeof name, "5.0.14.0", c.localSeconds, c.pid, c.tid);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(length, std::strlen(c.name));
    }
}

TEST(CrashHandler, ReportNameThatDoesNotFitIsNotFormed)
{
    const char* full = "5.0.14.0-20190301-090507-1234-5678.dmp";
    // The name has 38 characters and its closing zero makes 39; with 38 bytes the result is 0 and
    // an empty string, not a cut name.
    const std::size_t needed = std::strlen(full) + 1;
    char name[64];
    // Filled with x, so the empty string checked below must have been written by the call.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(platform::CrashHandler::formatReportName(name, needed - 1, "5.0.14.0", seconds(2019, 3, 1, 9, 5, 7), 1234,
                                                       5678),
              0u);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(platform::CrashHandler::formatReportName(name, needed, "5.0.14.0", seconds(2019, 3, 1, 9, 5, 7), 1234, 5678),
              needed - 1);
    EXPECT_STREQ(name, full);
}

TEST(CrashHandler, NoFolderBeforeInstall)
{
    // Installing here would hand this whole test process to the handler; the crashing children of
    // the runtime's tests do that.
    EXPECT_TRUE(platform::CrashHandler::temporaryFolder().isEmpty());
}
