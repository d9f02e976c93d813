#pragma once

#include <QThread>

#include <atomic>

namespace srresearch {

class SRResearchEyeTracker;

// Fetches the newest sample and the fixation updates over the link at a fixed pace while the tracker
// records a trial, and hands them to the plug-in, which posts them as gaze records. The same thread
// object runs once per trial.
class QSamplePollingThread : public QThread
{
    Q_OBJECT

public:
    // sampleIntervalMs: how often the tracker itself samples, the pace of the looks for a newer sample.
    QSamplePollingThread(SRResearchEyeTracker* plugin, double rate, double sampleIntervalMs);

    // Clears the stop flag before the thread runs: a stop that comes before the run begins must hold.
    void startPolling();
    // The run ends at its next check; a sleep in progress is finished first.
    void stop() { m_stop = true; }

protected:
    void run() override;

private:
    SRResearchEyeTracker* const m_plugin;
    const double m_rate;
    const double m_sampleIntervalMs;
    std::atomic<bool> m_stop{false};
};

} // namespace srresearch
