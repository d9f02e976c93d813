#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Register access to the machine's parallel ports, by LPT number: register 0 data, 1 status,
// 2 control. Every failure sets the thread's last error (platform/system) to its errno-style code.
class ParallelPortDriver
{
public:
    virtual ~ParallelPortDriver();

    // Whether the driver exists at all; false sets the last error (ENODEV when it is missing).
    virtual bool load() = 0;
    virtual bool readRegister(int lptNumber, int registerIndex, std::uint8_t& value) = 0;
    virtual bool writeRegister(int lptNumber, int registerIndex, std::uint8_t value) = 0;
    // The extended control register's byte (PS/2) mode, 0x34 on a Windows driver.
    virtual bool setByteMode(int lptNumber) = 0;
    // Lets every port go.
    virtual void closeAll() = 0;
};

// The ioctl surface of ppdev, so that tests can record the calls instead of reaching a kernel.
class PpdevCalls
{
public:
    virtual ~PpdevCalls();
    // A descriptor, or -1 with errno set.
    virtual int open(const QString& path) = 0;
    // The ioctl's result (-1 with errno set on failure).
    virtual int ioctl(int descriptor, unsigned long request, void* argument) = 0;
    virtual void close(int descriptor) = 0;
};

// The request numbers of the ppdev interface this layer uses (linux/ppdev.h), exposed so that a
// recording PpdevCalls can name what it saw.
struct PpdevRequests
{
    static unsigned long claim();
    static unsigned long release();
    static unsigned long readData();
    static unsigned long writeData();
    static unsigned long readStatus();
    static unsigned long readControl();
    static unsigned long writeControl();
    static unsigned long dataDirection();
    static unsigned long setMode();
    // The IEEE 1284 mode PPSETMODE is given for byte mode.
    static int byteMode();
};

// The real driver: ppdev, /dev/parport(n-1) opened at the first access of a port and claimed
// (PPCLAIM). Never raw port I/O. calls null: the kernel's.
std::unique_ptr<ParallelPortDriver> makePpdevDriver(std::unique_ptr<PpdevCalls> calls = nullptr);

// The driver of a machine with simulated parallel ports (platform::simulateParallelPorts): one
// register file per port. With a folder the port logs every access to "lpt<n>.log" there, one line
// each ("write data 0x01", "read status 0x78", "write ecr 0x34"), and takes its input bytes from
// "lpt<n>.status" and "lpt<n>.data" (a number, decimal or 0x-hexadecimal) when they exist.
std::unique_ptr<ParallelPortDriver> makeSimulatedParallelDriver();

// The driver a process uses: the simulated one on a simulated machine, else ppdev.
std::unique_ptr<ParallelPortDriver> makeParallelPortDriver();

// Where the kernel's tables are read from ("/proc", or a fixture folder in tests).
QString procRoot();
void setProcRoot(const QString& root);

// The I/O base of a port's first or second (the ECR's) range in the kernel's tables; 0 when there is
// none, or when the range is too small to hold the three registers.
std::uint16_t parallelPortAddress(int lptNumber, bool secondRange);

// The simulated machine's ports, for tests that inspect them: the register values, and every access
// as the log lines above.
struct SimulatedParallelPortState
{
    std::uint8_t data = 0;
    std::uint8_t status = 0;
    std::uint8_t control = 0;
    std::uint8_t ecr = 0;
    QStringList log;
    // Reads made while a timeline was set; they are counted, not logged, so that a polling loop
    // costs no memory.
    std::uint64_t timelineReads = 0;
};
SimulatedParallelPortState simulatedParallelPort(int lptNumber);
void setSimulatedParallelInput(int lptNumber, int registerIndex, std::uint8_t value);
void resetSimulatedParallelPorts();

// A scripted input of a simulated port: from the test clock's `ticks` on, the register (0 data,
// 1 status) reads `value`.
struct SimulatedParallelChange
{
    std::int64_t ticks = 0;
    int registerIndex = 0;
    std::uint8_t value = 0;
};
// While a timeline is set, the port's input registers follow it on the test clock
// (platform::TestClockScope), and every register read first moves that clock on by ticksPerRead:
// a polling loop then sees time pass at a known rate, however fast the machine runs it. Changes are
// taken in their order. An empty timeline removes it; so does resetSimulatedParallelPorts.
void setSimulatedParallelTimeline(int lptNumber, const QVector<SimulatedParallelChange>& changes,
                                  std::int64_t ticksPerRead);

} // namespace platform
