#pragma once

#include <QThread>
#include <QWeakPointer>

#include <atomic>

namespace vortelan {
class ParallelPort;
}

// Watches one register of an LPT port (kind 0 the data register, 1 the status register) about once
// a millisecond and reports each new value; the first value read is always reported. A failed read
// ends it without a signal.
class ParallelReceivingThread : public QThread
{
    Q_OBJECT
public:
    ParallelReceivingThread(int lptNumber, int kind, QWeakPointer<vortelan::ParallelPort> port,
                            QObject* parent = nullptr);

    void requestStop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }
    int kind() const { return m_kind; }

signals:
    void dataReceived(uchar value);
    void statusReceived(uchar value);

protected:
    void run() override;

private:
    int m_lptNumber;
    int m_kind;
    // Promoted for one pass at a time: the thread never keeps the port alive beyond a pass.
    QWeakPointer<vortelan::ParallelPort> m_port;
    std::atomic<bool> m_stop{false};
};
