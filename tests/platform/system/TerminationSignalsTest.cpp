// The stop signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2) as the runner takes them: the first becomes a call on the event loop's
// thread, and a second, even one that comes before the loop has run, ends the process as the signal
// does, once a run's data are written.
#include "platform/system/TerminationSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <new>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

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
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        EXPECT_EXIT(raiseOnceThenWaitForTheCall(signal), ::testing::KilledBySignal(signal), "") << signal;
}

// A program started with a stop signal ignored is meant to outlive it: SIGHUP under nohup, SIGINT (and
// SIGQUIT) in a background job of a shell script, which Ctrl+C in the terminal reaches all the same.
TEST(TerminationSignalsDeathTest, AStopSignalIgnoredFromTheStartStaysIgnored)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(
            {
                std::signal(signal, SIG_IGN);
                QObject context;
                int called = 0;
                if (!platform::installTerminationSignals(&context, [&](int number) {
                        if (called == 0)
                            called = number;
                    }))
                    std::_Exit(10);
                std::raise(signal);
                // The others are still taken: the first call is theirs.
                const int other = signal == SIGTERM ? SIGINT : SIGTERM;
                std::raise(other);
                QElapsedTimer timer;
                timer.start();
                while (called == 0 && timer.elapsed() < 60000)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
                std::_Exit(called == other ? 5 : 11);
            },
            ::testing::ExitedWithCode(5), "")
            << signal;
    }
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

namespace {

// The handler of a signal on another thread, held at its write of the cancel flag: the flag's page
// is read-only, and the fault waits there until the test lets it go on.
struct HeldFlag
{
    std::atomic<bool>* flag = nullptr;
    char* page = nullptr;
    std::size_t pageSize = 0;
    std::atomic<bool> held{false};
    std::atomic<bool> goOn{false};
};
HeldFlag s_heldFlag;

void holdAtTheFlag(int, siginfo_t* info, void*)
{
    const char* address = static_cast<const char*>(info->si_addr);
    if (address < s_heldFlag.page || address >= s_heldFlag.page + s_heldFlag.pageSize) {
        std::signal(SIGSEGV, SIG_DFL);
        return;
    }
    s_heldFlag.held.store(true);
    const timespec pause = {0, 1000000};
    while (!s_heldFlag.goOn.load())
        ::nanosleep(&pause, nullptr);
    // The write is made again as this returns.
    ::mprotect(s_heldFlag.page, s_heldFlag.pageSize, PROT_READ | PROT_WRITE);
}

// Waits for the flag to be set, a minute at most.
bool waitFor(const std::atomic<bool>& flag)
{
    QElapsedTimer timer;
    timer.start();
    while (!flag.load() && timer.elapsed() < 60000)
        QThread::msleep(1);
    return flag.load();
}

} // namespace

// A second signal that another thread takes while the run releases its hold is either answered by
// the release or ends the process itself: it is never lost. The handler is held in the middle, after
// it has looked at the hold, while the release runs to its end.
TEST(TerminationSignalsDeathTest, ASecondSignalOnAnotherThreadDuringTheReleaseIsNeverLost)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            s_heldFlag.pageSize = std::size_t(::sysconf(_SC_PAGESIZE));
            void* page = ::mmap(nullptr, s_heldFlag.pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (page == MAP_FAILED)
                std::_Exit(10);
            s_heldFlag.page = static_cast<char*>(page);
            s_heldFlag.flag = new (page) std::atomic<bool>(false);
            QObject context;
            takeSignalsWithFlag(context, s_heldFlag.flag);
            platform::holdSecondSignal();
            std::raise(SIGTERM);
            struct sigaction fault = {};
            fault.sa_sigaction = &holdAtTheFlag;
            fault.sa_flags = SA_SIGINFO;
            sigemptyset(&fault.sa_mask);
            if (::sigaction(SIGSEGV, &fault, nullptr) != 0 || ::mprotect(page, s_heldFlag.pageSize, PROT_READ) != 0)
                std::_Exit(11);
            std::thread second([] { std::raise(SIGTERM); });
            if (!waitFor(s_heldFlag.held))
                std::_Exit(14);
            const int answered = platform::releaseSecondSignal();
            s_heldFlag.goOn.store(true);
            // As the run does once its data files are closed.
            if (answered != 0)
                platform::endWithSignal(answered);
            second.join();
            std::_Exit(12);
        },
        ::testing::KilledBySignal(SIGTERM), "");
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
