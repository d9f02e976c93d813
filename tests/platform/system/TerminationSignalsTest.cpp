// SIGTERM, SIGINT and SIGHUP as the runner takes them: the first becomes a call on the event loop's
// thread, and a second, even one that comes before the loop has run, ends the process as the signal
// does, once a run's data are written.
#include "platform/system/TerminationSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

void raiseOnceThenWaitForTheCall(int signal)
{
    QObject context;
    int called = 0;
    std::atomic<bool> cancel{false};
    platform::setFlagOnTermination(&cancel);
    if (!platform::installTerminationSignals(&context, [&](int number) { called = number; }))
        std::_Exit(10);
    std::raise(signal);
    // Set at once, before the loop runs: a transfer that blocks the loop ends on it.
    if (!cancel.load())
        std::_Exit(15);
    QElapsedTimer timer;
    timer.start();
    while (called == 0 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (called != signal)
        std::_Exit(11);
    // The call ran on this thread and the process is still here; a second signal ends it.
    std::raise(signal);
    std::_Exit(12);
}

// Takes the signals with a receiver that does nothing and the flag given (null: none).
void takeSignalsWithFlag(QObject& context, std::atomic<bool>* cancel)
{
    platform::setFlagOnTermination(cancel);
    if (!platform::installTerminationSignals(&context, [](int) {}))
        std::_Exit(10);
}

} // namespace

TEST(TerminationSignalsDeathTest, TheFirstSignalIsACallAndTheSecondEndsTheProcess)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_EXIT(raiseOnceThenWaitForTheCall(signal), ::testing::KilledBySignal(signal), "") << signal;
}

// A program started with SIGHUP ignored (nohup) is meant to outlive its terminal.
TEST(TerminationSignalsDeathTest, AnIgnoredHangupStaysIgnored)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            QObject context;
            if (!platform::installTerminationSignals(&context, [](int) { std::_Exit(13); }))
                std::_Exit(10);
            std::raise(SIGHUP);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(5), "");
}

// While a run's data are still to be written, a second signal waits for them: the release answers it,
// for the caller to end the process; a third ends the process at once all the same.
TEST(TerminationSignalsDeathTest, ASecondSignalWaitsForTheDataAndAThirdEndsAtOnce)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            QObject context;
            std::atomic<bool> cancel{false};
            takeSignalsWithFlag(context, &cancel);
            platform::holdSecondSignal();
            platform::holdSecondSignal();
            std::raise(SIGTERM);
            cancel.store(false);
            std::raise(SIGINT);
            // It cancels a transfer under way.
            if (!cancel.load())
                std::_Exit(15);
            // The inner release is not the end of the data.
            if (platform::releaseSecondSignal() != 0)
                std::_Exit(11);
            std::_Exit(platform::releaseSecondSignal() == SIGINT ? 6 : 12);
        },
        ::testing::ExitedWithCode(6), "");
    EXPECT_EXIT(
        {
            QObject context;
            takeSignalsWithFlag(context, nullptr);
            platform::holdSecondSignal();
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            std::raise(SIGHUP);
            std::_Exit(12);
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

// A first signal taken before an upload asked for the end that uploads the data: the upload begins
// with the flag clear. One taken during an upload cancels it and every later one, and so does a second.
TEST(TerminationSignalsDeathTest, OnlyASignalDuringATransferOrASecondOneCancelsIt)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            QObject context;
            std::atomic<bool> cancel{false};
            takeSignalsWithFlag(context, &cancel);
            platform::holdSecondSignal();
            std::raise(SIGTERM);
            platform::beginCancellableTransfer();
            if (cancel.load())
                std::_Exit(11);
            platform::endCancellableTransfer();
            platform::beginCancellableTransfer();
            if (cancel.load())
                std::_Exit(12);
            std::raise(SIGTERM);
            if (!cancel.load())
                std::_Exit(13);
            platform::endCancellableTransfer();
            platform::beginCancellableTransfer();
            std::_Exit(cancel.load() ? 7 : 14);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            QObject context;
            std::atomic<bool> cancel{false};
            takeSignalsWithFlag(context, &cancel);
            platform::beginCancellableTransfer();
            std::raise(SIGINT);
            platform::endCancellableTransfer();
            platform::beginCancellableTransfer();
            std::_Exit(cancel.load() ? 8 : 15);
        },
        ::testing::ExitedWithCode(8), "");
}

TEST(TerminationSignalsDeathTest, TwoSignalsBeforeTheLoopRunsEndTheProcess)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            QObject context;
            platform::installTerminationSignals(&context, [](int) { std::_Exit(13); });
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            std::_Exit(12);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

// Armed, the first signal ends the process at once with the code, without the call on the loop's
// thread; kept in order again, it is the call once more.
TEST(TerminationSignalsDeathTest, WhileArmedTheFirstSignalExitsAtOnceWithTheCode)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    for (int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                QObject context;
                platform::installTerminationSignals(&context, [](int) { std::_Exit(13); });
                platform::exitAtOnceOnTermination(7);
                std::raise(signal);
                std::_Exit(12);
            },
            ::testing::ExitedWithCode(7), "")
            << signal;
        EXPECT_EXIT(
            {
                platform::exitAtOnceOnTermination(7);
                platform::keepOrderOnTermination();
                raiseOnceThenWaitForTheCall(signal);
            },
            ::testing::KilledBySignal(signal), "")
            << signal;
    }
}

// Taken at the start of the program, before anything can receive them: the first signal ends the
// process at once with the code; once kept in order, a signal that comes before its receiver exists
// waits for it and becomes the call on the loop's first turn.
TEST(TerminationSignalsDeathTest, SignalsTakenBeforeTheirReceiverExists)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            platform::catchTerminationSignals(3);
            std::raise(SIGTERM);
            std::_Exit(12);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            platform::catchTerminationSignals(3);
            platform::keepOrderOnTermination();
            std::raise(SIGINT);
            QObject context;
            int called = 0;
            if (!platform::installTerminationSignals(&context, [&](int number) { called = number; }))
                std::_Exit(10);
            QElapsedTimer timer;
            timer.start();
            while (called == 0 && timer.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            std::_Exit(called == SIGINT ? 4 : 11);
        },
        ::testing::ExitedWithCode(4), "");
}
