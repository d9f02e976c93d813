#include "runtime/input/SerialPort.h"

#include "runtime/base/MessagePosting.h"

namespace vortelan {

SerialPort::SerialPort(const QString& portName) : m_portName(portName) {}

SerialPort::~SerialPort() = default;

bool SerialPort::open()
{
    return reportAssertion(QStringLiteral("SerialPort::open(%1) failed").arg(m_portName), __LINE__,
                           QStringLiteral("win\\SerialPort"));
}

} // namespace vortelan
