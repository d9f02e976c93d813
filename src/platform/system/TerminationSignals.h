#pragma once

#include <atomic>
#include <functional>

class QObject;

namespace platform {

// SIGTERM, SIGINT and SIGHUP (a closed terminal, a dropped remote session), and SIGQUIT, SIGUSR1 and
// SIGUSR2, whose default actions would end a run without a word as well, turned from an asynchronous
// interruption into a call on the thread of the Qt event loop: the first of them calls onSignal with its
// number the next time that loop (or a pump of it) runs, so that whatever is under way can end in order.
// A second one ends the process at once, as the signal does by default, except while a run's data are
// still to be written (holdSecondSignal). One that the program was started with ignored (SIGHUP under
// nohup, SIGINT in a background job of a shell script) stays ignored. False when the signals could not
// be taken (the defaults then stay).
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

// From holdSecondSignal to the matching releaseSecondSignal (they nest: the outermost counts), a second
// signal does not end the process at once, since the answers and records the run has collected are not
// all on disk yet: it sets the flag of setFlagOnTermination (an upload under way ends, its local copy
// kept) and waits. releaseSecondSignal of the outermost hold answers the signal that waited (0 when
// none), for the caller to end the process with it now that the data files are closed; one that comes
// after that release, on whatever thread, ends the process at once. A third signal ends the process at
// once all the same, for a run that can no longer reach its end.
void holdSecondSignal();
int releaseSecondSignal();

// Around a transfer that a signal cancels (the upload of a run's data). A first signal taken before it
// asked the run to end in order, which is what brings its data to the transfer: the flag that signal
// set is cleared as the transfer begins, so the data are sent. A signal during a transfer, or a second
// signal, cancels it and every later one.
void beginCancellableTransfer();
void endCancellableTransfer();

// Ends the process with the signal as if it had never been taken (the default action).
[[noreturn]] void endWithSignal(int signal);

} // namespace platform
