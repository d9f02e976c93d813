#pragma once

#include "platform/eyetracking/tobii/TobiiSdk.h"

#include <QThread>

namespace tobiisdk = platform::tobii;

namespace tobiiplugin {

// Runs the SDK's main loop, on which every SDK callback arrives. It is never terminated: a loop that
// does not end within the wait is left running, since ending a thread by force can leave the SDK's
// locks held.
class MainLoopThread : public QThread
{
    Q_OBJECT
public:
    MainLoopThread();
    ~MainLoopThread() override;

    tobiisdk::MainLoop::pointer_t mainLoop() const { return m_mainLoop; }

    // Quits the loop and waits for the thread; false (after a warning) when it still runs.
    bool shutdown();

    // How long shutdown waits, in milliseconds; tests shorten it.
    static int shutdownWaitMs;

protected:
    void run() override;

private:
    tobiisdk::MainLoop::pointer_t m_mainLoop;
};

} // namespace tobiiplugin
