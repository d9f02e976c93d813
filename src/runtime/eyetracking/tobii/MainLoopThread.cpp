/*
 * Gives the SDK's main loop a thread of its own, from start until shutdown, which the destructor
 * also calls.
 */
#include "runtime/eyetracking/tobii/MainLoopThread.h"

#include <QDebug>

namespace tobiiplugin {

int MainLoopThread::shutdownWaitMs = 30000;

MainLoopThread::MainLoopThread() : QThread(nullptr), m_mainLoop(tobiisdk::MainLoop::create()) {}

MainLoopThread::~MainLoopThread()
{
    qDebug() << "MainLoopThread::~MainLoopThread()";
    shutdown();
}

void MainLoopThread::run()
{
    qDebug() << "MainLoopThread::run() - start";
    // The thread keeps its own reference, so that a loop left running outlives its owner.
    const tobiisdk::MainLoop::pointer_t loop = m_mainLoop;
    loop->run();
    qDebug() << "MainLoopThread::run() - end";
}

bool MainLoopThread::shutdown()
{
    qDebug() << "MainLoopThread::shutdown()";
    // The loop must be told to quit before the wait, which would otherwise last its full time. A
    // thread that is not running counts as shut down.
    if (m_mainLoop)
        m_mainLoop->quit();
    if (!isRunning() || wait(unsigned(shutdownWaitMs)))
        return true;
    qWarning() << "Tobii eye tracker thread didn't exit in a timely fashion.";
    return false;
}

} // namespace tobiiplugin
