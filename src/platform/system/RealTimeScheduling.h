#pragma once

namespace platform {

// The calling thread at the highest real-time priority for a short measurement, where the system
// grants it, and its previous scheduling back on every way out. The measurement starts on a fresh
// time slice, so that the rest of an old one does not cut its first interval short.
class RealTimeScheduling
{
public:
    RealTimeScheduling();
    ~RealTimeScheduling();
    RealTimeScheduling(const RealTimeScheduling&) = delete;
    RealTimeScheduling& operator=(const RealTimeScheduling&) = delete;

private:
    // The thread's scheduling policy and priority before; only valid when saved.
    bool m_saved = false;
    int m_policy = 0;
    int m_priority = 0;
};

} // namespace platform
