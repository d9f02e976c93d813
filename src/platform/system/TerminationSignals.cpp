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
// Depth of holdSecondSignal, and the second signal that waits for its release.
std::atomic<int> s_holds{0};
std::atomic<int> s_waitingSignal{0};
// A cancellable transfer is under way; a signal came during one.
std::atomic<bool> s_inTransfer{false};
std::atomic<bool> s_transferSignalled{false};
// SIGHUP is taken only where it was not ignored at the start (nohup).
std::atomic<bool> s_hangupTaken{false};

void setDefault(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void restoreDefaults()
{
    setDefault(SIGTERM);
    setDefault(SIGINT);
    if (s_hangupTaken.load())
        setDefault(SIGHUP);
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
    if (taken >= 3 || (taken == 2 && s_holds.load() == 0)) {
        // Blocked while this handler runs: it ends the process as the handler returns.
        restoreDefaults();
        ::raise(signal);
        errno = savedErrno;
        return;
    }
    if (std::atomic<bool>* flag = s_flag.load())
        flag->store(true);
    if (taken == 2) {
        s_waitingSignal.store(signal);
    } else {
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
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGHUP);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0) {
        restoreDefaults();
        return false;
    }
    struct sigaction hangup = {};
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN
        && sigaction(SIGHUP, &action, nullptr) == 0)
        s_hangupTaken.store(true);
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
    s_holds.fetch_add(1);
}

int releaseSecondSignal()
{
    if (s_holds.fetch_sub(1) != 1)
        return 0;
    return s_waitingSignal.exchange(0);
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
