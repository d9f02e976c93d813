#include "platform/ports/SerialLine.h"

#include "platform/system/LastError.h"
#include "platform/system/RunThreadWake.h"
#include "platform/system/Settings.h"
#include "platform/ui/MessageBox.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSettings>
#include <QThread>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// Windows numbers its first UART COM1; Linux calls it ttyS0.
QString portNameOf(const QSerialPortInfo& info)
{
    const QString node = info.portName();
    if (node.startsWith(QLatin1String("ttyS"))) {
        bool ok = false;
        const int index = node.mid(4).toInt(&ok);
        if (ok && index >= 0)
            return QStringLiteral("COM%1").arg(index + 1);
    }
    return node;
}

std::atomic<int> enumerations{0};

std::unique_ptr<QSettings> openSerialSettings()
{
    std::unique_ptr<QSettings> settings = openSettings();
    settings->beginGroup(QStringLiteral("5/SerialPorts"));
    return settings;
}

const QString configGroup = QStringLiteral("Config");

QString configText(const SerialLineConfig& config)
{
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(config.baudRate)
        .arg(config.dataBits)
        .arg(QLatin1Char(config.parity))
        .arg(config.stopBits)
        .arg(config.flowControl);
}

QSerialPort::Parity parityOf(char parity)
{
    switch (parity) {
    case 'E':
        return QSerialPort::EvenParity;
    case 'O':
        return QSerialPort::OddParity;
    case 'M':
        return QSerialPort::MarkParity;
    case 'S':
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits stopBitsOf(int stopBits)
{
    switch (stopBits) {
    case 2:
        return QSerialPort::TwoStop;
    case 3:
        return QSerialPort::OneAndHalfStop;
    default:
        return QSerialPort::OneStop;
    }
}

QSerialPort::FlowControl flowOf(int flow)
{
    switch (flow) {
    case 1:
        return QSerialPort::HardwareControl;
    case 2:
        return QSerialPort::SoftwareControl;
    default:
        return QSerialPort::NoFlowControl;
    }
}

// The errno-style code that stands for a Qt serial error, where errno says nothing.
int codeOf(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return ENOENT;
    case QSerialPort::PermissionError:
        return EACCES;
    case QSerialPort::OpenError:
        return EBUSY;
    case QSerialPort::NotOpenError:
        return EBADF;
    case QSerialPort::TimeoutError:
        return ETIMEDOUT;
    case QSerialPort::UnsupportedOperationError:
        return EINVAL;
    default:
        return EIO;
    }
}

// Long enough for a few bytes at the slowest rates, short enough never to stall a run.
constexpr int flushWaitMs = 100;

// What of a line's termios are its settings, as against how its bytes are handed over (which a
// port always takes raw): speed, character size, parity, stop bits, flow control, modem control.
constexpr tcflag_t kSpeedFlags = CBAUD | CBAUDEX;
constexpr tcflag_t kParityInputFlags = IGNPAR | PARMRK | INPCK;
constexpr tcflag_t kFlowInputFlags = IXON | IXOFF | IXANY;
constexpr tcflag_t kModemControlFlags = CLOCAL | HUPCL;

// The bytes as they come (Qt's handling, in from) with the line settings of line.
termios rawWithSettingsOf(const termios& from, const termios& line)
{
    termios kept = from;
    kept.c_cflag = line.c_cflag | CREAD;
    kept.c_iflag = (from.c_iflag & ~(kParityInputFlags | kFlowInputFlags))
        | (line.c_iflag & (kParityInputFlags | kFlowInputFlags));
    kept.c_cc[VSTART] = line.c_cc[VSTART];
    kept.c_cc[VSTOP] = line.c_cc[VSTOP];
    cfsetispeed(&kept, cfgetispeed(&line));
    cfsetospeed(&kept, cfgetospeed(&line));
    return kept;
}

std::int32_t rateOf(speed_t speed)
{
    static const struct {
        speed_t code;
        std::int32_t rate;
    } rates[] = {{B50, 50}, {B75, 75}, {B110, 110}, {B134, 134}, {B150, 150}, {B200, 200}, {B300, 300},
                 {B600, 600}, {B1200, 1200}, {B1800, 1800}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600},
                 {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
                 {B460800, 460800}, {B500000, 500000}, {B576000, 576000}, {B921600, 921600},
                 {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000}, {B2000000, 2000000},
                 {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000}};
    for (const auto& entry : rates) {
        if (entry.code == speed)
            return entry.rate;
    }
    return 0;
}

bool nonInteractiveDialog(const QString& portName, SerialLineConfig& config)
{
    if (dismissDialogIfNonInteractive(QStringLiteral("%1 Properties").arg(portName), QString()))
        return false;
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("%1 Properties").arg(portName));
    auto* layout = new QFormLayout(&dialog);
    auto* rate = new QComboBox(&dialog);
    for (int value : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 128000, 256000})
        rate->addItem(QString::number(value), value);
    rate->setCurrentIndex(qMax(0, rate->findData(config.baudRate)));
    auto* bits = new QComboBox(&dialog);
    for (int value : {5, 6, 7, 8})
        bits->addItem(QString::number(value), value);
    bits->setCurrentIndex(qMax(0, bits->findData(config.dataBits)));
    auto* parity = new QComboBox(&dialog);
    const char parities[] = {'E', 'O', 'N', 'M', 'S'};
    for (char p : parities)
        parity->addItem(QString(QLatin1Char(p)), int(p));
    parity->setCurrentIndex(qMax(0, parity->findData(int(config.parity))));
    auto* stop = new QComboBox(&dialog);
    stop->addItem(QStringLiteral("1"), 1);
    stop->addItem(QStringLiteral("1.5"), 3);
    stop->addItem(QStringLiteral("2"), 2);
    stop->setCurrentIndex(qMax(0, stop->findData(config.stopBits)));
    auto* flow = new QComboBox(&dialog);
    flow->addItem(QStringLiteral("None"), 0);
    flow->addItem(QStringLiteral("Hardware"), 1);
    flow->addItem(QStringLiteral("Xon / Xoff"), 2);
    flow->setCurrentIndex(qMax(0, flow->findData(config.flowControl)));
    layout->addRow(QStringLiteral("Bits per second:"), rate);
    layout->addRow(QStringLiteral("Data bits:"), bits);
    layout->addRow(QStringLiteral("Parity:"), parity);
    layout->addRow(QStringLiteral("Stop bits:"), stop);
    layout->addRow(QStringLiteral("Flow control:"), flow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    config.baudRate = rate->currentData().toInt();
    config.dataBits = bits->currentData().toInt();
    config.parity = char(parity->currentData().toInt());
    config.stopBits = stop->currentData().toInt();
    config.flowControl = flow->currentData().toInt();
    return true;
}

SerialConfigDialog& installedDialog()
{
    static SerialConfigDialog dialog = nonInteractiveDialog;
    return dialog;
}

} // namespace

QList<SerialPortEntry> enumerateSerialPorts()
{
    ++enumerations;
    QList<SerialPortEntry> ports;
    const QList<QSerialPortInfo> found = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : found) {
        SerialPortEntry entry;
        entry.name = portNameOf(info);
        entry.devicePath = info.systemLocation();
        entry.description = info.description();
        entry.manufacturer = info.manufacturer();
        entry.vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
        entry.productId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
        ports.append(entry);
    }
    const std::unique_ptr<QSettings> settings(openSerialSettings());
    const QStringList names = settings->childKeys();
    for (const QString& name : names) {
        const QString path = settings->value(name).toString();
        if (path.isEmpty())
            continue;
        SerialPortEntry entry;
        entry.name = name;
        entry.devicePath = path;
        entry.description = QStringLiteral("Serial port");
        ports.append(entry);
    }
    return ports;
}

int serialEnumerationCount()
{
    return enumerations.load();
}

QString canonicalDevicePath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

bool hasStoredSerialConfig(const QString& portName)
{
    const std::unique_ptr<QSettings> settings(openSerialSettings());
    settings->beginGroup(configGroup);
    return settings->value(portName).toString().split(QLatin1Char(',')).size() == 5;
}

SerialLineConfig storedSerialConfig(const QString& portName)
{
    SerialLineConfig config;
    const std::unique_ptr<QSettings> settings(openSerialSettings());
    settings->beginGroup(configGroup);
    const QStringList parts = settings->value(portName).toString().split(QLatin1Char(','));
    if (parts.size() != 5)
        return config;
    config.baudRate = parts.at(0).toInt();
    config.dataBits = parts.at(1).toInt();
    config.parity = parts.at(2).isEmpty() ? 'N' : parts.at(2).at(0).toLatin1();
    config.stopBits = parts.at(3).toInt();
    config.flowControl = parts.at(4).toInt();
    if (config.baudRate <= 0)
        config.baudRate = 9600;
    if (config.dataBits < 5 || config.dataBits > 8)
        config.dataBits = 8;
    return config;
}

void storeSerialConfig(const QString& portName, const SerialLineConfig& config)
{
    const std::unique_ptr<QSettings> settings(openSerialSettings());
    settings->beginGroup(configGroup);
    settings->setValue(portName, configText(config));
}

bool runSerialConfigDialog(const QString& portName, SerialLineConfig& config)
{
    return installedDialog()(portName, config);
}

SerialConfigDialog installSerialConfigDialog(SerialConfigDialog dialog)
{
    return std::exchange(installedDialog(), dialog ? dialog : nonInteractiveDialog);
}

SerialLine::SerialLine() = default;

SerialLine::~SerialLine()
{
    close();
}

bool SerialLine::fail(int fallbackCode)
{
    const int code = errno != 0 ? errno : fallbackCode;
    setLastError(code);
    return false;
}

bool SerialLine::open(const QString& devicePath, const QString& portName)
{
    close();
    m_port = std::make_unique<QSerialPort>();
    m_port->setPortName(devicePath);
    // Qt's open sets its own defaults (9600 8N1, CLOCAL, IGNPAR): the line's settings are read
    // first, through a descriptor held until the port is open, so that its close is never the
    // line's last (which would hang up a real port's modem lines).
    termios line{};
    const QByteArray node = QFile::encodeName(devicePath);
    const int look = ::open(node.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const bool lineRead = look >= 0 && ::tcgetattr(look, &line) == 0;
    // Qt takes a node without line settings for one it cannot set up (EINVAL); what is there and is
    // no terminal is said as such.
    struct stat status{};
    if (!lineRead && ::stat(node.constData(), &status) == 0
        && (!S_ISCHR(status.st_mode) || (look >= 0 && !::isatty(look)))) {
        if (look >= 0)
            ::close(look);
        m_port.reset();
        setLastError(ENOTTY);
        return false;
    }
    errno = 0;
    const bool opened = m_port->open(QIODevice::ReadWrite);
    const int openErrno = errno;
    if (look >= 0)
        ::close(look);
    if (!opened) {
        const int code = codeOf(m_port->error());
        m_port.reset();
        // Qt's own failures (a lock file held by another program) leave errno at whatever it was.
        setLastError(code == EIO && openErrno != 0 ? openErrno : code);
        return false;
    }
    const int fd = int(m_port->handle());
    termios raw{};
    if (lineRead && ::tcgetattr(fd, &raw) == 0) {
        const termios kept = rawWithSettingsOf(raw, line);
        ::tcsetattr(fd, TCSANOW, &kept);
    }
    if (hasStoredSerialConfig(portName))
        applyConfig(storedSerialConfig(portName));
    m_port->clearError();
    // The run thread sleeps while it waits for a response byte: what arrives on the line, or its
    // failure, wakes it to read. A read's own look at the line (whose empty answer Qt reports as a
    // time-out error) tells its caller directly; waking the wait for it would keep the run thread
    // from ever sleeping.
    QObject::connect(m_port.get(), &QSerialPort::readyRead, [this] {
        if (!m_looking)
            interruptRunThreadWait();
    });
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError error) {
        if (!m_looking && error != QSerialPort::NoError && error != QSerialPort::TimeoutError)
            interruptRunThreadWait();
    });
    return true;
}

void SerialLine::close()
{
    if (!m_port)
        return;
    if (m_port->isOpen())
        m_port->close();
    m_port.reset();
}

bool SerialLine::isOpen() const
{
    return m_port && m_port->isOpen();
}

bool SerialLine::read(char* buffer, std::int64_t count, std::int64_t& got)
{
    got = 0;
    if (!isOpen()) {
        setLastError(EBADF);
        return false;
    }
    if (m_port->bytesAvailable() < count) {
        m_looking = true;
        m_port->waitForReadyRead(0);
        m_looking = false;
    }
    // A line whose far end has gone reads as an error (EIO on a pseudo-terminal), not as silence.
    const QSerialPort::SerialPortError error = m_port->error();
    if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError) {
        setLastError(error == QSerialPort::ReadError ? EIO : codeOf(error));
        return false;
    }
    m_port->clearError();
    if (count <= 0)
        return true;
    errno = 0;
    const qint64 n = m_port->read(buffer, count);
    if (n < 0)
        return fail(codeOf(m_port->error()));
    got = n;
    // What the look took off the line and the caller left is already off the descriptor: nothing
    // would wake the wait for it.
    if (m_port->bytesAvailable() > 0)
        interruptRunThreadWait();
    return true;
}

bool SerialLine::waitReadable(int ms)
{
    if (!isOpen())
        return false;
    if (m_port->bytesAvailable() > 0)
        return true;
    // The caller reads next: what arrives wakes this sleep, not the run thread's wait.
    m_looking = true;
    const bool arrived = m_port->waitForReadyRead(ms > 0 ? ms : 0);
    m_looking = false;
    return arrived || m_port->bytesAvailable() > 0;
}

bool SerialLine::write(const char* data, std::int64_t count, std::int64_t& written)
{
    written = 0;
    if (!isOpen()) {
        setLastError(EBADF);
        return false;
    }
    // Straight to the descriptor, past Qt's buffer: a signal is on the line when this returns, and
    // nothing is left behind for a later purge to drop or an event loop to send late.
    const int fd = int(m_port->handle());
    QElapsedTimer waited;
    waited.start();
    while (written < count) {
        errno = 0;
        const ssize_t n = ::write(fd, data + written, size_t(count - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(EIO);
        // The line is full (a peer that does not read, or flow control holding it): wait for room,
        // but never longer than a run can afford.
        const qint64 left = flushWaitMs - waited.elapsed();
        pollfd ready{fd, POLLOUT, 0};
        if (left <= 0 || ::poll(&ready, 1, int(left)) == 0) {
            setLastError(ETIMEDOUT);
            return false;
        }
    }
    return true;
}

bool SerialLine::setBaudRate(std::int32_t rate)
{
    if (!isOpen()) {
        setLastError(EBADF);
        return false;
    }
    return changeLine(true, [&] { return m_port->setBaudRate(rate); });
}

template <typename Change>
bool SerialLine::changeLine(bool speedOnly, Change change)
{
    const int fd = int(m_port->handle());
    termios before{};
    const bool known = ::tcgetattr(fd, &before) == 0;
    errno = 0;
    if (!change())
        return fail(codeOf(m_port->error()));
    termios after{};
    if (!known || ::tcgetattr(fd, &after) != 0)
        return true;
    termios kept = after;
    if (speedOnly) {
        kept = before;
        kept.c_cflag = (before.c_cflag & ~kSpeedFlags) | (after.c_cflag & kSpeedFlags);
        cfsetispeed(&kept, cfgetispeed(&after));
        cfsetospeed(&kept, cfgetospeed(&after));
    } else {
        kept.c_cflag = (after.c_cflag & ~kModemControlFlags) | (before.c_cflag & kModemControlFlags);
    }
    if (::tcsetattr(fd, TCSANOW, &kept) != 0)
        return fail(EIO);
    return true;
}

bool SerialLine::applyConfig(const SerialLineConfig& config)
{
    if (!isOpen()) {
        setLastError(EBADF);
        return false;
    }
    return changeLine(false, [&] {
        // Each setting is tried, whatever became of the one before.
        bool applied = m_port->setBaudRate(config.baudRate);
        applied = m_port->setDataBits(QSerialPort::DataBits(config.dataBits)) && applied;
        applied = m_port->setParity(parityOf(config.parity)) && applied;
        applied = m_port->setStopBits(stopBitsOf(config.stopBits)) && applied;
        applied = m_port->setFlowControl(flowOf(config.flowControl)) && applied;
        return applied;
    });
}

std::int32_t SerialLine::baudRate() const
{
    if (!isOpen())
        return 0;
    termios line{};
    if (::tcgetattr(int(m_port->handle()), &line) == 0) {
        if (const std::int32_t rate = rateOf(cfgetospeed(&line)))
            return rate;
    }
    // A rate the table does not name (set through Qt's own way for such rates).
    return m_port->baudRate();
}

bool SerialLine::setLineFormat(std::int32_t rate)
{
    if (!isOpen()) {
        setLastError(EBADF);
        return false;
    }
    if (!changeLine(false, [&] {
            return m_port->setBaudRate(rate) && m_port->setDataBits(QSerialPort::Data8)
                && m_port->setParity(QSerialPort::NoParity) && m_port->setStopBits(QSerialPort::OneStop)
                && m_port->setFlowControl(QSerialPort::NoFlowControl);
        }))
        return false;
    // A pseudo-terminal has no modem lines and refuses them; a real port lowers both.
    m_port->setDataTerminalReady(false);
    m_port->setRequestToSend(false);
    m_port->clearError();
    return true;
}

bool SerialLine::clear()
{
    if (!isOpen())
        return true;
    errno = 0;
    // Only what has arrived: bytes already written are the script's signals, and on a line whose
    // peer has not yet read them (a pseudo-terminal, a busy relay) an output flush would drop them.
    if (!m_port->clear(QSerialPort::Input))
        return fail(codeOf(m_port->error()));
    return true;
}

bool SerialLine::flush()
{
    // Writes leave at once (write), so nothing waits in a buffer of ours.
    return true;
}

int SerialLine::nativeHandle() const
{
    return isOpen() ? int(m_port->handle()) : -1;
}

void SerialLine::moveToThread(QThread* thread)
{
    if (m_port)
        m_port->moveToThread(thread);
}

} // namespace platform
