#include "platform/system/RealTimeScheduling.h"

#include <QtGlobal>

#include <algorithm>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace platform {

namespace {

// The highest priority the process's rtprio limit lets it take: a user granted real-time priority
// through the limit is refused anything above it. A limit of 0 grants nothing, and a privileged process
// may take any priority, so there the highest is asked for.
int highestAllowedPriority()
{
    const int highest = sched_get_priority_max(SCHED_FIFO);
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur == 0)
        return highest;
    return int(std::min<rlim_t>(limit.rlim_cur, rlim_t(highest)));
}

} // namespace

RealTimeScheduling::RealTimeScheduling() : RealTimeScheduling(highestAllowedPriority()) {}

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
