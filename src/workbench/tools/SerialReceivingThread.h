#pragma once

#include <QByteArray>
#include <QThread>
#include <QWeakPointer>

#include <atomic>

namespace vortelan {
class SerialPort;
}

// Reads a serial port about once a millisecond and hands each pass's bytes (as the port delivers
// them to experiments) to the dialog. Its line reads on the thread that owns it, so the thread takes
// the line over for as long as it runs and gives it back to `home` before it ends. A line that fails
// ends it.
class SerialReceivingThread : public QThread
{
    Q_OBJECT
public:
    SerialReceivingThread(QWeakPointer<vortelan::SerialPort> port, QThread* home, QObject* parent = nullptr);

    void requestStop() { m_stop.store(true); }

signals:
    void dataReceived(const QByteArray& bytes);

protected:
    void run() override;

private:
    QWeakPointer<vortelan::SerialPort> m_port;
    QThread* m_home;
    std::atomic<bool> m_stop{false};
};
