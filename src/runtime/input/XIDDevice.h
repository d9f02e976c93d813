#pragma once

#include "runtime/input/SerialPortInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace vortelan {

class SerialConnection;

// One response box or stimulus tracker that speaks the XID protocol over a serial line. Shared by the
// registry of boxes found, the response-box port devices and the xid stimuli that use it.
class XIDDevice
{
public:
    // Product ids a box reports to "_d2".
    static constexpr char lumina = '0';
    static constexpr char voiceKey = '1';
    static constexpr char responsePad = '2';
    static constexpr char stimTracker = 'S';

    explicit XIDDevice(std::shared_ptr<SerialConnection> connection);
    ~XIDDevice();
    XIDDevice(const XIDDevice&) = delete;
    XIDDevice& operator=(const XIDDevice&) = delete;

    // Opens the line and checks that it is quiet.
    bool open();
    bool close();
    // "_c1", "c10" unless the box already speaks XID, "_d2": fills the product id.
    bool handshake();
    // Writes the command and collects from minimum to maximum reply bytes within timeoutMs, after
    // a busy wait of delayMs; the number of bytes kept in reply.
    int sendCommand(const QByteArray& command, QByteArray* reply, int maximum, int minimum, int timeoutMs,
                    int delayMs);
    // Drops stray bytes and whole event packets waiting on the line.
    bool drainInput();
    // Purges the line and reads until it has been quiet for 50 ms; a line still talking after
    // 100 ms fails.
    bool waitQuiet();
    // One event packet, when all of it has arrived; its key byte and time become the last event's. The
    // part of a packet that has arrived is kept for the next call.
    bool readEvent();
    // Drops the part of an event packet kept by readEvent (the line's input was purged).
    void dropPartialEvent() { m_packetHave = 0; }
    // rate with the box's line format (see SerialConnection::setLineFormat); later opens use it too.
    bool setLineFormat(std::int32_t rate);
    bool resetBaseTimer();
    bool resetReactionTimer();
    bool setAccessoryMode();
    bool setAccessoryIODirection();
    bool setOutputLines(std::uint8_t lines);
    bool setDigitalPulseDuration(std::int32_t ms);

    // The boxes on the machine's serial ports: the one port named, else those the setting
    // "5/XID/ProbePorts" lists. Boxes found once are kept for the life of the process; ports are
    // probed again only when the port list changed or no box is known.
    static QList<std::shared_ptr<XIDDevice>> detectDevices(const QString& requestedPort);
    // Forgets the boxes found (tests).
    static void clearRegistry();

    const std::shared_ptr<SerialConnection>& connection() const { return m_connection; }
    bool isOpen() const { return m_open; }
    // Open with its line open: ready for commands.
    bool isReady() const;
    // Opens the box and shakes hands with it unless it is ready; false after an assertion that names
    // the caller's source.
    bool makeReady(const QString& caller);
    char productId() const { return m_productId; }
    std::uint8_t lastEventKey() const { return m_lastEventKey; }
    std::uint32_t lastEventTime() const { return m_lastEventTime; }
    // When (clock ticks) a readEvent last found the line quiet, no byte of an event packet waiting: a
    // later event's press came at most a transfer's time before it. 0 before the first such look.
    std::int64_t lineQuietAt() const { return m_lineQuietAt; }
    // The last readEvent failed on the line (not merely found nothing).
    bool readFailed() const { return m_readFailed; }
    // One warning line for the bytes readEvent skipped since the last report (a noisy line gave one a
    // byte, which flooded standard error and stalled the run where nobody read it), then starts the
    // count again.
    void reportStrayBytes();

    std::int32_t useCount = 0;

private:
    static constexpr int eventPacketSize = 6;
    static constexpr int strayLookLimit = 4096;

    bool writeAll(const QByteArray& bytes);
    void forgetState();

    std::shared_ptr<SerialConnection> m_connection;
    std::uint32_t m_lastEventTime = 0;
    std::int64_t m_lineQuietAt = 0;
    std::uint8_t m_lastEventKey = 0;
    char m_productId = char(0xFF);
    bool m_open = false;
    bool m_readFailed = false;
    // The rate the box was found at; 0 before.
    std::int32_t m_lineRate = 0;
    char m_packet[eventPacketSize] = {};
    int m_packetHave = 0;
    std::int64_t m_strayCount = 0;
    char m_firstStray = 0;
};

} // namespace vortelan
