#include "runtime/eyetracking/srresearch/QSamplePollingThread.h"

#include "platform/eyetracking/eyelink/EyeLink.h"
#include "platform/system/Clock.h"
#include "platform/system/TimerSlack.h"
#include "runtime/eyetracking/srresearch/SRResearchEyeTracker.h"

#include <algorithm>
#include <cmath>

namespace srresearch {

namespace eyelink = platform::eyelink;

QSamplePollingThread::QSamplePollingThread(SRResearchEyeTracker* plugin, double rate, double sampleIntervalMs)
    : m_plugin(plugin), m_rate(rate), m_sampleIntervalMs(sampleIntervalMs)
{
}

void QSamplePollingThread::startPolling()
{
    m_stop = false;
    start(QThread::InheritPriority);
}

void QSamplePollingThread::run()
{
    const double periodMs = 1000.0 / m_rate;
    const std::int64_t ticksPerMs = platform::clockFrequency() / 1000;
    const std::int64_t start = platform::monotonicClockTicks();
    auto elapsedMs = [start, ticksPerMs] { return double(platform::monotonicClockTicks() - start) / double(ticksPerMs); };
    auto sleepUntilMs = [start, ticksPerMs](double ms) {
        platform::sleepUntilTicks(start + std::int64_t(std::llround(ms * double(ticksPerMs))));
    };

    for (std::int64_t n = 1; !m_stop; ++n) {
        eyelink::FloatSample sample;
        eyelink::FloatEvent event;
        const double deadline = double(n) * periodMs;

        // The newest sample is wanted as fresh as it comes: the first half of the period looks for it.
        // Between looks the thread sleeps until the tracker's next sample is due, so that a tracker
        // that sends nothing leaves the processor (the thread has the run's real-time priority) to
        // the rest of the machine.
        const double looksEnd = deadline - periodMs * 0.5;
        while (eyelink::newestFloatSample(&sample) == 0 && !m_stop) {
            const double now = elapsedMs();
            if (now >= looksEnd)
                break;
            sleepUntilMs(std::min(now + m_sampleIntervalMs, looksEnd));
        }
        // Once stopped, nothing more is handed over: a thread that outlived its join (a library call
        // that hung) may find the plug-in gone when the call returns.
        if (m_stop)
            break;
        // A cleared buffer means the tracker had no sample at all in this period: nothing to post.
        if (sample.time != 0)
            m_plugin->convertSample(sample);

        for (std::int16_t type = eyelink::nextDataItem(nullptr); type > 0 && elapsedMs() < deadline - periodMs * 0.25;
             type = eyelink::nextDataItem(nullptr)) {
            if (type == eyelink::kFixationUpdate)
                eyelink::floatData(&event);
        }
        if (event.type == eyelink::kFixationUpdate && !m_stop)
            m_plugin->convertFixationUpdate(event);

        // Absolute deadlines: a late period does not shift the ones after it.
        if (deadline - elapsedMs() > 0)
            sleepUntilMs(deadline);
    }
}

} // namespace srresearch
