#pragma once

#include "runtime/input/SerialPortInfo.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {
class SerialLine;
}

class QThread;

namespace vortelan {

// The open line of one serial port, shared by the port device and the response-box objects that use
// it; the last holder closes it. Every failure keeps the system's text of it (lastError()) and
// answers false; the caller decides what to post.
class SerialConnection
{
public:
    explicit SerialConnection(const SerialPortInfo& info);
    ~SerialConnection();
    SerialConnection(const SerialConnection&) = delete;
    SerialConnection& operator=(const SerialConnection&) = delete;

    // Opens the node (again, when it is open), taken exclusively, with the port's stored default line
    // settings; reads never wait.
    bool open();
    // False when it was not open.
    bool close();
    bool purge();
    bool flushBuffers();
    bool write(const char* data, std::int64_t count, std::int64_t& written);
    bool read(char* buffer, std::int64_t count, std::int64_t& got);
    // Sleeps until bytes wait on the line (true) or ms have passed; false at once when not open.
    bool waitReadable(int ms);
    // 0, or the rate the port opened with, changes nothing.
    bool setBaudRate(std::int32_t rate);
    // rate with 8 data bits, no parity, one stop bit, no flow control, DTR and RTS lowered.
    bool setLineFormat(std::int32_t rate);
    // The configuration dialog for the port's stored default, which the open line then takes at once;
    // false when the connection is not open, the dialog was cancelled (cancelled() then tells) or the
    // line refused the settings.
    bool configure(const QString& portName);

    bool isOpen() const { return m_open; }
    bool cancelled() const { return m_cancelled; }
    const QString& lastError() const { return m_lastError; }
    void setLastError(const QString& text) { m_lastError = text; }
    const SerialPortInfo& info() const { return m_info; }
    // The line's descriptor; -1 when closed.
    int nativeHandle() const;
    // For a reader on another thread; see platform::SerialLine::moveToThread.
    void moveToThread(QThread* thread);

private:
    bool failed();

    QString m_lastError;
    SerialPortInfo m_info;
    bool m_open = false;
    bool m_cancelled = false;
    std::int32_t m_openRate = 0;
    std::unique_ptr<platform::SerialLine> m_line;
};

} // namespace vortelan
