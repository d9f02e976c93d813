/*
 * Gives access to a parallel port's data, status and control registers through one of two drivers:
 * PpdevDriver talks to the kernel's ppdev nodes, SimulatedDriver to a machine held in memory.
 * PpdevDriver opens and claims a port at its first use and keeps the descriptor until closeAll.
 * The simulated state is one process-wide object behind a mutex, so tests can set inputs and
 * timelines and read back results through free functions while a driver runs. parallelPortAddress
 * finds a port's I/O address on its own, without a driver.
 */
#include "platform/ports/ParallelPortDriver.h"

#include "platform/ports/ParallelPortNodes.h"
#include "platform/system/Clock.h"
#include "platform/system/LastError.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTextStream>

#include <cerrno>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

// Control register bit 5 turns the data lines into inputs; ppdev takes it as a direction of its own.
constexpr std::uint8_t dataDirectionBit = 0x20;
// The four control lines, bits 0 to 3; writeRegister drops the bits above them before PPWCONTROL.
constexpr std::uint8_t controlLines = 0x0F;
// What a Windows driver writes to the ECR for byte mode; the simulated port logs it so.
constexpr std::uint8_t ecrByteMode = 0x34;

QString& procRootPath()
{
    static QString root = QStringLiteral("/proc");
    return root;
}

class KernelPpdevCalls final : public PpdevCalls
{
public:
    int open(const QString& path) override { return ::open(QFile::encodeName(path).constData(), O_RDWR); }
    int ioctl(int descriptor, unsigned long request, void* argument) override
    {
        return ::ioctl(descriptor, request, argument);
    }
    void close(int descriptor) override { ::close(descriptor); }
};

// Looks for a line such as " 99 ppdev" in the devices list. The space in the pattern keeps a
// longer name that merely ends in ppdev from matching, and an unreadable list counts as not
// listed.
bool ppdevListed()
{
    QFile devices(procRoot() + QStringLiteral("/devices"));
    if (!devices.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromLatin1(devices.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.trimmed().endsWith(QLatin1String(" ppdev")))
            return true;
    }
    return false;
}

class PpdevDriver final : public ParallelPortDriver
{
public:
    explicit PpdevDriver(std::unique_ptr<PpdevCalls> calls) : m_calls(std::move(calls)) {}
    ~PpdevDriver() override { closeAll(); }

    bool load() override
    {
        // Only the presence of ppdev is checked; a missing or busy port shows at its first access.
        if (ppdevListed())
            return true;
        setLastError(ENODEV);
        return false;
    }

    bool readRegister(int lptNumber, int registerIndex, std::uint8_t& value) override
    {
        const int fd = port(lptNumber);
        if (fd < 0)
            return false;
        unsigned char byte = 0;
        unsigned long request = 0;
        switch (registerIndex) {
        case 0:
            request = PpdevRequests::readData();
            break;
        case 1:
            request = PpdevRequests::readStatus();
            break;
        case 2:
            request = PpdevRequests::readControl();
            break;
        default:
            setLastError(EINVAL);
            return false;
        }
        if (!call(fd, request, &byte))
            return false;
        value = byte;
        return true;
    }

    bool writeRegister(int lptNumber, int registerIndex, std::uint8_t value) override
    {
        const int fd = port(lptNumber);
        if (fd < 0)
            return false;
        unsigned char byte = value;
        switch (registerIndex) {
        case 0:
            return call(fd, PpdevRequests::writeData(), &byte);
        case 1:
            // The status lines are inputs; a write to them changes nothing.
            return true;
        case 2: {
            // Bit 5 goes to the kernel as an int of 0 or 1, and the lines follow as a byte: 0x2B
            // gives direction 1, then 0x0B. If setting the direction fails, the control lines are
            // not written.
            int input = (value & dataDirectionBit) ? 1 : 0;
            if (!call(fd, PpdevRequests::dataDirection(), &input))
                return false;
            byte = value & controlLines;
            return call(fd, PpdevRequests::writeControl(), &byte);
        }
        default:
            setLastError(EINVAL);
            return false;
        }
    }

    bool setByteMode(int lptNumber) override
    {
        const int fd = port(lptNumber);
        if (fd < 0)
            return false;
        int mode = PpdevRequests::byteMode();
        return call(fd, PpdevRequests::setMode(), &mode);
    }

    void closeAll() override
    {
        // The ioctl bypasses call(), so a failed release is not recorded as the last error and the
        // descriptor is closed regardless. With the map empty, a later access opens and claims the
        // port again.
        for (auto it = m_ports.cbegin(); it != m_ports.cend(); ++it) {
            int unused = 0;
            m_calls->ioctl(it.value(), PpdevRequests::release(), &unused);
            m_calls->close(it.value());
        }
        m_ports.clear();
    }

private:
    bool call(int fd, unsigned long request, void* argument)
    {
        // Cleared first so that a PpdevCalls that fails without setting errno is reported as EIO,
        // not as some earlier error.
        errno = 0;
        if (m_calls->ioctl(fd, request, argument) >= 0)
            return true;
        setLastError(errno != 0 ? errno : EIO);
        return false;
    }

    // The claimed descriptor of the port, opened on first use; -1 with the last error set.
    int port(int lptNumber)
    {
        const auto found = m_ports.constFind(lptNumber);
        if (found != m_ports.cend())
            return found.value();
        const QString node = parallelPortNode(lptNumber);
        if (node.isEmpty()) {
            setLastError(ENODEV);
            return -1;
        }
        errno = 0;
        const int fd = m_calls->open(node);
        if (fd < 0) {
            setLastError(errno != 0 ? errno : ENODEV);
            return -1;
        }
        int unused = 0;
        // ppdev refuses register requests on a descriptor that has not claimed the port.
        if (!call(fd, PpdevRequests::claim(), &unused)) {
            // Taken before the close and set again after it, so the caller sees why the claim
            // failed, whatever the close does to the last error.
            const int code = lastError();
            m_calls->close(fd);
            setLastError(code);
            return -1;
        }
        // Stored only after the claim succeeded, so a port that failed is tried again at the next
        // access.
        m_ports.insert(lptNumber, fd);
        return fd;
    }

    std::unique_ptr<PpdevCalls> m_calls;
    QMap<int, int> m_ports;
};

// ---- The simulated machine ------------------------------------------------------------------------

struct SimulatedTimeline
{
    // Must be in ascending order of ticks: followTimeline stops at the first change that is not
    // yet due.
    QVector<SimulatedParallelChange> changes;
    // Index of the first change not yet applied; it only moves forward.
    int next = 0;
    // Added to the test clock, when one is set, at each read, so a loop that polls the port makes
    // time pass.
    std::int64_t ticksPerRead = 0;
};

struct SimulatedMachine
{
    // Guards both maps; it is not recursive, so followTimeline relies on its caller's lock.
    std::mutex mutex;
    QMap<int, SimulatedParallelPortState> ports;
    QMap<int, SimulatedTimeline> timelines;
};

// Applies the changes that are due on the test clock; the machine's mutex is held.
bool followTimeline(SimulatedMachine& machine, int lptNumber, SimulatedParallelPortState& port)
{
    auto found = machine.timelines.find(lptNumber);
    if (found == machine.timelines.end())
        return false;
    SimulatedTimeline& timeline = found.value();
    // The clock moves before the comparison. With 100 ticks per read from 0, a change at 250 is
    // missed by the reads at 100 and 200 and seen by the one at 300.
    if (isTestClockSet())
        advanceTestClock(timeline.ticksPerRead);
    const std::int64_t now = clockTicks();
    // Applies each overdue change in turn, so when several fall between two reads the last one for
    // a register wins.
    while (timeline.next < timeline.changes.size() && timeline.changes.at(timeline.next).ticks <= now) {
        const SimulatedParallelChange& change = timeline.changes.at(timeline.next++);
        if (change.registerIndex == 0)
            port.data = change.value;
        else if (change.registerIndex == 1)
            port.status = change.value;
    }
    ++port.timelineReads;
    return true;
}

SimulatedMachine& simulated()
{
    static SimulatedMachine instance;
    return instance;
}

const char* registerName(int registerIndex)
{
    switch (registerIndex) {
    case 0:
        return "data";
    case 1:
        return "status";
    case 2:
        return "control";
    default:
        return "ecr";
    }
}

// Builds lines such as "write control 0x0b": two hex digits, padded with a zero.
QString logLine(const char* operation, int registerIndex, std::uint8_t value)
{
    return QStringLiteral("%1 %2 0x%3")
        .arg(QLatin1String(operation), QLatin1String(registerName(registerIndex)))
        .arg(value, 2, 16, QLatin1Char('0'));
}

// The byte a test left in "lpt<n>.<register>"; false when there is none.
bool inputFromFolder(int lptNumber, int registerIndex, std::uint8_t& value)
{
    const QString folder = simulatedParallelPortFolder(lptNumber);
    if (folder.isEmpty() || registerIndex > 1)
        return false;
    QFile file(QStringLiteral("%1/lpt%2.%3").arg(folder, QString::number(lptNumber), QLatin1String(registerName(registerIndex))));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    // Base 0 lets the text choose: "0x78" and "120" both give 120. A file that holds no number
    // counts as absent, and only the low eight bits are kept.
    const uint number = QString::fromLatin1(file.readAll()).trimmed().toUInt(&ok, 0);
    if (!ok)
        return false;
    value = std::uint8_t(number);
    return true;
}

void appendToFolderLog(int lptNumber, const QString& line)
{
    const QString folder = simulatedParallelPortFolder(lptNumber);
    if (folder.isEmpty())
        return;
    QFile file(QStringLiteral("%1/lpt%2.log").arg(folder, QString::number(lptNumber)));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

// Keeps no state of its own: the ports live in simulated(), so two drivers see the same ones and
// closeAll has nothing to let go.
class SimulatedDriver final : public ParallelPortDriver
{
public:
    bool load() override { return true; }

    bool readRegister(int lptNumber, int registerIndex, std::uint8_t& value) override
    {
        if (!exists(lptNumber) || registerIndex < 0 || registerIndex > 2)
            return false;
        {
            SimulatedMachine& machine = simulated();
            std::lock_guard<std::mutex> lock(machine.mutex);
            SimulatedParallelPortState& port = machine.ports[lptNumber];
            // A port with a timeline is served from it alone: the folder is not looked at and no
            // log line is written, so a tight polling loop stays off the disk.
            if (followTimeline(machine, lptNumber, port)) {
                value = registerIndex == 0 ? port.data : registerIndex == 1 ? port.status : port.control;
                return true;
            }
        }
        // The file is read between the two locked blocks so that slow input does not hold up other
        // threads. The port is looked up afresh afterwards because a reset may have cleared the
        // map meanwhile.
        std::uint8_t fromFile = 0;
        const bool hasFile = inputFromFolder(lptNumber, registerIndex, fromFile);
        QString line;
        {
            SimulatedMachine& machine = simulated();
            std::lock_guard<std::mutex> lock(machine.mutex);
            SimulatedParallelPortState& port = machine.ports[lptNumber];
            std::uint8_t& reg = registerIndex == 0 ? port.data : registerIndex == 1 ? port.status : port.control;
            if (hasFile)
                reg = fromFile;
            value = reg;
            line = logLine("read", registerIndex, value);
            port.log.append(line);
        }
        appendToFolderLog(lptNumber, line);
        return true;
    }

    bool writeRegister(int lptNumber, int registerIndex, std::uint8_t value) override
    {
        if (!exists(lptNumber) || registerIndex < 0 || registerIndex > 2)
            return false;
        const QString line = logLine("write", registerIndex, value);
        {
            SimulatedMachine& machine = simulated();
            std::lock_guard<std::mutex> lock(machine.mutex);
            SimulatedParallelPortState& port = machine.ports[lptNumber];
            // A status write is logged but changes nothing. Data written here is overridden at the
            // next read if the folder holds a data file for the port.
            if (registerIndex == 0)
                port.data = value;
            else if (registerIndex == 2)
                port.control = value;
            port.log.append(line);
        }
        appendToFolderLog(lptNumber, line);
        return true;
    }

    bool setByteMode(int lptNumber) override
    {
        if (!exists(lptNumber))
            return false;
        // Index 3 is outside what readRegister and writeRegister accept; registerName calls it
        // ecr, giving "write ecr 0x34".
        const QString line = logLine("write", 3, ecrByteMode);
        {
            SimulatedMachine& machine = simulated();
            std::lock_guard<std::mutex> lock(machine.mutex);
            SimulatedParallelPortState& port = machine.ports[lptNumber];
            port.ecr = ecrByteMode;
            port.log.append(line);
        }
        appendToFolderLog(lptNumber, line);
        return true;
    }

    void closeAll() override {}

private:
    static bool exists(int lptNumber)
    {
        if (parallelPortNumbers().contains(lptNumber))
            return true;
        setLastError(ENODEV);
        return false;
    }
};

// Conventional bases of LPT1 to LPT3 on a PC, used for the simulated machine's ports.
std::uint16_t simulatedBase(int lptNumber)
{
    switch (lptNumber) {
    case 1:
        return 0x378;
    case 2:
        return 0x278;
    case 3:
        return 0x3BC;
    default:
        return std::uint16_t(0x100 * lptNumber);
    }
}

} // namespace

ParallelPortDriver::~ParallelPortDriver() = default;
PpdevCalls::~PpdevCalls() = default;

unsigned long PpdevRequests::claim() { return PPCLAIM; }
unsigned long PpdevRequests::release() { return PPRELEASE; }
unsigned long PpdevRequests::readData() { return PPRDATA; }
unsigned long PpdevRequests::writeData() { return PPWDATA; }
unsigned long PpdevRequests::readStatus() { return PPRSTATUS; }
unsigned long PpdevRequests::readControl() { return PPRCONTROL; }
unsigned long PpdevRequests::writeControl() { return PPWCONTROL; }
unsigned long PpdevRequests::dataDirection() { return PPDATADIR; }
unsigned long PpdevRequests::setMode() { return PPSETMODE; }
int PpdevRequests::byteMode() { return IEEE1284_MODE_BYTE; }

std::unique_ptr<ParallelPortDriver> makePpdevDriver(std::unique_ptr<PpdevCalls> calls)
{
    if (!calls)
        calls = std::make_unique<KernelPpdevCalls>();
    return std::make_unique<PpdevDriver>(std::move(calls));
}

std::unique_ptr<ParallelPortDriver> makeSimulatedParallelDriver()
{
    return std::make_unique<SimulatedDriver>();
}

std::unique_ptr<ParallelPortDriver> makeParallelPortDriver()
{
    // Decided once per driver: one already made keeps its kind if the simulation setting changes
    // later.
    if (parallelPortsSimulated())
        return makeSimulatedParallelDriver();
    return makePpdevDriver();
}

QString procRoot()
{
    return procRootPath();
}

void setProcRoot(const QString& root)
{
    procRootPath() = root.isEmpty() ? QStringLiteral("/proc") : root;
}

// Answers 0 when no address is known. A real port is looked up in base-addr first, then in
// ioports, whose range decides when it is listed with a nonzero base. LPT numbers start at 1 and
// the kernel's at 0, so LPT1 is parport0.
std::uint16_t parallelPortAddress(int lptNumber, bool secondRange)
{
    if (lptNumber < 1 || lptNumber > 9)
        return 0;
    if (parallelPortsSimulated()) {
        if (!parallelPortNumbers().contains(lptNumber))
            return 0;
        return secondRange ? std::uint16_t(simulatedBase(lptNumber) + 0x400) : simulatedBase(lptNumber);
    }
    // The kernel's address of the port ("888\t1912": base, then the ECP range's base, 0 for none);
    // readable by every user.
    std::uint16_t fromBaseAddr = 0;
    QFile baseAddr(QStringLiteral("%1/sys/dev/parport/parport%2/base-addr").arg(procRoot(), QString::number(lptNumber - 1)));
    if (baseAddr.open(QIODevice::ReadOnly)) {
        // simplified() turns the tab into one space and drops the line end, so the text splits in
        // two: index 0 gives 888 (0x378), index 1 gives 1912 (0x778).
        const QStringList values = QString::fromLatin1(baseAddr.readAll()).simplified().split(QLatin1Char(' '));
        const int index = secondRange ? 1 : 0;
        if (index < values.size())
            fromBaseAddr = std::uint16_t(values.at(index).toUInt());
    }
    // "  0378-037a : parport0": the port's ranges in the order the kernel lists them, ends inclusive.
    // Other users than root read zeros here; the address then stands as base-addr gives it.
    QFile ioports(procRoot() + QStringLiteral("/ioports"));
    if (!ioports.open(QIODevice::ReadOnly))
        return fromBaseAddr;
    const QString owner = QStringLiteral("parport%1").arg(lptNumber - 1);
    static const QRegularExpression range(QStringLiteral("^\\s*([0-9a-fA-F]+)-([0-9a-fA-F]+)\\s*:\\s*(\\S+)\\s*$"));
    int seen = 0;
    const QStringList lines = QString::fromLatin1(ioports.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = range.match(line);
        if (!match.hasMatch() || match.captured(3) != owner)
            continue;
        // Counts only this port's ranges: the first is taken at seen 0, the second by letting the
        // first line pass.
        if (seen++ != (secondRange ? 1 : 0))
            continue;
        const uint base = match.captured(1).toUInt(nullptr, 16);
        // One past the last address: a port needs its three registers.
        const uint end = match.captured(2).toUInt(nullptr, 16) + 1;
        if (base == 0)
            return fromBaseAddr;
        // For 0378-037a end is 0x37b, so the size is 3 and 0x378 is returned; 0378-0379 has a size
        // of 2 and gives 0.
        return end - base < 3 ? 0 : std::uint16_t(base);
    }
    return fromBaseAddr;
}

// Returns a copy and, for a port not used so far, a default state without adding it to the map.
SimulatedParallelPortState simulatedParallelPort(int lptNumber)
{
    SimulatedMachine& machine = simulated();
    std::lock_guard<std::mutex> lock(machine.mutex);
    return machine.ports.value(lptNumber);
}

// Sets a register from outside the driver, without a log line. A folder file or a due timeline
// change can replace data or status at a later read.
void setSimulatedParallelInput(int lptNumber, int registerIndex, std::uint8_t value)
{
    SimulatedMachine& machine = simulated();
    std::lock_guard<std::mutex> lock(machine.mutex);
    SimulatedParallelPortState& port = machine.ports[lptNumber];
    if (registerIndex == 0)
        port.data = value;
    else if (registerIndex == 1)
        port.status = value;
    else if (registerIndex == 2)
        port.control = value;
}

void resetSimulatedParallelPorts()
{
    SimulatedMachine& machine = simulated();
    std::lock_guard<std::mutex> lock(machine.mutex);
    machine.ports.clear();
    machine.timelines.clear();
}

void setSimulatedParallelTimeline(int lptNumber, const QVector<SimulatedParallelChange>& changes,
                                  std::int64_t ticksPerRead)
{
    SimulatedMachine& machine = simulated();
    std::lock_guard<std::mutex> lock(machine.mutex);
    // An empty list ends the timeline, and reads go back to the folder and the log; any other list
    // replaces the earlier one and starts at its first change.
    if (changes.isEmpty()) {
        machine.timelines.remove(lptNumber);
        return;
    }
    machine.timelines.insert(lptNumber, SimulatedTimeline{changes, 0, ticksPerRead});
}

} // namespace platform
