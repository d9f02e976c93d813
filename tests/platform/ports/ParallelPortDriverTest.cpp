// The ppdev driver against a recording ioctl layer, and port addresses from a fixture /proc.
#include "platform/ports/ParallelPortDriver.h"
#include "platform/ports/ParallelPortNodes.h"
#include "platform/system/LastError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::PpdevRequests;

// A claim or release leaves the argument at 0, because those requests carry no value.
struct RecordedCall
{
    unsigned long request = 0;
    int argument = 0;
};

// Every ioctl with its argument; the kernel's answers are success throughout.
class RecordingPpdev final : public platform::PpdevCalls
{
public:
    explicit RecordingPpdev(QList<RecordedCall>& calls, QStringList& opened) : m_calls(calls), m_opened(opened) {}
    int open(const QString& path) override
    {
        m_opened << path;
        // The number stands for no real descriptor; ioctl and close here ignore it, so it only has
        // to look like a successful open.
        return 7;
    }
    // The width of the value behind the pointer depends on the request: an int for direction and
    // mode, one unsigned char for the registers. Reading a register byte as an int would run past
    // the driver's variable, and for claim and release the pointer is not followed at all.
    int ioctl(int, unsigned long request, void* argument) override
    {
        RecordedCall call;
        call.request = request;
        if (request == PpdevRequests::dataDirection() || request == PpdevRequests::setMode())
            call.argument = *static_cast<int*>(argument);
        else if (request != PpdevRequests::claim() && request != PpdevRequests::release())
            call.argument = *static_cast<unsigned char*>(argument);
        // The answer is stored after the argument was taken, so a recorded status read holds what
        // the driver's byte contained before the call, not 0x78.
        if (request == PpdevRequests::readStatus())
            *static_cast<unsigned char*>(argument) = 0x78;
        m_calls << call;
        return 0;
    }
    void close(int) override {}

private:
    // References to the fixture's lists, since the recorder itself is handed over to the driver
    // and the tests cannot reach it afterwards.
    QList<RecordedCall>& m_calls;
    QStringList& m_opened;
};

class PpdevDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(proc.isValid());
        // The root is set for the platform layer and not on the driver, so it outlives the driver
        // unless TearDown resets it.
        platform::setProcRoot(proc.path());
        driver = platform::makePpdevDriver(std::make_unique<RecordingPpdev>(calls, opened));
    }
    void TearDown() override { platform::setProcRoot(QString()); }

    void writeProc(const QString& name, const QByteArray& text)
    {
        // WriteOnly empties an existing file, so a second call replaces the whole text; the
        // destructor flushes and closes it before the driver reads.
        QFile file(proc.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir proc;
    // Both lists stand before the driver, so they are destroyed after it and the recorder's
    // references hold to the end.
    QList<RecordedCall> calls;
    QStringList opened;
    std::unique_ptr<platform::ParallelPortDriver> driver;
};

TEST_F(PpdevDriver, ControlWritesSplitIntoDirectionAndControlLines)
{
    // 0xA0 has bit 5 (0x20) set, which becomes direction 1; bit 7 is dropped and the low control
    // bits are 0, so the control write is 0x00. The second write clears bit 5 and gives direction
    // 0. Port 1 is parport0, opened and claimed once for both writes.
    ASSERT_TRUE(driver->writeRegister(1, 2, 0xA0));
    ASSERT_TRUE(driver->writeRegister(1, 2, 0x00));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/dev/parport0")});
    const QList<std::pair<unsigned long, int>> expected = {
        {PpdevRequests::claim(), 0},
        {PpdevRequests::dataDirection(), 1}, {PpdevRequests::writeControl(), 0x00},
        {PpdevRequests::dataDirection(), 0}, {PpdevRequests::writeControl(), 0x00},
    };
    ASSERT_EQ(calls.size(), expected.size());
    for (int i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls.at(i).request, expected.at(i).first) << i;
        if (calls.at(i).request != PpdevRequests::claim()) {
            EXPECT_EQ(calls.at(i).argument, expected.at(i).second) << i;
        }
    }
}

TEST_F(PpdevDriver, RegistersByIoctl)
{
    std::uint8_t status = 0;
    ASSERT_TRUE(driver->readRegister(2, 1, status));
    EXPECT_EQ(status, 0x78);
    ASSERT_TRUE(driver->writeRegister(2, 0, 0x80));
    // A status write answers true and reaches nothing.
    ASSERT_TRUE(driver->writeRegister(2, 1, 0xFF));
    ASSERT_TRUE(driver->setByteMode(2));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/dev/parport1")});
    // The claim, the status read, the data write and the mode: the status write in between adds no
    // call.
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls.at(1).request, PpdevRequests::readStatus());
    EXPECT_EQ(calls.at(2).request, PpdevRequests::writeData());
    EXPECT_EQ(calls.at(2).argument, 0x80);
    EXPECT_EQ(calls.at(3).request, PpdevRequests::setMode());
    EXPECT_EQ(calls.at(3).argument, PpdevRequests::byteMode());
}

TEST_F(PpdevDriver, TheDriverIsThereWhenTheKernelListsPpdev)
{
    writeProc(QStringLiteral("devices"), "Character devices:\n  1 mem\n  4 tty\n");
    EXPECT_FALSE(driver->load());
    EXPECT_EQ(platform::lastError(), ENODEV);
    EXPECT_EQ(platform::lastErrorText(ENODEV), QStringLiteral("No such device"));
    // The same driver now answers true, so the listing is read at each load and the earlier
    // failure is not kept.
    writeProc(QStringLiteral("devices"), "Character devices:\n  1 mem\n 99 ppdev\n");
    EXPECT_TRUE(driver->load());
}

TEST_F(PpdevDriver, AddressesFromTheKernelsIoPortTable)
{
    platform::useRealParallelPorts();
    writeProc(QStringLiteral("ioports"), "0000-0cf7 : PCI Bus 0000:00\n"
                                         "  0378-037a : parport0\n"
                                         "  0778-077a : parport0\n"
                                         "  0278-0279 : parport1\n"
                                         "  0678-067a : parport1\n");
    // The flag picks the second range of the port, 0x400 above the first: 0x378 + 0x400 = 0x778.
    EXPECT_EQ(platform::parallelPortAddress(1, false), 0x378);
    EXPECT_EQ(platform::parallelPortAddress(1, true), 0x778);
    // Two addresses cannot hold the three registers.
    EXPECT_EQ(platform::parallelPortAddress(2, false), 0);
    // Each range is judged alone: 0678-067a holds three addresses and counts, although this port's
    // first range was refused.
    EXPECT_EQ(platform::parallelPortAddress(2, true), 0x678);
    EXPECT_EQ(platform::parallelPortAddress(3, false), 0);

    // Without a range the table can read (other users read zeros), the kernel's base-addr stands.
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("sys/dev/parport/parport2")));
    // The file is decimal, first the base and then the second address: 956 is 0x3BC, and the 0
    // means there is no second one.
    writeProc(QStringLiteral("sys/dev/parport/parport2/base-addr"), "956\t0\n");
    writeProc(QStringLiteral("ioports"), "  0000-0000 : parport2\n");
    EXPECT_EQ(platform::parallelPortAddress(3, false), 0x3BC);
    EXPECT_EQ(platform::parallelPortAddress(3, true), 0);
    platform::simulateParallelPorts({});
}

} // namespace
