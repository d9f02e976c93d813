#include "workbench/tools/SerialReceivingThread.h"

#include "runtime/input/SerialConnection.h"
#include "runtime/input/SerialPort.h"

SerialReceivingThread::SerialReceivingThread(QWeakPointer<vortelan::SerialPort> port, QThread* home, QObject* parent)
    : QThread(parent), m_port(std::move(port)), m_home(home)
{
}

void SerialReceivingThread::run()
{
    std::shared_ptr<vortelan::SerialConnection> line;
    if (const QSharedPointer<vortelan::SerialPort> port = m_port.toStrongRef())
        line = port->connection();
    QByteArray bytes;
    while (!m_stop.load()) {
        bytes.clear();
        {
            const QSharedPointer<vortelan::SerialPort> port = m_port.toStrongRef();
            if (!port) {
                m_stop.store(true);
            } else {
                std::int32_t value = 0;
                while (!m_stop.load() && port->read(value))
                    bytes.append(char(value));
                // A failed read has let the line go (and said why): there is nothing left to read.
                if (!port->isOpen())
                    m_stop.store(true);
            }
        }
        if (m_stop.load())
            break;
        if (!bytes.isEmpty())
            emit dataReceived(bytes);
        QThread::msleep(1);
    }
    // A line the port still holds goes back to its home; one it has let go of ends here, on the
    // thread that owns it.
    const QSharedPointer<vortelan::SerialPort> port = m_port.toStrongRef();
    if (line && port && port->connection() == line)
        line->moveToThread(m_home);
}
