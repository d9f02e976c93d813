/*
 * Finds the port a script names among the machine's ports, opens a connection to it and moves
 * single bytes over it. open() must succeed before read() and write() carry data; it applies the
 * script's default rate and then drops what was waiting. A failed read or write goes through
 * reportAccessFailure, which releases the connection, so later calls fail quietly until open()
 * builds a new one. In the automatic run modes a simulated byte can stand in for a quiet line.
 */
#include "runtime/input/SerialPort.h"

#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/input/SerialConnection.h"
#include "runtime/input/SerialPortInfo.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/Script.h"

#include <QDebug>

namespace vortelan {

namespace {

QString accessText()
{
    return QStringLiteral("Vortelan can not access port COM%1. Verify that this is a valid port on this machine.");
}

} // namespace

SerialPort::SerialPort(const QString& portName) : m_portName(portName)
{
    // COM3 gives 3. A bare COM, a name such as COM3x or a device path leaves m_portNumber at -1,
    // and open() then looks up no default rate.
    if (portName.size() > 3
        && (portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
            || portName.startsWith(QLatin1String("XID"), Qt::CaseInsensitive))) {
        bool ok = false;
        const int number = portName.mid(3).toInt(&ok, 10);
        if (ok)
            m_portNumber = number;
    }
}

SerialPort::~SerialPort()
{
    if (m_open && m_connection)
        m_connection->close();
}

bool SerialPort::inAutomaticResponderMode()
{
    const int mode = currentScript ? currentScript->monkeyMode : Script::RunModeNone;
    return mode == Script::RunModeMonkey || mode == Script::RunModeFast || mode == Script::RunModeScreenCapture;
}

bool SerialPort::open()
{
    if (m_open)
        return true;
    m_lost = false;
    if (m_portName.isEmpty())
        return false;
    const QList<SerialPortInfo> ports = SerialPortInfo::availablePorts(false);
    if (ports.isEmpty()) {
        postScriptWarning(QStringLiteral("No serial/COM ports detected!"));
        return false;
    }
    const SerialPortInfo* found = nullptr;
    // Searched from the end, so the last listed port wins when several match. found points into
    // ports, which has to outlive its use below; the connection takes its own copy.
    for (int i = ports.size() - 1; i >= 0; --i) {
        if (ports.at(i).compare(m_portName)) {
            found = &ports.at(i);
            break;
        }
    }
    if (!found) {
        postExecutionErrorWith(QStringLiteral("Unable to find the '%1' serial device."), m_portName);
        return false;
    }
    qDebug().nospace() << "Found " << m_portName << " devicePath=" << found->_devicePath;
    m_connection = std::make_shared<SerialConnection>(*found);

    bool ok = m_connection->open();
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    // COM3 takes comBaudRates[2]. Ports without a number, or with one above the table's end, keep
    // the rate they opened with.
    if (ok && defaults && m_portNumber >= 1 && m_portNumber <= DefaultsSettings::comPortCount)
        ok = m_connection->setBaudRate(defaults->comBaudRates[std::size_t(m_portNumber - 1)]);
    if (ok)
        ok = m_connection->purge();
    if (ok) {
        m_open = true;
        return true;
    }
    // The text is empty when SerialConnection::open has already posted its own message for a port
    // without a name or path.
    if (!m_connection->lastError().isEmpty())
        postExecutionErrorTexts(QStringLiteral("Error opening %1: %2"), found->_devicePath, m_connection->lastError());
    m_connection->close();
    m_connection.reset();
    return false;
}

bool SerialPort::close()
{
    m_simulatedByte = 0;
    const bool wasOpen = m_open;
    bool closed = false;
    if (m_connection)
        closed = m_connection->close();
    m_open = false;
    return wasOpen && closed;
}

void SerialPort::reportAccessFailure(const QString& format)
{
    // The connection is released below, so a second failure finds none and posts nothing.
    if (!m_connection)
        return;
    if (!m_connection->lastError().isEmpty())
        postExecutionErrorTexts(format, m_connection->info()._devicePath, m_connection->lastError());
    postExecutionError(accessText().arg(m_portNumber));
    m_connection->close();
    m_connection.reset();
    // Taken before m_open is cleared: a line that was open counts as lost, one already closed by
    // close() does not.
    m_lost = m_open;
    m_open = false;
}

bool SerialPort::read(std::int32_t& value)
{
    if (!m_open || !m_connection) {
        reportAccessFailure(QStringLiteral("Error reading from %1: %2"));
        return false;
    }
    char byte = 0;
    std::int64_t got = 0;
    if (!m_connection->read(&byte, 1, got)) {
        reportAccessFailure(QStringLiteral("Error reading from %1: %2"));
        return false;
    }
    if (got == 1) {
        // The complement is taken on a wider int and the mask cuts it to 0..63: 0xFB becomes 4,
        // and 0xFF becomes 0, which still counts as a byte read.
        value = (~std::uint8_t(byte)) & 0x3F;
        return true;
    }
    if (!inAutomaticResponderMode())
        return false;
    // Cleared as it is taken, so one simulated byte answers one read. Zero stands for none
    // waiting, so a simulated 0 reads as silence.
    value = m_simulatedByte;
    m_simulatedByte = 0;
    return value != 0;
}

bool SerialPort::write(std::uint8_t value)
{
    const char byte = char(value);
    std::int64_t written = 0;
    // A write that succeeds but sends no byte counts as a failure too.
    if (m_open && m_connection && m_connection->write(&byte, 1, written) && written == 1)
        return true;
    reportAccessFailure(QStringLiteral("Error writing to %1: %2"));
    return false;
}

bool SerialPort::setSimulatedByte(std::uint8_t value)
{
    if (!m_open || !m_connection || m_connection->info()._devicePath.isEmpty())
        return false;
    m_simulatedByte = value;
    return true;
}

bool SerialPort::flush()
{
    m_simulatedByte = 0;
    if (!m_open || !m_connection)
        return true;
    if (m_connection->purge())
        return true;
    // Purging between events and at the run's end moves no data: a line gone here fails no trial. The
    // next read or write that needs the line reports the loss, where a trial is cut short by it.
    if (!m_connection->lastError().isEmpty())
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("Error flushing %1: %2").arg(m_portName, m_connection->lastError()));
    return false;
}

bool SerialPort::configure()
{
    if (m_connection && m_connection->configure(m_portName))
        return true;
    // A cancelled dialog posts nothing; a missing or closed connection, or refused settings, goes
    // on to the message below.
    if (m_connection && m_connection->cancelled())
        return false;
    QString digits = m_portName;
    if (digits.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        digits = digits.mid(3);
    postExecutionError(accessText().arg(digits));
    return false;
}

} // namespace vortelan
