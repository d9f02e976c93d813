/*
 * Exercises a queue that carries numbered messages, each with an optional owned payload, from
 * posting threads to the thread that takes them. Records leave in post order, from the front or as
 * the oldest in a message range, and carry the clock time of their post. Payloads are counted in
 * two process-wide counters, which the fixture zeroes before its tests, so a test must end with no
 * payload of its own still alive. The threaded tests wait either in a Qt event loop on the shared
 * instance or in waitForMessage on a local queue. The last test covers message numbers and
 * parameter packing.
 */
#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "platform/system/WindowMessages.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using platform::QueuedMessage;
using platform::RunThreadQueue;

namespace {

// A payload that counts its own end, so a test sees every record's payload freed exactly once.
std::atomic<int> payloadsAlive{0};
// Atomic because posting threads build payloads while the taking thread destroys others.
std::atomic<int> payloadsFreed{0};

struct Tracked
{
    explicit Tracked(int v) : value(v) { ++payloadsAlive; }
    ~Tracked()
    {
        --payloadsAlive;
        ++payloadsFreed;
    }
    // A copy would be destroyed without having passed the counting constructor, and payloadsAlive
    // would drop below zero.
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    int value;
};

std::unique_ptr<platform::MessagePayload> tracked(int value)
{
    return platform::makePayload<Tracked>(value);
}

class RunThreadQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        payloadsAlive = 0;
        payloadsFreed = 0;
    }
};

} // namespace

// Ranges are cut out of the middle of five records; the two records outside them must keep their
// order.
TEST_F(RunThreadQueueTest, TakesFirstFirstInRangeAndRemovesRanges)
{
    RunThreadQueue queue;
    queue.post(1125, 1);
    queue.post(platform::WM_MOUSEMOVE, 2, platform::makeLParam(10, 20));
    queue.post(1126, 3);
    queue.post(platform::WM_HOTKEY, 4, platform::makeLParam(2, 'Q'));
    queue.post(platform::WM_LBUTTONDOWN, 5);
    EXPECT_EQ(queue.size(), 5);

    EXPECT_TRUE(queue.containsRange(platform::WM_MOUSEFIRST, platform::WM_MOUSELAST));
    EXPECT_FALSE(queue.containsRange(platform::WM_KEYFIRST, platform::WM_KEYLAST));
    // A take that finds nothing leaves the queue as it was, hence still five records below.
    EXPECT_FALSE(queue.takeFirstInRange(platform::WM_KEYFIRST, platform::WM_KEYLAST).has_value());
    EXPECT_EQ(queue.size(), 5);

    std::optional<QueuedMessage> hotKey = queue.takeFirstInRange(platform::WM_HOTKEY, platform::WM_HOTKEY);
    ASSERT_TRUE(hotKey.has_value());
    EXPECT_EQ(hotKey->wParam, 4u);
    // The low half holds 2 and the high half 'Q', which is 0x51: 0x51 << 16 | 2 gives 0x00510002.
    EXPECT_EQ(hotKey->lParam, 0x00510002);

    std::optional<QueuedMessage> mouse = queue.takeFirstInRange(platform::WM_MOUSEFIRST, platform::WM_MOUSELAST);
    ASSERT_TRUE(mouse.has_value());
    // The move and the button press both lie in the mouse range; the move was posted first, so it
    // comes out.
    EXPECT_EQ(mouse->message, platform::WM_MOUSEMOVE);
    EXPECT_EQ(platform::pointX(mouse->lParam), 10);
    EXPECT_EQ(platform::pointY(mouse->lParam), 20);

    // Only the button press is left in the range, so one record is removed.
    EXPECT_EQ(queue.removeRange(platform::WM_MOUSEFIRST, platform::WM_MOUSELAST), 1);

    std::vector<std::uint32_t> rest;
    while (std::optional<QueuedMessage> record = queue.takeFirst())
        rest.push_back(record->message);
    EXPECT_EQ(rest, (std::vector<std::uint32_t>{1125, 1126}));
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_FALSE(queue.takeFirst().has_value());
}

TEST_F(RunThreadQueueTest, StampsThePostOnTheMonotonicClockAndKeepsTheRecord)
{
    RunThreadQueue queue;
    // The clock stands still at this value until it is advanced by hand, which makes the exact
    // stamps below possible: 5'000'000 for the first post, 5'010'000 for the second.
    platform::TestClockScope clock(5'000'000);
    QueuedMessage record;
    record.message = platform::WM_USER + 109;
    record.wParam = 7;
    record.lParam = platform::makeLParam(-3, 480);
    record.window = 2;
    record.filtered = true;
    record.time = 99; // the post's own stamp wins
    ASSERT_TRUE(queue.post(std::move(record)));
    platform::advanceTestClock(10'000);
    queue.post(1125);

    std::optional<QueuedMessage> first = queue.takeFirst();
    std::optional<QueuedMessage> second = queue.takeFirst();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->time, 5'000'000);
    EXPECT_EQ(second->time, 5'010'000);
    EXPECT_EQ(first->message, 1133u);
    EXPECT_EQ(first->window, 2);
    EXPECT_TRUE(first->filtered);
    // The -3 is stored as the half 0xFFFD and must be read back with its sign.
    EXPECT_EQ(platform::pointX(first->lParam), -3);
    EXPECT_EQ(platform::pointY(first->lParam), 480);
    EXPECT_EQ(second->window, QueuedMessage::noWindow);
    EXPECT_FALSE(second->filtered);
}

TEST_F(RunThreadQueueTest, PayloadIsReadOnlyAsItsOwnType)
{
    RunThreadQueue queue;
    queue.post(1126, 6000, 0, platform::makePayload<QString>(QStringLiteral("answer")));
    std::optional<QueuedMessage> record = queue.takeFirst();
    ASSERT_TRUE(record.has_value());
    ASSERT_NE(record->payloadAs<QString>(), nullptr);
    EXPECT_EQ(*record->payloadAs<QString>(), QStringLiteral("answer"));
    // Asking for another type gives null instead of the QString's memory read as something else.
    EXPECT_EQ(record->payloadAs<Tracked>(), nullptr);
    EXPECT_EQ(record->payloadAs<int>(), nullptr);
}

TEST_F(RunThreadQueueTest, EveryPayloadIsFreedOnceWhicheverWayItsRecordEnds)
{
    {
        RunThreadQueue queue;
        // The numbers cycle through 1124, 1125 and 1126: 1124 gets values 0, 3, 6, 9, then 1125
        // gets 1, 4, 7 and 1126 gets 2, 5, 8.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(queue.post(1124 + std::uint32_t(i % 3), 0, 0, tracked(i)));
        EXPECT_EQ(payloadsAlive, 10);

        // Taken and handled: the taker owns it until the record goes.
        {
            std::optional<QueuedMessage> record = queue.takeFirst();
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(record->payloadAs<Tracked>()->value, 0);
            EXPECT_EQ(payloadsFreed, 0);
        }
        EXPECT_EQ(payloadsFreed, 1);

        EXPECT_EQ(queue.removeRange(1125, 1125), 3); // values 1, 4, 7
        EXPECT_EQ(payloadsFreed, 4);

        // Ten posted, less one taken and three removed by range, leaves six.
        EXPECT_EQ(queue.clear(), 6);
        EXPECT_EQ(payloadsFreed, 10);

        queue.post(1130, 0, 0, tracked(10));
        queue.close();
        EXPECT_TRUE(queue.isClosed());
        EXPECT_EQ(payloadsFreed, 11);

        // A closed queue refuses the record, and the payload is freed all the same, so the caller
        // has nothing left to clean up.
        EXPECT_FALSE(queue.post(1130, 0, 0, tracked(11)));
        EXPECT_EQ(payloadsFreed, 12);
        EXPECT_TRUE(queue.isEmpty());

        // The two posts after this are left in the queue on purpose: its destructor must free
        // them, which brings the count from 12 to 14.
        queue.reopen();
        EXPECT_TRUE(queue.post(1130, 0, 0, tracked(12)));
        EXPECT_TRUE(queue.post(1132, 0, 0, tracked(13)));
    }
    // Records still queued when the queue goes.
    EXPECT_EQ(payloadsFreed, 14);
    EXPECT_EQ(payloadsAlive, 0);
}

TEST_F(RunThreadQueueTest, PostFromAnotherThreadWakesAWaitingEventLoop)
{
    RunThreadQueue& queue = RunThreadQueue::instance();
    // The shared instance outlives single tests; a leftover record would be taken in round 0 in
    // place of the posted one.
    queue.clear();
    for (int round = 0; round < 20; ++round) {
        // A loop that nothing else wakes: only the posted wake event (or the safety timer) ends the wait.
        QEventLoop loop;
        QTimer safety;
        safety.setSingleShot(true);
        safety.start(3000);

        std::thread poster([&queue, round] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            queue.post(1125, std::uintptr_t(round), 0, tracked(round));
        });
        QElapsedTimer waited;
        waited.start();
        // The queue is checked before each wait, so a record that is already there ends the loop
        // without blocking. If the wake is lost, the safety timer ends the wait after three
        // seconds and the test fails instead of hanging.
        while (queue.isEmpty() && safety.isActive())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        // Joined before the first ASSERT, which may return from the test: destroying a thread that
        // is still joinable terminates the process.
        poster.join();

        std::optional<QueuedMessage> record = queue.takeFirst();
        ASSERT_TRUE(record.has_value()) << "round " << round;
        EXPECT_EQ(record->wParam, std::uintptr_t(round));
        // Well under the safety timer's 3000 ms, so a record that was found only because the timer
        // fired still fails here.
        EXPECT_LT(waited.elapsed(), 1000) << "round " << round;
        const double lateMs = platform::ticksToMilliseconds(platform::clockTicks() - record->time);
        EXPECT_LT(lateMs, 1000.0) << "round " << round;
    }
    EXPECT_EQ(payloadsFreed, 20);
}

// Order is promised per sender only; the four senders may interleave freely. Each post carries its
// sender in wParam and its running number in both lParam and the payload, so a payload attached to
// the wrong record shows up too.
TEST_F(RunThreadQueueTest, ManySendersArriveInOrderPerSenderWhileTheRunThreadTakes)
{
    constexpr int senders = 4;
    constexpr int postsPerSender = 10000;
    RunThreadQueue queue;

    std::vector<std::thread> threads;
    for (int sender = 0; sender < senders; ++sender) {
        threads.emplace_back([&queue, sender] {
            for (int i = 0; i < postsPerSender; ++i)
                queue.post(1130, std::uintptr_t(sender), i, tracked(i));
        });
    }

    std::vector<int> nextOfSender(senders, 0);
    int received = 0;
    bool inOrder = true;
    QElapsedTimer timer;
    timer.start();
    // The time limit turns a lost record into a wrong count below rather than an endless loop.
    while (received < senders * postsPerSender && timer.elapsed() < 30000) {
        if (!queue.waitForMessage(100))
            continue;
        // Several posts may have arrived by the time the wait returns, so the queue is drained
        // before waiting again.
        while (std::optional<QueuedMessage> record = queue.takeFirst()) {
            const int sender = int(record->wParam);
            // Once false, inOrder stays false, so a single misplaced record among the 40000 fails
            // the test.
            inOrder = inOrder && record->lParam == nextOfSender[sender]
                      && record->payloadAs<Tracked>()->value == nextOfSender[sender];
            ++nextOfSender[sender];
            ++received;
        }
    }
    // The senders use the queue by reference and must end before it is destroyed.
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, senders * postsPerSender);
    EXPECT_EQ(nextOfSender, std::vector<int>(senders, postsPerSender));
    EXPECT_EQ(payloadsFreed, senders * postsPerSender);
    EXPECT_EQ(payloadsAlive, 0);
}

TEST_F(RunThreadQueueTest, WaitForMessageBlocksAThreadWithoutEventLoop)
{
    RunThreadQueue queue;
    EXPECT_FALSE(queue.waitForMessage(0));
    // A negative timeout is not in itself an endless wait: -5 returns at once on an empty queue.
    EXPECT_FALSE(queue.waitForMessage(-5));

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(queue.waitForMessage(30));
    // One millisecond less than asked, to allow for rounding to whole milliseconds.
    EXPECT_GE(timer.elapsed(), 29);

    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = queue.waitForMessage(RunThreadQueue::waitForever); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.post(1134, std::uintptr_t(-30));
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(queue.size(), 1); // waiting takes nothing

    // Closing ends a wait that would otherwise never return.
    queue.clear();
    // Starts as true, so the false expected below can only come from the wait itself.
    std::atomic<bool> result{true};
    std::thread closedWaiter([&] { result = queue.waitForMessage(RunThreadQueue::waitForever); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.close();
    closedWaiter.join();
    EXPECT_FALSE(result);
}

TEST(WindowMessages, NumbersAndParameterHalvesAreWindows)
{
    EXPECT_EQ(platform::WM_USER, 1024u);
    EXPECT_EQ(platform::WM_HOTKEY, 0x312u);
    EXPECT_EQ(platform::MM_WIM_DATA, 0x3C0u);
    EXPECT_EQ(platform::WM_KEYDOWN, 0x100u);
    EXPECT_EQ(platform::WM_UNICHAR, 0x109u);
    EXPECT_EQ(platform::WM_MOUSEMOVE, 0x200u);
    EXPECT_EQ(platform::WM_MOUSEWHEEL, 0x20Au);
    EXPECT_EQ(platform::WM_MOUSEHWHEEL, 0x20Eu);
    EXPECT_EQ(platform::WM_POINTERUPDATE, 0x245u);
    EXPECT_EQ(platform::WM_POINTERUP, 0x247u);

    struct Case
    {
        int x, y;
        platform::MessageLParam packed;
    };
    // Worked through: 1919 is 0x077F and 1079 is 0x0437, which pack to 0x0437077F. Negative values
    // use two's complement in 16 bits, so -1 and -2 become 0xFFFF and 0xFFFE, and the last row
    // holds both ends of the range.
    const Case cases[] = {
        {0, 0, 0},
        {1919, 1079, 0x0437077F},
        {2, 'Q', 0x00510002},
        {-1, -2, 0xFFFEFFFF},
        {-32768, 32767, 0x7FFF8000},
    };
    for (const Case& c : cases) {
        const platform::MessageLParam packed = platform::makeLParam(c.x, c.y);
        EXPECT_EQ(packed, c.packed) << c.x << "," << c.y;
        // With -2 in the high half the result must be 4294901759, not a negative number made by
        // sign extension.
        EXPECT_GE(packed, 0) << "the halves never spill into the upper bits";
        EXPECT_EQ(platform::pointX(packed), c.x);
        EXPECT_EQ(platform::pointY(packed), c.y);
    }
    EXPECT_EQ(platform::lowWord(0x00510002), 2u);
    EXPECT_EQ(platform::highWord(0x00510002), unsigned('Q'));
}
