// Real-time scheduling for a measurement: the highest priority while the scope lasts, where the
// system grants it, and exactly the thread's previous scheduling afterwards.
#include "platform/system/RealTimeScheduling.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace {

struct Scheduling
{
    int policy = -1;
    int priority = -1;
};

Scheduling current()
{
    Scheduling now;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &now.policy, &param) == 0)
        now.priority = param.sched_priority;
    return now;
}

bool set(int policy, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

bool realTimeGranted()
{
    const bool granted = set(SCHED_FIFO, 1);
    set(SCHED_OTHER, 0);
    return granted;
}

TEST(RealTimeScheduling, RaisesTheThreadForTheScopeAndRestoresWhatItHadBefore)
{
    if (!realTimeGranted())
        GTEST_SKIP() << "real-time scheduling is not granted here";
    struct Case
    {
        int policy;
        int priority;
    };
    for (const Case& before : {Case{SCHED_OTHER, 0}, Case{SCHED_FIFO, 1}, Case{SCHED_RR, 7}}) {
        SCOPED_TRACE(before.policy);
        ASSERT_TRUE(set(before.policy, before.priority));
        {
            platform::RealTimeScheduling scheduling;
            const Scheduling during = current();
            EXPECT_EQ(during.policy, SCHED_FIFO);
            EXPECT_EQ(during.priority, sched_get_priority_max(SCHED_FIFO));
        }
        const Scheduling after = current();
        set(SCHED_OTHER, 0);
        EXPECT_EQ(after.policy, before.policy);
        EXPECT_EQ(after.priority, before.priority);
    }
}

// A user granted real-time priority by an rtprio limit gets the highest the limit allows, where asking
// for the system's highest would be refused.
TEST(RealTimeScheduling, UnderAnRtprioLimitTheThreadTakesTheHighestTheLimitAllows)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &saved), 0);
    rlimit ten = saved;
    ten.rlim_cur = 10;
    // A privileged process may raise its hard limit too.
    if (ten.rlim_max != RLIM_INFINITY && ten.rlim_max < 10)
        ten.rlim_max = 10;
    if (setrlimit(RLIMIT_RTPRIO, &ten) != 0)
        GTEST_SKIP() << "the rtprio limit here cannot be set to 10";
    if (!realTimeGranted()) {
        setrlimit(RLIMIT_RTPRIO, &saved);
        GTEST_SKIP() << "real-time scheduling is not granted here";
    }
    const Scheduling before = current();
    Scheduling during;
    bool granted = false;
    {
        platform::RealTimeScheduling scheduling;
        granted = scheduling.granted();
        during = current();
    }
    setrlimit(RLIMIT_RTPRIO, &saved);
    EXPECT_TRUE(granted);
    EXPECT_EQ(during.policy, SCHED_FIFO);
    EXPECT_EQ(during.priority, 10);
    const Scheduling after = current();
    EXPECT_EQ(after.policy, before.policy);
    EXPECT_EQ(after.priority, before.priority);
}

TEST(RealTimeScheduling, WithoutThePrivilegeTheThreadKeepsItsScheduling)
{
    // Where the system refuses, the measurement goes on at the thread's own scheduling.
    if (realTimeGranted())
        GTEST_SKIP() << "this process may raise itself to real-time scheduling";
    const Scheduling before = current();
    {
        platform::RealTimeScheduling scheduling;
        const Scheduling during = current();
        EXPECT_EQ(during.policy, before.policy);
        EXPECT_EQ(during.priority, before.priority);
    }
    const Scheduling after = current();
    EXPECT_EQ(after.policy, before.policy);
    EXPECT_EQ(after.priority, before.priority);
}

} // namespace
