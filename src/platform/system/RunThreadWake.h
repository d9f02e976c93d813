#pragma once

#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace platform {

// Ends the run thread's wait in RunThreadQueue::waitHandlingEvents early, as a posted record would,
// without a record: for input that reaches the run thread another way than its queue (keys go to a
// key queue of their own). From the run thread itself (inside the wait's event handling) or from any
// other thread. One that comes while the run thread is not waiting ends its next wait at once.
void interruptRunThreadWait();

// The run thread's waits in RunThreadQueue::waitHandlingEvents end at clock ticks `ticks`
// (platform/system/Clock.h) whatever they wait for, so that what is due on the run thread then (held
// pictures due at a refresh) is done on time: until shortly before it they sleep, then they only look.
// Once it has passed, the first wait that sees it ends and forgets it. 0: no such end. The run thread's.
void wakeRunThreadAt(std::int64_t ticks);

// A descriptor that the run thread reads by looking (a socket): once armed, its becoming readable ends
// the run thread's wait as interruptRunThreadWait does. It fires once per arming, so that a descriptor
// left readable (a client waiting to be accepted while the trial still shows its stimuli) does not
// end every wait over and over; the reader arms it again after it has read what there was. It watches
// through the application's event loop, so it is made and armed on the run thread; elsewhere, or
// without an application, arming does nothing and says so.
class ReadableWake
{
public:
    explicit ReadableWake(int descriptor);
    ~ReadableWake();
    ReadableWake(const ReadableWake&) = delete;
    ReadableWake& operator=(const ReadableWake&) = delete;

    // False when nothing can watch the descriptor here.
    bool arm();

private:
    int m_descriptor;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform
