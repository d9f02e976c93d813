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

void restoreDefaults()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Runs in whatever thread the signal interrupts: only async-signal-safe calls. The defaults come back
// first, so that a second signal, even one that arrives before the loop runs, ends the process.
void onTerminationSignal(int signal)
{
    const int exitCode = s_exitCode.load();
    if (exitCode >= 0)
        ::_exit(exitCode);
    const int savedErrno = errno;
    restoreDefaults();
    if (std::atomic<bool>* flag = s_flag.load())
        flag->store(true);
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &number, 1);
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
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0) {
        restoreDefaults();
        return false;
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

void endWithSignal(int signal)
{
    restoreDefaults();
    std::raise(signal);
    std::_Exit(128 + signal);
}

} // namespace platform
