/*
 * Gives each thread a slot for a shared cancel flag: another thread keeps a copy of the pointer
 * and sets the atomic, and threadCancelled sees it on its next look.
 */
#include "platform/net/TransferCancel.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {

thread_local CancelFlag t_flag;

} // namespace

CancelFlag makeCancelFlag()
{
    return std::make_shared<std::atomic<bool>>(false);
}

void setThreadCancelFlag(CancelFlag flag)
{
    t_flag = std::move(flag);
}

CancelFlag threadCancelFlag()
{
    return t_flag;
}

bool threadCancelled()
{
    return t_flag && t_flag->load();
}

bool sleepUnlessCancelled(int ms)
{
    using Clock = std::chrono::steady_clock;
    // A zero or negative ms does not sleep, yet still answers false when the flag is already set.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
    // A short slice: a cancelled wait ends well within what a person notices.
    constexpr auto slice = std::chrono::milliseconds(20);
    while (!threadCancelled()) {
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return true;
        // With 50 ms the sleeps last about 20, 20 and 10 ms, with a look at the flag before each.
        std::this_thread::sleep_for(std::min<Clock::duration>(slice, end - now));
    }
    return false;
}

} // namespace platform
