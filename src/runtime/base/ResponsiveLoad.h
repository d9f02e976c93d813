#pragma once

#include <QString>

#include <functional>

namespace vortelan {

// A script loads on the GUI thread, and its includes may come from a web server that sends slowly or
// not at all. Where the host allows it (the workbench: setResponsiveLoads), a download made while a
// load is under way on that thread runs on a helper thread instead, and the GUI thread keeps handling
// its events until it has ended: the windows answer, and cancelLoad ends the download at once and
// fails every later one of the same load, each saying so (loadCancelledDetail). Elsewhere (the runner,
// other threads, no load under way) a download runs where it is called.

// Marks a load (Script::execute up to the run's start, Script::validate, Script::load); loads may nest.
class LoadPhase
{
public:
    LoadPhase();
    ~LoadPhase();
    LoadPhase(const LoadPhase&) = delete;
    LoadPhase& operator=(const LoadPhase&) = delete;
};

void setResponsiveLoads(bool allowed);
// Allowed, and a load under way on the calling thread, which is the GUI thread.
bool loadIsResponsive();

// These three are the GUI thread's; elsewhere they do and answer nothing.
// Ends the downloads of the load under way; nothing without one. The thread's own cancel flag (a stop
// signal) ends them too.
void cancelLoad();
// The load under way, or the last one, was cancelled.
bool loadCancelled();
// Whether the last load was cancelled, which is then forgotten: the host asks once its command ends.
bool takeLoadCancelled();
// The reason a reader gives for a download that a cancel ended.
QString loadCancelledDetail();

// Told on the GUI thread when the outermost load begins (true) and when it ends (false); one at a
// time, an empty function removes it.
void setLoadObserver(std::function<void(bool loading)> observer);

// Runs work where it should run (above) and returns when it has ended. The thread-local last error of
// the network layer that the work left is the calling thread's afterwards; an exception it threw is
// thrown again here.
void runTransfer(const std::function<void()>& work);

template <typename Work>
auto awaitTransfer(Work&& work) -> decltype(work())
{
    decltype(work()) result{};
    runTransfer([&] { result = work(); });
    return result;
}

} // namespace vortelan
