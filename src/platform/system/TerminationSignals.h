#pragma once

#include <functional>

class QObject;

namespace platform {

// SIGTERM and SIGINT, turned from an asynchronous interruption into a call on the thread of the Qt
// event loop: the first of them calls onSignal with its number the next time that loop (or a pump of
// it) runs, so that whatever is under way can end in order. A second one ends the process at once,
// as the signal does by default. False when the signals could not be taken (the defaults then stay).
bool installTerminationSignals(QObject* context, std::function<void(int signal)> onSignal);

// Whether a taken signal has arrived, from the moment it arrived (before its call on the loop's
// thread): work that blocks the loop, such as a transfer, asks this to end early. Any thread.
bool terminationSignalReceived();

// Ends the process with the signal as if it had never been taken (the default action).
[[noreturn]] void endWithSignal(int signal);

} // namespace platform
