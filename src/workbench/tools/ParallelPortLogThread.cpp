#include "workbench/tools/ParallelPortLogThread.h"

#include "platform/ports/ParallelPortNodes.h"
#include "platform/system/Clock.h"
#include "platform/system/RealTimeScheduling.h"
#include "runtime/input/ParallelPort.h"

#include <memory>

ParallelPortLogThread::ParallelPortLogThread(QWeakPointer<vortelan::ParallelPort> port, const Settings& settings,
                                             QObject* parent)
    : QThread(parent), m_port(std::move(port)), m_settings(settings)
{
}

void ParallelPortLogThread::complete(bool ok)
{
    m_completedWell.store(ok);
    emit captureComplete(ok);
}

void ParallelPortLogThread::run()
{
    const QSharedPointer<vortelan::ParallelPort> port = m_port.toStrongRef();
    const double frequency = double(platform::clockFrequency());
    bool armed = m_settings.dataTrigger != 0 || m_settings.statusTrigger != 0;

    if (!port || m_settings.lptNumber == 0) {
        m_samples.append(CaptureSample{});
        complete(false);
        return;
    }

    // A real port is sampled at the highest real-time priority where the system grants it; the
    // simulated one would only take a processor from the rest of the machine.
    std::unique_ptr<platform::RealTimeScheduling> realTime;
    if (!platform::parallelPortsSimulated())
        realTime = std::make_unique<platform::RealTimeScheduling>();

    m_samples.clear();
    // Room for two samples a millisecond: the loop itself then never allocates.
    m_samples.reserve(int(m_settings.timeoutMs) * 2);
    m_reserved = m_samples.capacity();
    m_passes = 0;
    m_longestGapMs = 0.0;
    const std::int64_t start = platform::clockTicks();
    int lastData = -1;
    int lastStatus = -1;
    double previousTime = 0.0;
    uchar data = 0;
    uchar status = 0;

    if (m_stop.load()) {
        // Stopped before its first pass: one waiting for its trigger has captured nothing.
        if (!armed)
            m_samples.append(CaptureSample{});
        complete(true);
        return;
    }
    for (;;) {
        std::uint8_t value = 0;
        if (m_settings.dataMask != 0) {
            if (!port->read(m_settings.lptNumber, value, 0, 0)) {
                m_samples.append(CaptureSample{previousTime, data, status});
                complete(false);
                return;
            }
            data = value & m_settings.dataMask;
        }
        if (m_settings.statusMask != 0) {
            if (!port->read(m_settings.lptNumber, value, 1, 0)) {
                m_samples.append(CaptureSample{previousTime, data, status});
                complete(false);
                return;
            }
            status = value & m_settings.statusMask;
        }
        const double time = double(platform::clockTicks() - start) * 1000.0 / frequency;
        if (m_passes++ > 0 && time - previousTime > m_longestGapMs)
            m_longestGapMs = time - previousTime;
        previousTime = time;

        bool appended = false;
        if (armed && !(data & m_settings.dataTrigger) && !(status & m_settings.statusTrigger)) {
            // Waiting for the trigger: nothing is recorded and the time-out is not looked at.
        } else {
            armed = false;
            if (data != lastData || status != lastStatus) {
                m_samples.append(CaptureSample{time, data, status});
                lastData = data;
                lastStatus = status;
                appended = true;
            }
            if (time >= m_settings.timeoutMs)
                m_stop.store(true);
        }
        if (m_stop.load()) {
            // The last sample carries the time the capture stopped; a capture stopped while it waited
            // for its trigger has captured nothing.
            if (!appended && !armed)
                m_samples.append(CaptureSample{time, data, status});
            complete(true);
            return;
        }
    }
}
