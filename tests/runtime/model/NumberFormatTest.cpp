/*
 * Checks rounding, number text in both directions, factorials and the lock class. Formatting and
 * reading depend on the process-wide default locale, so the fixture sets it before each of its
 * tests and puts the system locale back afterwards. The system locale itself can't be swapped
 * within a running process in the same way, so the last test starts this executable again with a
 * German environment and lets it run the one test meant for that.
 */
#include "runtime/model/NumberFormat.h"
#include "runtime/base/CriticalSectionLock.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vortelan;

namespace {

// The formatting follows the default locale; these tests pin it to "." whatever the caller's locale.
class NumberFormatTest : public ::testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    // Also undoes a default that a test set in its own body, as the German one does, so the next
    // test doesn't inherit it.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

TEST(RoundToInt, RoundsHalvesTowardPlusInfinity)
{
    // The results follow floor(x + 0.5): -2.5 becomes floor(-2.0) = -2, while -2.6 becomes
    // floor(-2.1) = -3. A rounding that moves halves away from zero would give -3 for both. At
    // 1e15 a double still holds the half exactly, so that case is a true tie.
    const struct {
        double x;
        std::int64_t expected;
    } cases[] = {
        {2.5, 3},  {-2.5, -2}, {-2.6, -3}, {-0.5, 0},  {0.5, 1},   {0.49, 0},
        {-0.51, -1}, {7.0, 7}, {-7.0, -7}, {1e15 + 0.5, 1000000000000001LL}, {-1.5, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundToInt(c.x), c.expected) << c.x;
}

TEST(RoundToInt, SaturatesOutsideTheIntegerRange)
{
    // Converting a double outside the integer range is undefined in C++, so the limits must be
    // handled before the cast. NaN fits neither end and gives 0.
    EXPECT_EQ(roundToInt(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(roundToInt(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(roundToInt(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST_F(NumberFormatTest, FormatsFixedPointAndTrimsZeros)
{
    // Trimming applies to decimals only: 100 with 0 decimals must stay "100" and not shrink to
    // "1". The 19 decimals of 0.1 show the stored double, which lies slightly above 0.1.
    const struct {
        double x;
        int decimals;
        const char* expected;
    } cases[] = {
        {2.5, 3, "2.5"},
        {3.0, 2, "3"},
        {100.0, 0, "100"},
        {0.1, 19, "0.1000000000000000056"},
        {1234567.0, 2, "1234567"},
        {1.0 / 3.0, 2, "0.33"},
        {1e20, 0, "100000000000000000000"},
        {0.0, 5, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.x, c.decimals), QString::fromLatin1(c.expected)) << c.x << " " << c.decimals;
}

TEST_F(NumberFormatTest, WidthCutsTheDecimalsBack)
{
    // The old content must be replaced, not appended to.
    QString text = QStringLiteral("stale");
    // "123.456" has 7 characters, more than the width of 5. Three digits before the point leave 2
    // decimals, so the result has 5 digits and is 6 characters long with the point.
    formatNumberToWidth(123.456, text, 5, 3);
    EXPECT_EQ(text, QStringLiteral("123.46"));

    // Short enough, or no width: the first text stands.
    formatNumberToWidth(123.456, text, 7, 3);
    EXPECT_EQ(text, QStringLiteral("123.456"));
    formatNumberToWidth(123.456, text, 0, 3);
    EXPECT_EQ(text, QStringLiteral("123.456"));

    // The point lies beyond the width: no decimals at all.
    formatNumberToWidth(123456.75, text, 3, 2);
    // The width never shortens the integer part: the text keeps 6 digits at a width of 3, and .75
    // rounds the last one up.
    EXPECT_EQ(text, QStringLiteral("123457"));

    // What the expression values ask for.
    formatNumberToWidth(0.1, text, 349, 19);
    EXPECT_EQ(text, QStringLiteral("0.1000000000000000056"));
}

TEST_F(NumberFormatTest, ReadsNumbersInTheLocaleThenInC)
{
    // Replaces the "." that SetUp chose, so the comma is now the first form tried.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    bool ok = false;
    EXPECT_DOUBLE_EQ(readLocaleNumber(QStringLiteral("2,5"), &ok), 2.5);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(readLocaleNumber(QStringLiteral("2.5"), &ok), 2.5);
    EXPECT_TRUE(ok);
    // A failed read returns 0.0, which is also a valid number; only ok tells them apart.
    EXPECT_EQ(readLocaleNumber(QStringLiteral("abc"), &ok), 0.0);
    EXPECT_FALSE(ok);
}

TEST(Factorial, SmallValuesAndSaturation)
{
    // Zero and negative arguments give 1. 12! is the last to fit in 32 bits, as 13! would be
    // 6227020800.
    EXPECT_EQ(factorial(-3), 1);
    EXPECT_EQ(factorial(0), 1);
    EXPECT_EQ(factorial(1), 1);
    EXPECT_EQ(factorial(5), 120);
    EXPECT_EQ(factorial(12), 479001600);
    // Above 12 the value no longer fits; the result saturates instead of wrapping.
    EXPECT_EQ(factorial(13), 2147483647);
    EXPECT_EQ(factorial(100000), 2147483647);
}

TEST(CriticalSectionLock, IsReentrantAndReleasesOnce)
{
    CriticalSection section;
    {
        CriticalSectionLock outer(&section);
        CriticalSectionLock inner(section); // the same thread again: no deadlock
        EXPECT_TRUE(inner.isHeld());
        inner.unlock();
        // If this released again, it would give up the level that outer still holds.
        inner.unlock(); // a second unlock does nothing
        EXPECT_FALSE(inner.isHeld());
        EXPECT_TRUE(outer.isHeld());

        std::atomic<bool> taken{false};
        std::thread other([&] {
            CriticalSectionLock lock(&section);
            taken = true;
        });
        // Gives the other thread time to reach the lock. If it starts late, the check below still
        // passes, so a slow machine can't cause a false failure.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(taken) << "another thread got in while the section was held";
        // Has to come before join(): the other thread waits for the section and would never end.
        outer.unlock();
        other.join();
        EXPECT_TRUE(taken);
    }
    // Everything was released: the section can be taken from another thread.
    std::thread([&] { EXPECT_TRUE(section.try_lock()); section.unlock(); }).join();

    CriticalSectionLock none(nullptr);
    EXPECT_FALSE(none.isHeld());
}

// Runs in a child process whose whole environment says German (LC_ALL=de_DE.UTF-8): the decimal
// point comes from the system locale, as in the field, not from a default set by a test.
TEST(NumberFormatLocaleChild, SystemLocaleDecimalComma)
{
    // In an ordinary run the variable is absent and the test is skipped, since the machine's
    // locale is unknown.
    if (qEnvironmentVariable("VORTELAN_NUMBER_LOCALE_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs only inside NumberFormatLocale.GermanSystemLocale";
    ASSERT_EQ(QLocale::system().decimalPoint(), QLatin1Char(','));
    EXPECT_EQ(formatNumber(2.5, 3), QStringLiteral("2,5"));
    EXPECT_EQ(formatNumber(3.0, 2), QStringLiteral("3"));
    EXPECT_EQ(formatNumber(100.0, 0), QStringLiteral("100"));
    EXPECT_EQ(formatNumber(1234567.0, 2), QStringLiteral("1234567"));
    EXPECT_EQ(formatNumber(0.1, 19), QStringLiteral("0,1000000000000000056"));
    QString text;
    formatNumberToWidth(123.456, text, 5, 3);
    EXPECT_EQ(text, QStringLiteral("123,46"));
    bool ok = false;
    EXPECT_DOUBLE_EQ(readLocaleNumber(QStringLiteral("0,25"), &ok), 0.25);
    EXPECT_TRUE(ok);
}

TEST(NumberFormatLocale, GermanSystemLocale)
{
    QProcess child;
    // Starts from a copy of the current environment, so the child keeps search paths and other
    // settings it may need to start. LC_ALL takes precedence over LANG and the single LC_
    // variables.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    environment.insert(QStringLiteral("VORTELAN_NUMBER_LOCALE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=NumberFormatLocaleChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // The exit code isn't enough: a skipped test also ends with 0. Only this line of output proves
    // that the child really ran its test.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}
