#include "platform/system/TerminationSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

int s_pipe[2] = {-1, -1};
// Lock-free, so that the handler may read the pointer and set the flag.
std::atomic<std::atomic<bool>*> s_flag{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// The exit code of an end at once; negative while signals are taken in order.
std::atomic<int> s_exitCode{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// Signals taken in order so far.
std::atomic<int> s_taken{0};
// The depth of holdSecondSignal in units of kHoldUnit, and in the low byte the second signal that waits
// for the outermost release: one word, so that the handler's look at the depth and its note of the
// signal are one step, which a release on another thread comes wholly before or wholly after (as two
// steps, a release between them would find nothing to answer, and the signal noted after it would be
// lost).
constexpr unsigned kHoldUnit = 0x100;
constexpr unsigned kSignalMask = kHoldUnit - 1;
std::atomic<unsigned> s_hold{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
// A cancellable transfer is under way; a signal came during one.
std::atomic<bool> s_inTransfer{false};
std::atomic<bool> s_transferSignalled{false};
// The stop signals, and those of them the program took: one ignored at the start (nohup; a background
// job of a non-interactive shell, which starts with SIGINT and SIGQUIT ignored) stays ignored.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};
std::atomic<unsigned> s_takenSignals{0};

unsigned signalBit(int signal)
{
    return 1u << unsigned(signal);
}

void setDefault(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void restoreDefaults()
{
    const unsigned taken = s_takenSignals.load();
    for (int signal : kStopSignals)
        if (taken & signalBit(signal))
            setDefault(signal);
}

// The second signal, noted for the outermost release in the same step that finds a hold on; false
// when none is on.
bool waitForRelease(int signal)
{
    unsigned state = s_hold.load();
    do {
        if (state < kHoldUnit)
            return false;
    } while (!s_hold.compare_exchange_weak(state, (state & ~kSignalMask) | unsigned(signal)));
    return true;
}

// Runs in whatever thread the signal interrupts: only async-signal-safe calls. A second signal, even
// one that arrives before the loop runs, ends the process, unless a run's data are still to be written.
void onTerminationSignal(int signal)
{
    const int exitCode = s_exitCode.load();
    if (exitCode >= 0)
        ::_exit(exitCode);
    const int savedErrno = errno;
    const int taken = s_taken.fetch_add(1) + 1;
    if (s_inTransfer.load())
        s_transferSignalled.store(true);
    if (taken >= 3 || (taken == 2 && !waitForRelease(signal))) {
        // Blocked while this handler runs: it ends the process as the handler returns.
        restoreDefaults();
        ::raise(signal);
        errno = savedErrno;
        return;
    }
    if (std::atomic<bool>* flag = s_flag.load())
        flag->store(true);
    if (taken == 1) {
        const unsigned char number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &number, 1);
    }
    errno = savedErrno;
}

// The pipe before the handler, which writes to it.
bool takeSignals()
{
    if (s_pipe[0] >= 0)
        return true;
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // One signal at a time, so that the count decides which of two close together ends the process.
    for (int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : kStopSignals) {
        struct sigaction inherited = {};
        if (sigaction(signal, nullptr, &inherited) != 0) {
            restoreDefaults();
            return false;
        }
        if (!(inherited.sa_flags & SA_SIGINFO) && inherited.sa_handler == SIG_IGN)
            continue;
        if (sigaction(signal, &action, nullptr) != 0) {
            restoreDefaults();
            return false;
        }
        s_takenSignals.fetch_or(signalBit(signal));
    }
    return true;
}

} // namespace

bool catchTerminationSignals(int exitCode)
{
    s_exitCode.store(exitCode);
    return takeSignals();
}

bool installTerminationSignals(QObject* context, std::function<void(int signal)> onSignal)
{
    static bool delivered = false;
    if (delivered || !takeSignals())
        return false;
    delivered = true;
    // A signal taken in order before this point waits in the pipe; the notifier reads it on the loop's
    // first turn.
    auto* notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        unsigned char number = 0;
        while (::read(s_pipe[0], &number, 1) == 1)
            onSignal(int(number));
    });
    return true;
}

void setFlagOnTermination(std::atomic<bool>* flag)
{
    s_flag.store(flag);
}

void exitAtOnceOnTermination(int exitCode)
{
    s_exitCode.store(exitCode);
}

void keepOrderOnTermination()
{
    s_exitCode.store(-1);
}

void holdSecondSignal()
{
    s_hold.fetch_add(kHoldUnit);
}

int releaseSecondSignal()
{
    unsigned state = s_hold.load();
    unsigned next = 0;
    do {
        if (state < kHoldUnit)
            return 0;
        next = state - kHoldUnit;
        if (next < kHoldUnit)
            next = 0;
    } while (!s_hold.compare_exchange_weak(state, next));
    return next == 0 ? int(state & kSignalMask) : 0;
}

void beginCancellableTransfer()
{
    s_inTransfer.store(true);
    std::atomic<bool>* flag = s_flag.load();
    if (!flag || s_taken.load() != 1 || s_transferSignalled.load())
        return;
    flag->store(false);
    // A signal between the test and the store above set the flag for this transfer.
    if (s_taken.load() != 1 || s_transferSignalled.load())
        flag->store(true);
}

void endCancellableTransfer()
{
    s_inTransfer.store(false);
}

void endWithSignal(int signal)
{
    restoreDefaults();
    std::raise(signal);
    std::_Exit(128 + signal);
}

} // namespace platform
