/*
 * Handles queued run-thread messages one at a time, staging a frame and running Qt's pending
 * events before each take. The waits pump in every pass.
 */
#include "runtime/model/Script.h"

#include "platform/system/RunThreadQueue.h"
#include "runtime/base/Timing.h"
#include "runtime/display/RunWindow.h"

#include <QCoreApplication>

namespace vortelan {

bool pumpOneMessage()
{
    stageRunFrame();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Taken after Qt's events, so a record they queue can be handled in this same call.
    std::optional<platform::QueuedMessage> record = platform::RunThreadQueue::instance().takeFirst();
    if (!record)
        return false;
    return handleRunThreadMessage(*record);
}

bool pumpOneMessageNapping()
{
    return pumpOneMessageWait(1.0);
}

void waitMsPumpingMessages(qint64 ms)
{
    waitMsCallingEachPass(ms, [](double sleepMs) {
        pumpOneMessageWait(sleepMs);
        return true;
    });
}

bool waitMsPumpingMessagesUntilAborted(qint64 ms)
{
    return waitMsCallingEachPass(ms, [](double sleepMs) {
        if (isRunAborted())
            return false;
        // The pump itself may bring the abort, hence a second check after it.
        pumpOneMessageWait(sleepMs);
        return !isRunAborted();
    });
}

} // namespace vortelan
