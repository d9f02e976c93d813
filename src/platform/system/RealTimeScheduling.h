#pragma once

namespace platform {

// The calling thread at the highest real-time priority for a short measurement, where the system
// grants it, and its previous scheduling back on every way out. The measurement starts on a fresh
// time slice, so that the rest of an old one does not cut its first interval short.
class RealTimeScheduling
{
public:
    // The highest real-time priority the process's rtprio limit allows (the highest of all where it
    // has no such limit).
    RealTimeScheduling();
    // A given first-in-first-out priority: a whole run takes a low one, above every thread of normal
    // scheduling but below the kernel's interrupt threads, which its waits depend on.
    explicit RealTimeScheduling(int priority);
    ~RealTimeScheduling();

    bool granted() const { return m_granted; }
    // The system's error number when not granted, else 0.
    int error() const { return m_error; }

    RealTimeScheduling(const RealTimeScheduling&) = delete;
    RealTimeScheduling& operator=(const RealTimeScheduling&) = delete;

private:
    // The thread's scheduling policy and priority before; only valid when saved.
    bool m_saved = false;
    int m_policy = 0;
    int m_priority = 0;
    bool m_granted = false;
    int m_error = 0;
};

// The calling thread at normal scheduling while the object lives, its previous scheduling back
// after. Threads and processes that it starts meanwhile take normal scheduling from it: what a
// library starts on its own (a web engine's renderers) must not take a run's real-time priority.
class NormalScheduling
{
public:
    NormalScheduling();
    ~NormalScheduling();

    NormalScheduling(const NormalScheduling&) = delete;
    NormalScheduling& operator=(const NormalScheduling&) = delete;

private:
    // Set only when the thread had another policy, which then comes back.
    bool m_changed = false;
    int m_policy = 0;
    int m_priority = 0;
};

} // namespace platform
