/*
 * Checks waits, message pumping, hot-key dispatch and the stopwatch, mostly against a counter that
 * moves only when it is read. A wait then takes an exact number of readings, whatever the
 * machine's speed; a few tests run on the real clock instead. The counter reader and the
 * run-thread queue are shared by the whole process, so small scope objects set them up and put
 * them back.
 */
#include "runtime/base/Timing.h"

#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/model/Script.h"
#include "runtime/input/HotKeys.h"

#include "CapturedMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace vortelan;

namespace {

// One tick is 100 ns, the scale the stopwatch cases rest on too: 15,000 ticks are 1.5 ms.
constexpr std::int64_t ticksPerMs = 10'000;

// Kept outside the class because the counter reader is a plain function and cannot carry an
// object. Two stepped counters alive at once would disturb each other.
std::int64_t s_now = 0;
std::int64_t s_step = 0;
int s_reads = 0;

std::int64_t steppedReading()
{
    ++s_reads;
    // The value is taken before the step, so the first reading is the start itself and reading n
    // lies n - 1 steps after it.
    const std::int64_t value = s_now;
    s_now += s_step;
    return value;
}

// Stands in for the counter: each reading answers the last one plus a fixed step, and is counted.
class SteppedCounter
{
public:
    explicit SteppedCounter(std::int64_t stepTicks)
    {
        s_now = 5'000'000;
        s_step = stepTicks;
        s_reads = 0;
        setCounterReader(&steppedReading);
    }
    // Without this, later tests that run on the real clock would go on reading the steered values.
    ~SteppedCounter() { setCounterReader(nullptr); }
    // A copy's destructor would take the reader away while the original still relies on it.
    SteppedCounter(const SteppedCounter&) = delete;
    SteppedCounter& operator=(const SteppedCounter&) = delete;

    int reads() const { return s_reads; }
    void set(std::int64_t now) { s_now = now; }
};

// Empties the shared queue at both ends, so that records one test leaves, such as the 990 of the
// flood test, do not reach the next.
class QueueScope
{
public:
    QueueScope() { queue().clear(); }
    ~QueueScope() { queue().clear(); }
    static platform::RunThreadQueue& queue() { return platform::RunThreadQueue::instance(); }

    void postRecords(int count)
    {
        // The index travels as wParam, which lets a test tell which records were taken.
        for (int i = 0; i < count; ++i)
            queue().post(platform::WM_USER + 7, platform::MessageWParam(i));
    }
};

} // namespace

TEST(Timing, BusyWaitReadsUntilTheDeadline)
{
    // One reading on entry fixes the start, then one follows per pass until the time is up: 5 ms
    // in half-ms steps takes 1 + 10 = 11. A step of 0 goes only with a wait of 0, since a positive
    // wait on a standing clock would not end.
    const struct {
        qint64 ms;
        std::int64_t step;
        int reads;
    } cases[] = {
        {0, 0, 2},                // at least one pass
        {0, ticksPerMs, 2},
        {5, ticksPerMs, 6},       // entry, then 1 .. 5 ms
        {5, ticksPerMs / 2, 11},
        {1, 3 * ticksPerMs, 2},   // one reading past the deadline ends it
        {-5, ticksPerMs, 2},
    };
    for (const auto& c : cases) {
        SteppedCounter counter(c.step);
        busyWaitMs(c.ms);
        EXPECT_EQ(counter.reads(), c.reads) << c.ms << " ms, step " << c.step;
    }
}

TEST(Timing, BusyWaitTakesAtLeastItsTime)
{
    QElapsedTimer timer;
    timer.start();
    busyWaitMs(3);
    EXPECT_GE(timer.nsecsElapsed(), 3'000'000);
}

TEST(Timing, PumpingWaitOfZeroReadsTwiceAndHandlesOneRecord)
{
    QueueScope scope;
    scope.postRecords(3);
    // With a standing clock the second reading already meets the deadline, so there is one pass,
    // and it takes record 0 of the three.
    SteppedCounter counter(0);
    waitMsPumpingMessages(0);
    EXPECT_EQ(counter.reads(), 2);
    EXPECT_EQ(scope.queue().size(), 2);
    // The records left are the later ones, in their order.
    std::optional<platform::QueuedMessage> next = scope.queue().takeFirst();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->wParam, 1u);
}

TEST(Timing, FloodOfRecordsDoesNotStretchThePumpingWait)
{
    QueueScope scope;
    scope.postRecords(1000);
    {
        // One record per counter reading: a 10 ms wait with 1 ms between readings handles ten.
        SteppedCounter counter(ticksPerMs);
        waitMsPumpingMessages(10);
        EXPECT_EQ(counter.reads(), 11);
        EXPECT_EQ(scope.queue().size(), 990);
    }

    // The stepped counter is gone but 990 records are still queued, so the same flood now meets
    // the real clock. The upper bound is loose to allow for a busy machine.
    QElapsedTimer timer;
    timer.start();
    waitMsPumpingMessages(10);
    const qint64 elapsedNs = timer.nsecsElapsed();
    EXPECT_GE(elapsedNs, 10'000'000);
    EXPECT_LT(elapsedNs, 250'000'000);
}

std::vector<double> s_allowances;

// Notes what each pass is offered and does not sleep itself.
bool recordAllowance(double sleepMs)
{
    s_allowances.push_back(sleepMs);
    return true;
}

TEST(Timing, EachPassMaySleepUntilTheLastLooksOfItsWait)
{
    // The run thread waits at a real-time priority: its passes sleep rather than look without pause.
    // On the clock itself the first pass may sleep all but the last 1.5 ms, and each later pass what
    // is left of that.
    s_allowances.clear();
    waitMsCallingEachPass(30, &recordAllowance);
    ASSERT_FALSE(s_allowances.empty());
    EXPECT_EQ(s_allowances.front(), 28.5);
    // Sorted when read backwards means that no allowance is larger than the one before it.
    EXPECT_TRUE(std::is_sorted(s_allowances.rbegin(), s_allowances.rend()));

    // A steered counter moves only when read: no pass may sleep.
    s_allowances.clear();
    {
        SteppedCounter counter(ticksPerMs);
        waitMsCallingEachPass(10, &recordAllowance);
    }
    EXPECT_EQ(s_allowances.size(), 10u);
    // A negative allowance stands for no sleep, so the largest being below zero covers all ten
    // passes.
    EXPECT_LT(*std::max_element(s_allowances.begin(), s_allowances.end()), 0.0);
}

TEST(Timing, PumpingWaitWithAnEmptyQueueStillRunsTheEventLoop)
{
    QueueScope scope;
    bool ran = false;
    // This is a Qt event, not a queue record, so it runs only if the wait also lets Qt process its
    // events.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    SteppedCounter counter(ticksPerMs);
    waitMsPumpingMessages(0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(counter.reads(), 2);
}

TEST(Timing, HotKeyRecordsGoToTheHotKeyHandlerUnlessTheRunIsCutShort)
{
    QueueScope scope;
    ASSERT_TRUE(registerBuiltinHotKeys());
    const platform::MessageWParam ctrlB = ctrlBHotKey();
    const platform::MessageLParam keys = platform::makeLParam(2, 'B');
    {
        // No Script: nobody's block to end.
        CapturedMessages captured;
        scope.queue().post(platform::WM_HOTKEY, ctrlB, keys);
        EXPECT_FALSE(pumpOneMessage());
        EXPECT_TRUE(captured.messages().empty());
        EXPECT_TRUE(scope.queue().isEmpty());
    }

    // Nothing hands this object to the pump: its existence is enough for the handler to find it.
    // It must therefore come after the block that needs no Script.
    Script script;
    {
        CapturedMessages captured;
        scope.queue().post(platform::WM_HOTKEY, ctrlB, keys);
        // The result does not merely say that a record was taken: the hot key without a Script was
        // taken too, and gave false.
        EXPECT_TRUE(pumpOneMessage());
        EXPECT_TRUE(script.abortFlags.blockQuit);
        EXPECT_TRUE(captured.messages().empty());
        EXPECT_TRUE(scope.queue().isEmpty());
    }

    const struct {
        const char* flag;
        bool Script::AbortFlags::*member;
    } flags[] = {
        {"abort", &Script::AbortFlags::abort},
        {"skip", &Script::AbortFlags::skip},
        {"experiment quit", &Script::AbortFlags::experimentQuit},
        {"trial quit", &Script::AbortFlags::trialQuit},
    };
    for (const auto& f : flags) {
        // Removes blockQuit from the block above and the flag of the previous round, so just one
        // flag is set.
        script.abortFlags.clear();
        script.abortFlags.*f.member = true;
        scope.queue().post(platform::WM_HOTKEY, ctrlB, keys);
        waitMsPumpingMessages(0);
        EXPECT_FALSE(script.abortFlags.blockQuit) << f.flag;
        EXPECT_TRUE(scope.queue().isEmpty()) << f.flag;
    }

    // Other records never reach the hot-key handler.
    script.abortFlags.clear();
    // The parameters equal those of the hot key, so only the message number can make the
    // difference.
    scope.queue().post(platform::WM_USER + 7, ctrlB, keys);
    EXPECT_FALSE(pumpOneMessage());
    EXPECT_FALSE(script.abortFlags.any());
    EXPECT_TRUE(scope.queue().isEmpty());
    unregisterBuiltinHotKeys();
}

TEST(Timing, StopwatchCountsWholeMsFromItsStart)
{
    const struct {
        std::int64_t start;
        std::int64_t now;
        std::int64_t ms;
    } cases[] = {
        {1'000'000, 1'000'000, 0},
        {1'000'000, 1'000'000 + 9'999, 0},
        {1'000'000, 1'000'000 + 15'000, 1},
        {1'000'000, 1'000'000 + 10'000'000, 1000},
        {1'000'000, 1'000'000 - 15'000, -1},      // a start in the future, truncated toward zero
        {1'000'000, 1'000'000 - 10'000'000, -1000},
        {0, 864'000'000'000'000, 86'400'000'000}, // 1000 days of ticks: no overflow
    };
    for (const auto& c : cases) {
        SteppedCounter counter(0);
        counter.set(c.now);
        Stopwatch watch;
        watch.frequency = platform::clockFrequency();
        watch.startReading = c.start;
        EXPECT_EQ(watch.elapsedMs(), c.ms) << c.start << " to " << c.now;
        // A query stores its reading in lastReading but leaves the start and the frequency alone,
        // so later queries still count from the same start.
        EXPECT_EQ(watch.lastReading, c.now);
        EXPECT_EQ(watch.startReading, c.start);
        EXPECT_EQ(watch.frequency, platform::clockFrequency());
    }

    Stopwatch unset;
    EXPECT_EQ(unset.elapsedMs(), 0);
}
