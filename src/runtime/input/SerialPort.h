#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace vortelan {

class SerialConnection;

// A serial port named by a script ("COM3", a name in quotes, or a device path), as the Manager keeps it
// for the elements that use it: response bytes in, signal bytes out. Made while the script is built,
// opened when the run starts, deleted with the Manager.
class SerialPort
{
public:
    explicit SerialPort(const QString& portName);
    virtual ~SerialPort();

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    virtual bool open();
    // False when it was not open.
    virtual bool close();
    // A response byte: what the line brought, complemented and masked to six bits (the wiring of the
    // response boxes that scripts rely on); in the automatic responder's run modes, when the line is
    // quiet, the simulated byte once. Never waits.
    virtual bool read(std::int32_t& value);
    virtual bool write(std::uint8_t value);
    virtual bool setSimulatedByte(std::uint8_t value);
    // The responder's byte not yet read (0 for none).
    std::uint8_t simulatedByte() const { return m_simulatedByte; }
    // Drops what waits on the line in both directions, and the simulated byte not yet read.
    virtual bool flush();
    // The port's configuration dialog; its result is the default later opens start from.
    virtual bool configure();
    // Box time of the last event in ms; plain ports have none.
    virtual std::int32_t lastEventTime() const { return 0; }
    // When (clock ticks) a read last found no event on its way; 0 where the port cannot tell.
    virtual std::int64_t lineQuietAt() const { return 0; }
    virtual bool resetReactionTimer() { return true; }
    // Says once what a response phase's reads skipped as noise; plain ports skip nothing.
    virtual void reportStrayInput() {}

    const QString& portName() const { return m_portName; }
    // n of COMn or XIDn; -1 when the name has none.
    int portNumber() const { return m_portNumber; }
    bool isOpen() const { return m_open; }
    // The line failed under a read or a write after it was open: it is gone until the next open.
    bool isLost() const { return m_lost; }
    const std::shared_ptr<SerialConnection>& connection() const { return m_connection; }

protected:
    // Posts a failed read's or write's texts and lets the line go, so that a line that has failed
    // reports once instead of on every pass of a response loop.
    void reportAccessFailure(const QString& format);
    static bool inAutomaticResponderMode();

    QString m_portName;
    std::shared_ptr<SerialConnection> m_connection;
    std::uint8_t m_simulatedByte = 0;
    bool m_open = false;
    bool m_lost = false;
    int m_portNumber = -1;
};

} // namespace vortelan
