#pragma once

#include <QString>

namespace vortelan {

// A serial port named by a script ("COM3", or a device name given in quotes), as the Manager keeps it
// for the elements that use it. Made while the script is built, opened when the run starts.
//
// Seam: "Serial ports, XID response boxes, the parallel port and output signals"
// The serial device (its settings, reading and writing) comes with the port devices; this
// declares the object the settings refer to, and opening fails loudly until then.
class SerialPort
{
public:
    explicit SerialPort(const QString& portName);
    virtual ~SerialPort();

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    virtual bool open();

    const QString& portName() const { return m_portName; }

private:
    QString m_portName;
};

} // namespace vortelan
