/*
 * Lets a response box be used like a serial port. open asks XIDDevice for the known boxes, takes
 * the first that has keys, readies it and resets its timers; read then passes on one key event per
 * call with the box's time stamp. Several ports can share one box, so each open adds to the box's
 * use count and the box is closed when the count falls to zero.
 */
#include "runtime/input/XIDComPort.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/input/SerialConnection.h"
#include "runtime/input/XIDDevice.h"

namespace vortelan {

namespace {

const QString sourceName = QStringLiteral("XIDComPort");

// The %1 stays in the text; postExecutionErrorWith receives the port name separately.
QString notFoundText()
{
    return QStringLiteral("XID device '%1' not found. Be sure the device is plugged in, turned on (if necessary), and "
                          "the appropriate driver installed.");
}

} // namespace

XIDComPort::XIDComPort(const QString& portName) : SerialPort(portName) {}

XIDComPort::~XIDComPort()
{
    close();
}

bool XIDComPort::open()
{
    if (m_open)
        return true;
    // An empty name makes detectDevices go by the probe setting instead of one port.
    const QList<std::shared_ptr<XIDDevice>> devices = XIDDevice::detectDevices(m_portName);
    if (devices.isEmpty()) {
        if (!m_portName.isEmpty())
            postExecutionErrorWith(notFoundText(), m_portName);
        else
            postScriptWarning(QStringLiteral("No XID compatible devices found. Be sure the device is plugged in, turned "
                                             "on (if necessary), and the appropriate driver installed."));
        return false;
    }
    std::shared_ptr<XIDDevice> device;
    for (const std::shared_ptr<XIDDevice>& candidate : devices) {
        const char id = candidate->productId();
        // A stimulus tracker has no keys.
        if (id == XIDDevice::lumina || id == XIDDevice::voiceKey || id == XIDDevice::responsePad) {
            device = candidate;
            break;
        }
    }
    if (!device) {
        if (m_portName.isEmpty())
            postExecutionError(QStringLiteral("No XID devices found. Be sure the device is plugged in, turned on (if "
                                              "necessary), and the appropriate driver installed."));
        else
            postExecutionErrorWith(notFoundText(), m_portName);
        return false;
    }
    if (!device->makeReady(sourceName))
        return false;
    // Both timers are reset before the use count goes up, so a failure here leaves the count as it
    // was.
    if (!device->resetBaseTimer() || !device->resetReactionTimer()) {
        return reportAssertion(QStringLiteral("Failed to reset the reaction timer of XID device: %1")
                                   .arg(device->connection() ? device->connection()->lastError() : QString()),
                               __LINE__, sourceName);
    }
    // With two ports on one box the count is 2: the first close brings it to 1 and the box stays
    // open, the second brings it to 0 and closes it.
    ++device->useCount;
    m_device = device;
    m_connection = device->connection();
    m_open = true;
    return true;
}

bool XIDComPort::close()
{
    const bool wasOpen = m_open;
    // After a read failure m_open is still true but m_device is null, because read has already
    // given back its use. The second test keeps the count from being lowered twice.
    if (m_open && m_device) {
        if (--m_device->useCount <= 0) {
            m_device->close();
            m_device->useCount = 0;
        }
    }
    m_device.reset();
    m_connection.reset();
    m_open = false;
    m_simulatedByte = 0;
    return wasOpen;
}

std::int64_t XIDComPort::lineQuietAt() const
{
    return m_device ? m_device->lineQuietAt() : 0;
}

bool XIDComPort::read(std::int32_t& value)
{
    // Also the path taken after a lost line, once m_device has been dropped.
    if (!m_open || !m_device)
        return SerialPort::read(value);
    if (m_device->readEvent()) {
        value = m_device->lastEventKey();
        m_lastEventTime = m_device->lastEventTime();
        return true;
    }
    if (m_device->readFailed()) {
        // The box's line is gone: report it once and stop using the box.
        std::shared_ptr<XIDDevice> device = m_device;
        reportAccessFailure(QStringLiteral("Error reading from %1: %2"));
        if (--device->useCount <= 0) {
            device->close();
            device->useCount = 0;
        }
        m_device.reset();
        return false;
    }
    if (!inAutomaticResponderMode())
        return false;
    // A simulated byte is delivered once: after setSimulatedByte(5) one read gives 5 and the next
    // returns false. A value of 0 means none is waiting, and real events come first.
    value = m_simulatedByte;
    m_simulatedByte = 0;
    return value != 0;
}

bool XIDComPort::setSimulatedByte(std::uint8_t value)
{
    m_simulatedByte = value;
    return true;
}

bool XIDComPort::flush()
{
    // A packet start kept from before the flush would otherwise be completed with bytes of the
    // next packet, giving a wrong key and time.
    if (m_device)
        m_device->dropPartialEvent();
    return SerialPort::flush();
}

void XIDComPort::reportStrayInput()
{
    if (m_device)
        m_device->reportStrayBytes();
}

bool XIDComPort::resetReactionTimer()
{
    return m_device && m_device->resetReactionTimer();
}

} // namespace vortelan
