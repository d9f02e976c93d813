#pragma once

#include <atomic>
#include <memory>

namespace platform {

// Lets another thread end a thread's network work without killing the thread. A thread that holds a
// flag (setThreadCancelFlag) has every HTTP and FTP transfer it runs poll the flag while data moves
// or waits; once the flag is set the transfer ends at once (libcurl's "aborted by callback", and the
// connection is closed), and so does any wait of the layer's callers between tries.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

CancelFlag makeCancelFlag();

// The calling thread's flag; a null flag removes it. Threads without one are never cancelled.
void setThreadCancelFlag(CancelFlag flag);
CancelFlag threadCancelFlag();
bool threadCancelled();

// Sleeps up to ms on the calling thread; answers false, early, once the thread's flag is set.
bool sleepUnlessCancelled(int ms);

} // namespace platform
