/*
 * Polls one port register on a worker thread and signals its value whenever it changes, until a
 * stop is requested or a read fails.
 */
#include "workbench/tools/ParallelReceivingThread.h"

#include "runtime/input/ParallelPort.h"

ParallelReceivingThread::ParallelReceivingThread(int lptNumber, int kind, QWeakPointer<vortelan::ParallelPort> port,
                                                 QObject* parent)
    : QThread(parent), m_lptNumber(lptNumber), m_kind(kind), m_port(std::move(port))
{
}

void ParallelReceivingThread::run()
{
    // -1 lies outside the 0 to 255 a byte can hold, so the first read differs from it even when
    // the register holds 0.
    int previous = -1;
    while (!m_stop.load()) {
        {
            const QSharedPointer<vortelan::ParallelPort> port = m_port.toStrongRef();
            if (port) {
                std::uint8_t value = 0;
                if ((m_kind != 0 && m_kind != 1) || !port->read(m_lptNumber, value, m_kind, 0)) {
                    // Set here too, so that stopRequested() is also true after a failed read.
                    m_stop.store(true);
                    return;
                }
                if (value != previous) {
                    previous = value;
                    if (m_kind == 0)
                        emit dataReceived(value);
                    else
                        emit statusReceived(value);
                }
            }
        }
        if (!m_stop.load())
            QThread::msleep(1);
    }
}
