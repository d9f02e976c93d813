/*
 * Wraps one platform serial line and turns its failures into a false answer plus a stored text.
 * open() comes first and records the rate the line came up with, which later rate requests are
 * compared against. Reads, writes and settings then go to the line, and a step that fails there
 * passes through failed(), which turns the system's last error into text. Opening again closes the
 * line first, and destruction closes it too.
 */
#include "runtime/input/SerialConnection.h"

#include "platform/ports/SerialLine.h"
#include "platform/system/LastError.h"
#include "runtime/base/MessagePosting.h"

#include <QDebug>

#include <cerrno>

namespace vortelan {

SerialConnection::SerialConnection(const SerialPortInfo& info)
    : m_info(info), m_line(std::make_unique<platform::SerialLine>())
{
}

SerialConnection::~SerialConnection()
{
    close();
}

// Reads the system's last error, so it must run directly after the failing call, before anything
// else can change that code. It answers false so that a caller can join it to the call with ||.
bool SerialConnection::failed()
{
    m_lastError = systemErrorText(QString());
    return false;
}

bool SerialConnection::open()
{
    m_lastError.clear();
    if (m_open)
        close();
    // This failure is posted here and leaves m_lastError empty, which keeps SerialPort::open from
    // posting a second message.
    if (m_info._name.isEmpty() || m_info._devicePath.isEmpty()) {
        postExecutionError(QStringLiteral("Vortelan can not initialize serial without specifying a device!"));
        return false;
    }
    if (!m_line->open(m_info._devicePath, m_info._name)) {
        // A name that leads to a file, a pipe or another device: the system's code says only that
        // the node takes no line settings.
        if (platform::lastError() == ENOTTY)
            m_lastError = QStringLiteral("Not a serial line.");
        else
            failed();
        qDebug().nospace() << "Error Opening COM port:" << m_info._devicePath << " hCom=" << -1
                           << " lastError=" << m_lastError;
        return false;
    }
    m_openRate = m_line->baudRate();
    m_open = true;
    return true;
}

bool SerialConnection::close()
{
    if (!m_open)
        return false;
    m_line->close();
    m_open = false;
    return true;
}

bool SerialConnection::purge()
{
    // A closed line has nothing to drop, so this counts as success, unlike a read or write.
    if (!m_line->isOpen())
        return true;
    return m_line->clear() || failed();
}

bool SerialConnection::flushBuffers()
{
    if (!m_line->isOpen())
        return true;
    return m_line->flush() || failed();
}

bool SerialConnection::write(const char* data, std::int64_t count, std::int64_t& written)
{
    written = 0;
    if (!m_open) {
        // No system call has failed at this point, so the code is set by hand to give failed() a
        // text to fetch.
        platform::setLastError(EBADF);
        return failed();
    }
    return m_line->write(data, count, written) || failed();
}

bool SerialConnection::read(char* buffer, std::int64_t count, std::int64_t& got)
{
    got = 0;
    if (!m_open) {
        platform::setLastError(EBADF);
        return failed();
    }
    return m_line->read(buffer, count, got) || failed();
}

bool SerialConnection::waitReadable(int ms)
{
    return m_open && m_line->waitReadable(ms);
}

bool SerialConnection::setBaudRate(std::int32_t rate)
{
    if (!m_line->isOpen()) {
        platform::setLastError(EBADF);
        return failed();
    }
    if (rate == 0 || rate == m_openRate)
        return true;
    return m_line->setBaudRate(rate) || failed();
}

bool SerialConnection::setLineFormat(std::int32_t rate)
{
    if (!m_line->isOpen()) {
        platform::setLastError(EBADF);
        return failed();
    }
    return m_line->setLineFormat(rate) || failed();
}

bool SerialConnection::configure(const QString& portName)
{
    // Reset first, so that the false answer for a closed connection is not mistaken for an earlier
    // cancel.
    m_cancelled = false;
    if (!m_open)
        return false;
    platform::SerialLineConfig config = platform::storedSerialConfig(portName);
    if (!platform::runSerialConfigDialog(portName, config)) {
        m_cancelled = true;
        return false;
    }
    // Stored before the line is touched, so the new default stays even when the open line refuses
    // it and the call answers false.
    platform::storeSerialConfig(portName, config);
    // The open line takes the new settings now, not at its next open.
    if (!m_line->applyConfig(config))
        return failed();
    m_openRate = m_line->baudRate();
    return true;
}

int SerialConnection::nativeHandle() const
{
    return m_line->nativeHandle();
}

void SerialConnection::moveToThread(QThread* thread)
{
    m_line->moveToThread(thread);
}

} // namespace vortelan
