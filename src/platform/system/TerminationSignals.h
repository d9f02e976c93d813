#pragma once

#include <atomic>
#include <functional>

class QObject;

namespace platform {

// SIGTERM and SIGINT, turned from an asynchronous interruption into a call on the thread of the Qt
// event loop: the first of them calls onSignal with its number the next time that loop (or a pump of
// it) runs, so that whatever is under way can end in order. A second one ends the process at once,
// as the signal does by default. False when the signals could not be taken (the defaults then stay).
bool installTerminationSignals(QObject* context, std::function<void(int signal)> onSignal);

// Takes the signals at the start of the program, before anything slow happens, so that none finds the
// default action in place: until installTerminationSignals gives them a receiver, the first ends the
// process at once with exitCode (exitAtOnceOnTermination). False when they could not be taken.
bool catchTerminationSignals(int exitCode);

// A flag that a taken signal sets at once, from the handler itself, before its call on the loop's
// thread can run: the cancel flag of work that blocks that loop (a transfer, platform/net's
// TransferCancel.h). It must outlive the handlers; null sets none.
void setFlagOnTermination(std::atomic<bool>* flag);

// From exitAtOnceOnTermination until keepOrderOnTermination, a first signal ends the process at once,
// from the handler itself, with exitCode (0 to 255): for a stretch in which nothing is open that an
// end in order would have to close, and in which the loop may not turn for a long time (a runner
// reading and building its script, before the run opens its data files). Off by default.
void exitAtOnceOnTermination(int exitCode);
void keepOrderOnTermination();

// Ends the process with the signal as if it had never been taken (the default action).
[[noreturn]] void endWithSignal(int signal);

} // namespace platform
