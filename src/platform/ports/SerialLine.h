#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class QSerialPort;
class QThread;

namespace platform {

// One serial port the machine offers: its name as scripts give it ("COM1" for /dev/ttyS0, "ttyUSB0"
// for other nodes, or a name of the "5/SerialPorts" settings group), and the node that is opened.
struct SerialPortEntry
{
    QString name;
    QString devicePath;
    QString description;
    QString manufacturer;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// The ports the device manager knows (through QSerialPortInfo; pseudo-terminals are not among them),
// then every name=path entry of the settings group "5/SerialPorts", in the order of their names.
QList<SerialPortEntry> enumerateSerialPorts();
// How often the device manager has been asked since the process started; tests check the cache of
// the callers with it.
int serialEnumerationCount();

// The node behind a path (links followed); the path itself when it does not exist.
QString canonicalDevicePath(const QString& path);

// A port's line settings, as the configuration dialog edits them and opens start from.
struct SerialLineConfig
{
    std::int32_t baudRate = 9600;
    int dataBits = 8;
    // 'N', 'E', 'O', 'M' or 'S'.
    char parity = 'N';
    // 1, 2, or 3 for one and a half.
    int stopBits = 1;
    // 0 none, 1 hardware (RTS/CTS), 2 software (XON/XOFF).
    int flowControl = 0;
};
// The stored default of a port name (settings "5/SerialPorts/Config/<name>"), else 9600 8N1 without
// flow control.
SerialLineConfig storedSerialConfig(const QString& portName);
// Whether the configuration dialog stored a default for the port name.
bool hasStoredSerialConfig(const QString& portName);
void storeSerialConfig(const QString& portName, const SerialLineConfig& config);

// The port's configuration dialog. The answer when nobody can answer (non-interactive runs) is a
// cancel; tests install their own dialog.
using SerialConfigDialog = bool (*)(const QString& portName, SerialLineConfig& config);
bool runSerialConfigDialog(const QString& portName, SerialLineConfig& config);
SerialConfigDialog installSerialConfigDialog(SerialConfigDialog dialog);

// An open serial line. Every failing operation sets the thread's last error (platform/system) to the
// errno-style code of the failure, so that the caller's error texts are the system's.
class SerialLine
{
public:
    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens the node for reading and writing, taken exclusively, its bytes passed as they come. The
    // line settings (speed, data bits, parity, stop bits, flow control, modem control) stay as the
    // line has them, unless the configuration dialog stored a default for portName: then that.
    // A node that is no terminal (a file, a pipe, a folder, another device) fails with ENOTTY.
    bool open(const QString& devicePath, const QString& portName);
    void close();
    bool isOpen() const;

    // Takes what has arrived, up to count bytes, without ever waiting.
    bool read(char* buffer, std::int64_t count, std::int64_t& got);
    // Sleeps until bytes wait to be read or the line fails, at most ms; true when bytes wait. Takes
    // nothing: read does, and says what a failure was.
    bool waitReadable(int ms);
    // Writes all of data, waiting a bounded time for room on a full line; what left is in written.
    bool write(const char* data, std::int64_t count, std::int64_t& written);
    // The speed alone: every other setting of the line stays.
    bool setBaudRate(std::int32_t rate);
    // The line's speed as it is.
    std::int32_t baudRate() const;
    // Speed, data bits, parity, stop bits and flow control of the open line.
    bool applyConfig(const SerialLineConfig& config);
    // rate, 8 data bits, no parity, one stop bit, no flow control, DTR and RTS lowered.
    bool setLineFormat(std::int32_t rate);
    // Drops the bytes that have arrived and were not read; written bytes are never taken back.
    bool clear();
    // Nothing is ever queued: writes leave at once.
    bool flush();
    // The descriptor, -1 when closed.
    int nativeHandle() const;

    // A line reads on its owner thread's event loop: a reader on another thread takes it over for
    // as long as it reads and gives it back before it ends.
    void moveToThread(QThread* thread);

private:
    bool fail(int fallbackCode);
    // Qt writes its whole picture of the line with every setting it changes: what the call was not
    // about is put back as the line had it before (speedOnly: all but the speed; else the modem
    // control of CLOCAL and HUPCL, which no setting of ours is about).
    template <typename Change>
    bool changeLine(bool speedOnly, Change change);

    std::unique_ptr<QSerialPort> m_port;
    // Inside read's look at the line.
    bool m_looking = false;
};

} // namespace platform
