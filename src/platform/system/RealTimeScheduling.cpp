#include "platform/system/RealTimeScheduling.h"

#include <QtGlobal>

#include <pthread.h>
#include <sched.h>

namespace platform {

RealTimeScheduling::RealTimeScheduling() : RealTimeScheduling(sched_get_priority_max(SCHED_FIFO)) {}

RealTimeScheduling::RealTimeScheduling(int priority)
{
    sched_param previous{};
    const int got = pthread_getschedparam(pthread_self(), &m_policy, &previous);
    m_saved = got == 0;
    m_error = got;
    if (m_saved) {
        m_priority = previous.sched_priority;
        sched_param fifo{};
        fifo.sched_priority = priority;
        m_error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
        m_granted = m_error == 0;
    }
    sched_yield();
}

RealTimeScheduling::~RealTimeScheduling()
{
    if (!m_saved)
        return;
    sched_param previous{};
    previous.sched_priority = m_priority;
    pthread_setschedparam(pthread_self(), m_policy, &previous);
}

NormalScheduling::NormalScheduling()
{
    sched_param previous{};
    if (pthread_getschedparam(pthread_self(), &m_policy, &previous) != 0 || m_policy == SCHED_OTHER)
        return;
    m_priority = previous.sched_priority;
    const sched_param normal{};
    m_changed = pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal) == 0;
}

NormalScheduling::~NormalScheduling()
{
    if (!m_changed)
        return;
    sched_param previous{};
    previous.sched_priority = m_priority;
    pthread_setschedparam(pthread_self(), m_policy, &previous);
}

} // namespace platform
