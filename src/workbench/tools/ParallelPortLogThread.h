#pragma once

#include <QThread>
#include <QVector>
#include <QWeakPointer>

#include <atomic>
#include <cstdint>

namespace vortelan {
class ParallelPort;
}

// One recorded change of the captured bits.
struct CaptureSample
{
    double time = 0.0; // ms since the start of the capture
    uchar data = 0;    // the data register AND the data mask
    uchar status = 0;  // the status register AND the status mask
};

// Polls an LPT port's data and status registers as fast as it can and records every change of the
// masked bits, optionally from the moment a trigger bit first reads 1. The samples are the
// dialog's to read once captureComplete has arrived: the thread emits it as its last action.
class ParallelPortLogThread : public QThread
{
    Q_OBJECT
public:
    struct Settings
    {
        double timeoutMs = 15000.0;
        int lptNumber = 0;
        uchar dataMask = 0xFF;
        uchar statusMask = 0xF8;
        uchar dataTrigger = 0;
        uchar statusTrigger = 0;
    };

    ParallelPortLogThread(QWeakPointer<vortelan::ParallelPort> port, const Settings& settings,
                          QObject* parent = nullptr);

    void requestStop() { m_stop.store(true); }
    const QVector<CaptureSample>& samples() const { return m_samples; }
    // What captureComplete said; read after the thread has finished.
    bool completedWell() const { return m_completedWell.load(); }
    // The dialog has written the logs of this capture (directly or from the queued signal).
    // How the sampling went: passes over the registers, and the longest time between two of them.
    std::int64_t passCount() const { return m_passes; }
    double longestGapMs() const { return m_longestGapMs; }
    // The sample room reserved before the loop; a capture that stayed within it allocated nothing.
    int reservedSamples() const { return m_reserved; }

    bool completionHandled() const { return m_completionHandled; }
    void setCompletionHandled() { m_completionHandled = true; }

signals:
    void captureComplete(bool ok);

protected:
    void run() override;

private:
    void complete(bool ok);

    QWeakPointer<vortelan::ParallelPort> m_port;
    QVector<CaptureSample> m_samples;
    Settings m_settings;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_completedWell{false};
    bool m_completionHandled = false;
    std::int64_t m_passes = 0;
    double m_longestGapMs = 0.0;
    int m_reserved = 0;
};
