#include "platform/system/RealTimeScheduling.h"

#include <QtGlobal>

#include <pthread.h>
#include <sched.h>

namespace platform {

RealTimeScheduling::RealTimeScheduling()
{
    sched_param previous{};
    m_saved = pthread_getschedparam(pthread_self(), &m_policy, &previous) == 0;
    if (m_saved) {
        m_priority = previous.sched_priority;
        sched_param fifo{};
        fifo.sched_priority = sched_get_priority_max(SCHED_FIFO);
        const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
        if (rc != 0)
            qDebug("measureRefreshRate: real-time scheduling not granted (error %d)", rc);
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

} // namespace platform
