/*
 * Routes session events by id instead of by pointer, so a record that outlives its player finds no
 * entry and is still reported as handled.
 */
#include "runtime/display/MediaEventTargets.h"

#include <QHash>

#include <mutex>

namespace vortelan {

namespace {

// Ids count up from 1048576 and are not handed out again after removal.
constexpr int kFirstTargetId = 1 << 20;

std::mutex s_mutex;
QHash<int, IMediaEventTarget*> s_targets;
int s_nextId = kFirstTargetId;

} // namespace

IMediaEventTarget::~IMediaEventTarget() = default;

int registerMediaEventTarget(IMediaEventTarget* target)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    const int id = s_nextId++;
    s_targets.insert(id, target);
    return id;
}

void unregisterMediaEventTarget(int id)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_targets.remove(id);
}

bool dispatchMediaEvent(platform::QueuedMessage& message)
{
    if (message.message != WM_MEDIA_SESSION_EVENT)
        return false;
    IMediaEventTarget* target = nullptr;
    {
        // The lock covers just the lookup; onSessionEvent may therefore register or unregister
        // targets without deadlocking on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(s_mutex);
        target = s_targets.value(message.window, nullptr);
    }
    if (target)
        target->onSessionEvent(message);
    return true;
}

} // namespace vortelan
