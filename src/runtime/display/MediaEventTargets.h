#pragma once

#include "platform/system/RunThreadQueue.h"

#include <cstdint>

namespace vortelan {

// A video player's session event on its way to the run thread (WM_USER + 111; no input message).
// window: the player's target id; lParam: the event's type; payload: the event.
constexpr std::uint32_t WM_MEDIA_SESSION_EVENT = platform::WM_USER + 111;

// What receives the session events of one player on the run thread.
class IMediaEventTarget
{
public:
    virtual ~IMediaEventTarget();
    virtual void onSessionEvent(platform::QueuedMessage& message) = 0;
};

// Target ids lie above every monitor index, so a record can never reach a run window by mistake.
int registerMediaEventTarget(IMediaEventTarget* target);
// The target's records still queued are dropped with their payloads.
void unregisterMediaEventTarget(int id);
// Run thread: hands a session-event record to its target; a record whose player is gone is only
// freed. True for every session-event record.
bool dispatchMediaEvent(platform::QueuedMessage& message);

} // namespace vortelan
