/*
 * Finds response boxes on serial ports, speaks their command protocol and turns their six-byte
 * packets into a key and a time stamp. detectDevices keeps the boxes it found in a registry and
 * probes permitted ports by opening them, setting a rate and shaking hands. Commands that expect a
 * reply drain waiting input first, so that key events are not taken for the answer. readEvent is
 * meant to be polled: it does not wait, and it keeps a half-received packet between calls. The
 * longer waits give up when the run is ending.
 */
#include "runtime/input/XIDDevice.h"

#include "platform/net/TransferCancel.h"
#include "platform/system/Clock.h"
#include "platform/system/Settings.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/input/SerialConnection.h"
#include "runtime/model/Script.h"

#include <QDebug>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace vortelan {

namespace {

// A packet is this byte, the key byte and four bytes of time.
constexpr char eventPacketStart = 'k';
constexpr int readChunk = 64;
// A box sends its six bytes together; one that stops inside a packet while the line is drained is
// given this long before the packet counts as lost, so that a drain never hangs on it.
constexpr double packetCompletionMs = 1000.0;

double msSince(std::int64_t startTicks)
{
    return platform::ticksToMilliseconds(platform::clockTicks() - startTicks);
}

// Every wait for the box sleeps until its answer or its time-out, which a look at the line without
// pause would spend at a whole core (at the run's real-time priority, too). The run's end (a stop
// signal sets the run thread's cancel flag) ends it as well, within one piece of the sleep.
constexpr double longestSleepMs = 100.0;

bool runEnding()
{
    return platform::threadCancelled();
}

// Asleep until bytes wait on the line or ms have passed, for one piece at most: the caller looks again.
void sleepOnLine(SerialConnection& connection, double ms)
{
    // A wait of 1500 ms is cut to 100 so that the caller soon checks for the run's end. Rounding
    // up turns 0.4 ms into 1 instead of 0, which would leave the caller looping without sleep.
    if (ms > 0.0)
        connection.waitReadable(int(std::ceil(std::min(ms, longestSleepMs))));
}

// A pause the protocol asks for; false when the run ends during it.
bool pause(int ms)
{
    // The flag is checked again after the sleep, for a stop that came just as it finished.
    return platform::sleepUnlessCancelled(ms) && !runEnding();
}

// The boxes found so far and the port list they were found with. Holding shared pointers, it keeps
// a box alive after the last port object has let go of it, so a later open can use it without
// probing again.
struct Registry
{
    QList<std::shared_ptr<XIDDevice>> devices;
    QList<SerialPortInfo> ports;
    bool probeSettingNoted = false;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// Compares by position, so the same ports in another order count as a change. detectDevices then
// matches its boxes to the ports anew.
bool samePorts(const QList<SerialPortInfo>& a, const QList<SerialPortInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!a.at(i).isSamePort(b.at(i)))
            return false;
    }
    return true;
}

// Probing writes to a port; the ports a script or the user did not name are left alone.
QStringList probePortSetting()
{
    // Accepts a stored list as well as one string with commas: "COM3, COM4,," gives COM3 and COM4,
    // since blank parts are dropped.
    QStringList names;
    const QStringList raw = platform::openSettings()->value(QStringLiteral("5/XID/ProbePorts")).toStringList();
    for (const QString& entry : raw) {
        for (const QString& part : entry.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!part.trimmed().isEmpty())
                names.append(part.trimmed());
        }
    }
    return names;
}

bool neverProbed(const SerialPortInfo& port)
{
    return port._name.contains(QLatin1String("Bluetooth")) || port._devicePath.contains(QLatin1String("rfcomm"));
}

// The Bluetooth test comes first and therefore holds even for a port the script names. A named
// port sets the probe setting aside; with neither, no port qualifies.
bool mayProbe(const SerialPortInfo& port, const QString& requested, const QStringList& probeNames)
{
    if (neverProbed(port))
        return false;
    if (!requested.isEmpty())
        return port.compare(requested);
    for (const QString& name : probeNames) {
        if (port.compare(name))
            return true;
    }
    return false;
}

} // namespace

XIDDevice::XIDDevice(std::shared_ptr<SerialConnection> connection) : m_connection(std::move(connection)) {}

XIDDevice::~XIDDevice()
{
    if (m_connection)
        m_connection->close();
}

// Both flags count: m_open is this object's own view, and the connection may have been closed
// underneath it.
bool XIDDevice::isReady() const
{
    return m_open && m_connection && m_connection->isOpen();
}

// A box that is ready already is left as it is, without a second handshake, which matters when
// another port is using it.
bool XIDDevice::makeReady(const QString& caller)
{
    if (isReady())
        return true;
    if (!open()) {
        return reportAssertion(QStringLiteral("Failed to open XID serial device: %1")
                                   .arg(m_connection ? m_connection->lastError() : QString()),
                               __LINE__, caller);
    }
    if (!handshake())
        return reportAssertion(QStringLiteral("Failed to setup XID device."), __LINE__, caller);
    return true;
}

// The line rate and product id are kept on purpose: open needs the rate to reach the box again
// after a close.
void XIDDevice::forgetState()
{
    m_lastEventTime = 0;
    m_lastEventKey = 0;
    m_packetHave = 0;
    m_open = false;
}

bool XIDDevice::open()
{
    if (!m_connection)
        return false;
    // The port's stored settings are not the box's: a box found before speaks at the rate it was
    // found at.
    if (m_connection->open() && (m_lineRate == 0 || m_connection->setLineFormat(m_lineRate))) {
        m_open = true;
        if (waitQuiet())
            return true;
    }
    m_open = false;
    m_connection->close();
    return false;
}

bool XIDDevice::close()
{
    // Reported before the state goes, so that a count left from readEvent is not lost with the
    // box.
    reportStrayBytes();
    forgetState();
    return m_connection && m_connection->close();
}

// Discards input until a look more than 50 ms after the start finds nothing. Bytes arriving before
// 100 ms are thrown away and the loop looks again; bytes still arriving at 100 ms or later mean
// the line will not settle, and the call fails.
bool XIDDevice::waitQuiet()
{
    if (!m_connection || !m_connection->purge())
        return false;
    const std::int64_t start = platform::clockTicks();
    char buffer[readChunk];
    for (;;) {
        std::int64_t got = 0;
        if (!m_connection->read(buffer, readChunk, got))
            return false;
        const double elapsed = msSince(start);
        if (got > 0) {
            if (elapsed >= 100.0)
                return false;
            continue;
        }
        // Found quiet after 50 ms, however late the sleep woke for the look.
        if (elapsed > 50.0)
            return true;
        if (runEnding())
            return false;
        // The extra millisecond carries the next look past the limit: at 0 ms elapsed the sleep is
        // 51 ms, and the test above asks for more than 50.
        sleepOnLine(*m_connection, 50.0 - elapsed + 1.0);
    }
}

bool XIDDevice::setLineFormat(std::int32_t rate)
{
    if (!m_connection || !m_connection->setLineFormat(rate))
        return false;
    // Remembered only once the port has accepted it, because open applies this rate again later.
    m_lineRate = rate;
    return true;
}

// Empties the line before a command, so key events that were waiting are lost. A packet is taken
// out whole, since its key and time bytes would otherwise be logged as unexpected characters. True
// means that a look found the line empty; false means it is closed, has failed or the run is
// ending.
bool XIDDevice::drainInput()
{
    if (!m_open || !m_connection)
        return false;
    // The kept start of a packet goes too, as its remaining bytes are about to be discarded.
    m_packetHave = 0;
    for (;;) {
        char byte = 0;
        std::int64_t got = 0;
        if (!m_connection->read(&byte, 1, got))
            return false;
        if (got == 0)
            return true;
        if (byte != eventPacketStart) {
            qDebug("Skipping unexpected character! char=%c (0x%02x)", byte, unsigned(std::uint8_t(byte)));
            continue;
        }
        char rest[eventPacketSize - 1];
        std::int64_t have = 0;
        const std::int64_t start = platform::clockTicks();
        // A packet that stays incomplete is given up after the limit, and the outer loop looks at
        // the line again.
        while (have < eventPacketSize - 1 && msSince(start) < packetCompletionMs) {
            std::int64_t n = 0;
            if (!m_connection->read(rest + have, eventPacketSize - 1 - have, n))
                return false;
            have += n;
            if (n == 0 && runEnding())
                return false;
            if (n == 0)
                sleepOnLine(*m_connection, packetCompletionMs - msSince(start));
        }
    }
}

bool XIDDevice::writeAll(const QByteArray& bytes)
{
    if (!isReady())
        return false;
    std::int64_t written = 0;
    // A short write counts as failure, since the box would have received part of a command.
    return m_connection->write(bytes.constData(), bytes.size(), written) && written == bytes.size();
}

// Sends a command and collects its answer, returning the number of bytes kept. 0 stands for a
// failure as well as for silence, so callers that need an answer test for more than 0. The
// time-out starts after the delay, not at the write.
int XIDDevice::sendCommand(const QByteArray& command, QByteArray* reply, int maximum, int minimum, int timeoutMs,
                           int delayMs)
{
    if (command.isEmpty() || !m_open || !m_connection)
        return 0;
    // With both limits at 0 no answer is expected, so there is nothing that a waiting event could
    // be confused with.
    if (!(maximum == 0 && minimum == 0) && !drainInput())
        return 0;
    std::int64_t written = 0;
    if (!m_connection->write(command.constData(), command.size(), written) || written != command.size()
        || !m_connection->flushBuffers())
        return 0;
    if (!pause(delayMs))
        return 0;

    QByteArray kept;
    char buffer[readChunk];
    if (maximum == 0) {
        std::int64_t got = 0;
        // One look takes whatever has come back and drops it.
        m_connection->read(buffer, readChunk, got);
    } else {
        const std::int64_t start = platform::clockTicks();
        for (;;) {
            std::int64_t got = 0;
            const int want = qMin(readChunk, maximum - int(kept.size()));
            // A line that failed brings nothing more.
            if (want > 0 && !m_connection->read(buffer, want, got))
                break;
            if (got > 0)
                kept.append(buffer, int(got));
            const double left = timeoutMs - msSince(start);
            // Reaching the minimum ends the wait. For "_c1" with a minimum of 5, the answer
            // "_xid0" is complete at once and the 1500 ms are not used up. The test follows the
            // read, so even a time-out of 0 gets one look.
            if (left <= 0.0 || kept.size() >= maximum || kept.size() >= minimum || runEnding())
                break;
            if (got == 0)
                sleepOnLine(*m_connection, left);
        }
    }
    if (reply)
        *reply = kept;
    return int(kept.size());
}

// Checks that an XID box answers and learns its product id. "_c1" must bring a reply starting with
// "_xid"; any such reply other than exactly "_xid0" is followed by "c10" before "_d2" asks for the
// product. A failed exchange closes the connection and clears the state, so the next makeReady
// starts from open.
bool XIDDevice::handshake()
{
    const auto fail = [this]() {
        forgetState();
        if (m_connection)
            m_connection->close();
        return false;
    };
    if (!m_connection)
        return false;
    if (!m_connection->isOpen() && !open())
        return fail();

    QByteArray reply;
    if (sendCommand(QByteArrayLiteral("_c1"), &reply, 200, 5, 1500, 100) <= 0 || reply.isEmpty())
        return fail();
    // Some boxes answer with a run of zero bytes first.
    if (reply.at(0) == '\0')
        reply.replace(QByteArray(1, '\0'), QByteArray());
    qDebug().nospace() << "_c1 =>" << QString::fromLatin1(reply);
    if (!reply.startsWith("_xid"))
        return fail();
    if (reply != "_xid0") {
        if (!pause(1))
            return fail();
        sendCommand(QByteArrayLiteral("c10"), nullptr, 0, 0, 0, 100);
    }
    if (!pause(1))
        return fail();
    QByteArray product;
    if (sendCommand(QByteArrayLiteral("_d2"), &product, 10, 1, 2000, 10) <= 0)
        return fail();
    // The length test above guarantees at least one byte here.
    m_productId = product.at(0);
    return true;
}

// Takes at most one packet from the line. False covers no event, an unfinished packet and a failed
// line; m_readFailed tells the last apart. If three bytes of a packet have arrived, m_packetHave
// becomes 3 and the next call skips the search for the start byte and asks for the other three.
bool XIDDevice::readEvent()
{
    m_readFailed = false;
    if (!m_open || !m_connection)
        return false;
    std::int64_t got = 0;
    // Noise before a packet is skipped in one look, as far as it has arrived (a bounded stretch, so
    // that a line that never stops cannot hold the run here), and counted for reportStrayBytes.
    for (int looked = 0; m_packetHave == 0; ++looked) {
        // Stray bytes beyond the limit stay on the line for the next call.
        if (looked == strayLookLimit)
            return false;
        if (!m_connection->read(m_packet, 1, got)) {
            m_readFailed = true;
            return false;
        }
        if (got == 0) {
            // Noted only when the line is empty between packets, so an unfinished packet does not
            // count as quiet.
            m_lineQuietAt = platform::clockTicks();
            return false;
        }
        if (m_packet[0] == eventPacketStart) {
            m_packetHave = 1;
            break;
        }
        if (m_strayCount++ == 0)
            m_firstStray = m_packet[0];
    }
    // A packet's rest that has not arrived yet is not waited for: the frames and the run's other
    // work go on, and a later look completes the packet kept so far.
    if (!m_connection->read(m_packet + m_packetHave, eventPacketSize - m_packetHave, got)) {
        m_readFailed = true;
        return false;
    }
    m_packetHave += int(got);
    if (m_packetHave < eventPacketSize)
        return false;
    // Cleared before the packet is decoded, so the next call looks for a new start byte.
    m_packetHave = 0;
    m_lastEventKey = std::uint8_t(m_packet[1]);
    // Little-endian on the wire, whatever the host.
    m_lastEventTime = std::uint32_t(std::uint8_t(m_packet[2])) | (std::uint32_t(std::uint8_t(m_packet[3])) << 8)
        | (std::uint32_t(std::uint8_t(m_packet[4])) << 16) | (std::uint32_t(std::uint8_t(m_packet[5])) << 24);
    return true;
}

// Logs one line for all the noise since the last report, as a line per byte would flood the log
// during a run. Resetting the count makes a second call silent.
void XIDDevice::reportStrayBytes()
{
    if (m_strayCount == 1) {
        qWarning("Received unexpected character 0x%02x '%c' from XID device while looking for event!",
                 unsigned(std::uint8_t(m_firstStray)), m_firstStray);
    } else if (m_strayCount > 1) {
        qWarning("Received %lld unexpected characters from XID device while looking for events, the first 0x%02x "
                 "'%c'!",
                 static_cast<long long>(m_strayCount), unsigned(std::uint8_t(m_firstStray)), m_firstStray);
    }
    m_strayCount = 0;
}

bool XIDDevice::resetBaseTimer()
{
    // writeAll fails without a connection, so the flush after it is reached only with a valid
    // pointer.
    return writeAll(QByteArrayLiteral("e1")) && m_connection->flushBuffers();
}

bool XIDDevice::resetReactionTimer()
{
    return writeAll(QByteArrayLiteral("e5")) && m_connection->flushBuffers();
}

bool XIDDevice::setAccessoryMode()
{
    // A stimulus tracker is refused before anything is written, and without a warning.
    if (m_productId == stimTracker)
        return false;
    if (writeAll(QByteArrayLiteral("a10")))
        return true;
    qWarning("setAccessoryMode(%d) Failed! bytesWritten=%zd", int('0'), std::size_t(0));
    return false;
}

bool XIDDevice::setAccessoryIODirection()
{
    if (m_productId == stimTracker)
        return false;
    // The length is given because the command ends in a zero byte; without it the array would stop
    // at the zero and hold just "a4".
    if (writeAll(QByteArray("a4\0", 3)))
        return true;
    qWarning("setAccessoryIODirection(%d) Failed! bytesWritten=%zd", 0, std::size_t(0));
    return false;
}

bool XIDDevice::setOutputLines(std::uint8_t lines)
{
    if (m_productId == stimTracker) {
        QByteArray bytes("mh");
        bytes.append(char(lines));
        bytes.append('\0');
        return writeAll(bytes);
    }
    // Response pads drive their lines active low.
    QByteArray bytes("ah");
    bytes.append(char(std::uint8_t(~lines)));
    return writeAll(bytes);
}

// The duration takes four bytes, low byte first, on a stimulus tracker: 1000 ms goes out as E8 03
// 00 00. Other boxes have one byte for it, so 300 ms is cut to 255.
bool XIDDevice::setDigitalPulseDuration(std::int32_t ms)
{
    QByteArray bytes;
    if (m_productId == stimTracker) {
        bytes = "mp";
        const auto value = std::uint32_t(ms);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(char((value >> shift) & 0xFF));
    } else {
        bytes = "ap";
        bytes.append(char(ms > 255 ? 255 : ms));
    }
    if (writeAll(bytes))
        return true;
    qWarning("setDigitalPulseDuration(%d) Failed! bytesWritten=%zd", ms, std::size_t(0));
    return false;
}

void XIDDevice::clearRegistry()
{
    // A box that a port still holds lives on until that port releases it; the others are destroyed
    // and close their connections. The note about the probe setting can be logged again
    // afterwards.
    registry() = Registry();
}

// Brings the registry up to date with the ports present now and returns its boxes. It first
// decides which known boxes remain, then which ports may be probed, and then tries those ports. A
// requested port that already has a known box is not probed again.
QList<std::shared_ptr<XIDDevice>> XIDDevice::detectDevices(const QString& requestedPort)
{
    Registry& known = registry();
    const QList<SerialPortInfo> ports = SerialPortInfo::availablePorts(false);
    if (ports.isEmpty()) {
        postScriptWarning(QStringLiteral("No serial/COM ports detected. Nothing to perform XID device detection on!"));
        // Without ports no known box can be present, so the registry forgets them all.
        known.devices.clear();
        known.ports.clear();
        return {};
    }

    const QStringList probeNames = requestedPort.isEmpty() ? probePortSetting() : QStringList();
    // The flag limits this note to once, since each open without a port name comes through here.
    if (requestedPort.isEmpty() && probeNames.isEmpty() && !known.probeSettingNoted) {
        known.probeSettingNoted = true;
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("XID response boxes are looked for only on the port a script names or on "
                                       "the ports of the setting \"5/XID/ProbePorts\" (names separated by commas); "
                                       "it is not set, so no port is probed."));
    }

    QList<std::shared_ptr<XIDDevice>> working = known.devices;
    bool requestedPortKnown = false;
    QList<SerialPortInfo> probe;
    QList<int> knownPorts;

    // Matches a box to its place in the current port list by device path; -1 means its port is
    // gone.
    const auto findPort = [&ports](const std::shared_ptr<XIDDevice>& device) {
        const QString path = device->connection() ? device->connection()->info()._devicePath : QString();
        for (int i = 0; i < ports.size(); ++i) {
            if (ports.at(i)._devicePath == path)
                return i;
        }
        return -1;
    };

    // With an unchanged port list and boxes known, the answer comes from the registry. Ports are
    // considered for probing here only while no box is known, so an earlier search that found
    // nothing is repeated.
    if (samePorts(ports, known.ports)) {
        if (!working.isEmpty()) {
            for (int i = working.size() - 1; i >= 0; --i) {
                const int index = findPort(working.at(i));
                if (index < 0)
                    continue;
                knownPorts.append(index);
                const bool requested = !requestedPort.isEmpty() && ports.at(index).compare(requestedPort);
                requestedPortKnown = requestedPortKnown || requested;
                qDebug().nospace() << i << ": devicePath=" << ports.at(index)._devicePath
                                   << " foundRequestedPort=" << (requested ? "true" : "false");
            }
        } else {
            for (const SerialPortInfo& port : ports) {
                if (mayProbe(port, requestedPort, probeNames))
                    probe.append(port);
            }
        }
    } else {
        // Walks backwards because removeAt moves the later entries down; going forwards, the entry
        // after a removed one would be skipped.
        for (int i = working.size() - 1; i >= 0; --i) {
            const int index = findPort(working.at(i));
            const bool found = index >= 0;
            const bool requested = found && !requestedPort.isEmpty() && ports.at(index).compare(requestedPort);
            requestedPortKnown = requestedPortKnown || requested;
            qDebug().nospace() << i << ": devicePath="
                               << (working.at(i)->connection() ? working.at(i)->connection()->info()._devicePath
                                                               : QString())
                               << " found=" << (found ? "true" : "false")
                               << " foundRequestedPort=" << (requested ? "true" : "false");
            if (found)
                knownPorts.append(index);
            else
                working.removeAt(i);
        }
        for (int i = 0; i < ports.size(); ++i) {
            // Ports with a known box are left out, as probing would open a line that may be in
            // use.
            if (!knownPorts.contains(i) && mayProbe(ports.at(i), requestedPort, probeNames))
                probe.append(ports.at(i));
        }
    }

    if (!requestedPort.isEmpty() && probe.isEmpty()) {
        if (!requestedPortKnown)
            postScriptWarning(QStringLiteral("Unable to find XID compatible device! Device '%1' was not found!")
                                  .arg(requestedPort));
    } else if (!requestedPortKnown) {
        // Tried in this order until one handshake succeeds. For a box at 9600, the tries at 115200
        // and 19200 fail first, each with its own time-outs.
        static const int rates[] = {115200, 19200, 9600, 57600, 38400};
        for (const SerialPortInfo& port : qAsConst(probe)) {
            qDebug().nospace() << "Checking " << port._name << " for XID capability. Device=" << port._devicePath;
            for (int rate : rates) {
                // The pump lets a stop signal's call run while the run is still under way.
                pumpOneMessage();
                if (runEnding())
                    break;
                qDebug("\tProbing '%s'@%d", qPrintable(port._devicePath), rate);
                // Each rate gets a new device object, so nothing from a failed try carries over.
                // Being new it has no stored rate, so open leaves the port's settings and
                // setLineFormat then applies the rate under test.
                auto device = std::make_shared<XIDDevice>(std::make_shared<SerialConnection>(port));
                if (device->open() && device->setLineFormat(rate) && device->handshake()) {
                    qDebug("Found XID device at '%s'@%d: ProductID: %c", qPrintable(port._devicePath), rate,
                           device->productId());
                    working.append(device);
                    break;
                }
                // Frees the port for the next rate.
                device->close();
            }
        }
    }

    known.devices = working;
    // Stored together with the boxes, so the next call can tell whether ports have come or gone
    // since.
    known.ports = ports;
    return working;
}

} // namespace vortelan
