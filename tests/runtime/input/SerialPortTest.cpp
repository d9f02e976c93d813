// Serial ports against a real pseudo-terminal pair: how scripts name a port, which bytes a read gives,
// the enumeration cache, and the line rate an open leaves.
#include "runtime/script/BuildTestSupport.h"

#include "platform/ports/SerialLine.h"
#include "platform/system/Clock.h"
#include "runtime/input/Manager.h"
#include "runtime/input/SerialConnection.h"
#include "runtime/input/SerialPort.h"
#include "runtime/input/SerialPortInfo.h"
#include "runtime/model/Script.h"

#include "support/MessageRecorder.h"
#include "support/SerialPeers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <termios.h>

namespace {

using vortelan::SerialPort;
using vortelan::SerialPortInfo;

// Opens the serial port classes on one end of a pseudo-terminal pair while the test plays the
// device on the other. SetUp wipes the stored settings, names the near end COM7 and then forces an
// enumeration, so that opening by name finds this pair and not a list kept from an earlier test.
// Data then runs from a peer on the far end through the port's read, and back through its write.
// Settings and the port list outlive a test, which is why the settings are cleared again
// afterwards.
class SerialPortOnPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::clearSerialSettings();
        ASSERT_TRUE(pair.isUp());
        testsupport::nameSerialPort(QStringLiteral("COM7"), pair.near);
        SerialPortInfo::availablePorts(true);
    }
    void TearDown() override { testsupport::clearSerialSettings(); }

    // Declared before the pair because members are built in this order: the pair needs the
    // directory's path, and it is destroyed before the directory is removed.
    QTemporaryDir dir;
    testsupport::PtyPair pair{dir.path()};
};

TEST_F(SerialPortOnPty, DesignationsFindThePortByNameOrNode)
{
    const struct
    {
        QString designation;
        bool found;
    } cases[] = {
        {QStringLiteral("com7"), true},
        {QStringLiteral("COM7"), true},
        {QStringLiteral("\\\\.\\com7"), true},
        {pair.near, true},
        {pair.near.toUpper(), false},
        {QStringLiteral("COM8"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.designation.toStdString());
        testsupport::MessageRecorder recorder;
        SerialPort port(c.designation);
        EXPECT_EQ(port.open(), c.found);
        if (!c.found && c.designation == QLatin1String("COM8")) {
            EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("Unable to find the 'COM8' serial device.")});
        }
    }
    // The number is the digits that end the name, whatever comes before them; a name without any
    // gives -1. No port needs to be open for this.
    EXPECT_EQ(SerialPort(QStringLiteral("COMX")).portNumber(), -1);
    EXPECT_EQ(SerialPort(QStringLiteral("xid12")).portNumber(), 12);
}

TEST_F(SerialPortOnPty, ReadsGiveTheComplementMaskedToSixBits)
{
    SerialPort port(QStringLiteral("COM7"));
    ASSERT_TRUE(port.open());
    testsupport::PtyPeer peer(pair.far);
    // The value is the inverted byte with its top two bits cut off. 0x21 inverts to 0xDE, and 0xDE
    // & 0x3F is 0x1E; 0xC0 therefore reads the same as 0x00.
    const struct
    {
        char sent;
        int read;
    } cases[] = {{char(0x3F), 0x00}, {char(0x00), 0x3F}, {char(0xC0), 0x3F}, {char(0x21), 0x1E}};
    for (const auto& c : cases) {
        ASSERT_TRUE(peer.send(QByteArray(1, c.sent)));
        std::int32_t value = -1;
        QElapsedTimer timer;
        timer.start();
        // A read returns false until a byte has arrived, so this polls for up to five seconds. The
        // starting -1 is a value no masked byte can have.
        while (!port.read(value) && timer.elapsed() < 5000) {
        }
        EXPECT_EQ(value, c.read) << int(std::uint8_t(c.sent));
    }
    // Writes go out as they are.
    ASSERT_TRUE(port.write(0xA5));
    // Inverted and masked like a read, 0xA5 would arrive as 0x1A.
    EXPECT_EQ(peer.receive(2000, 1), QByteArray(1, char(0xA5)));
}

TEST_F(SerialPortOnPty, ASimulatedByteIsReadOnceByTheResponderAndNeverByAPerson)
{
    vortelan::Script script;
    // In both modes the port accepts the byte, but only the monkey mode reads it back, once. It
    // comes back as it was set: the treatment of a real byte would turn 0x12 into 0x2D.
    for (int mode : {vortelan::Script::RunModeMonkey, vortelan::Script::RunModeHuman}) {
        script.monkeyMode = mode;
        SerialPort port(QStringLiteral("COM7"));
        ASSERT_TRUE(port.open());
        ASSERT_TRUE(port.setSimulatedByte(0x12));
        std::int32_t value = 0;
        const bool first = port.read(value);
        EXPECT_EQ(first, mode == vortelan::Script::RunModeMonkey) << mode;
        if (first) {
            EXPECT_EQ(value, 0x12);
        }
        EXPECT_FALSE(port.read(value)) << mode;
    }
    // A port that is not open takes no simulated byte.
    EXPECT_FALSE(SerialPort(QStringLiteral("COM7")).setSimulatedByte(1));
}

TEST_F(SerialPortOnPty, EnumerationIsReusedForFifteenSecondsOnTheMonotonicClock)
{
    // The test sets the time itself, in clock ticks, so no real seconds pass between the calls
    // below.
    platform::setTestClock(1000 * platform::clockFrequency());
    SerialPortInfo::availablePorts(true);
    // The counter is compared with this starting value, since earlier enumerations have raised it
    // already.
    const int asked = platform::serialEnumerationCount();
    EXPECT_EQ(SerialPortInfo::availablePorts(false).size(), SerialPortInfo::availablePorts(false).size());
    EXPECT_EQ(platform::serialEnumerationCount(), asked);
    platform::advanceTestClock(14 * platform::clockFrequency());
    SerialPortInfo::availablePorts(false);
    EXPECT_EQ(platform::serialEnumerationCount(), asked);
    // 14 + 2 = 16 seconds after the forced enumeration, past the limit of fifteen, so one new
    // enumeration is due.
    platform::advanceTestClock(2 * platform::clockFrequency());
    SerialPortInfo::availablePorts(false);
    EXPECT_EQ(platform::serialEnumerationCount(), asked + 1);
    // The list is fresh here, yet a forced call enumerates again.
    SerialPortInfo::availablePorts(true);
    EXPECT_EQ(platform::serialEnumerationCount(), asked + 2);
    platform::clearTestClock();
}

TEST_F(SerialPortOnPty, OfTwoMatchingPortsTheLastEnumeratedOpens)
{
    // The link gives the same node a second name, so the near path matches both COM7 and ZPORT.
    const QString link = dir.filePath(QStringLiteral("vtLink"));
    ASSERT_TRUE(QFile::link(pair.near, link));
    testsupport::nameSerialPort(QStringLiteral("ZPORT"), link);
    SerialPortInfo::availablePorts(true);
    SerialPort port(pair.near);
    ASSERT_TRUE(port.open());
    EXPECT_EQ(port.connection()->info()._name, QStringLiteral("ZPORT"));
}

TEST_F(SerialPortOnPty, TheDefaultsRateOverridesTheStoredDefaultUnlessItIsZero)
{
    platform::SerialLineConfig stored;
    stored.baudRate = 38400;
    platform::storeSerialConfig(QStringLiteral("COM7"), stored);
    // With 38400 stored, a rate of 19200 in the defaults wins, while 0 leaves the stored 38400.
    // The lower-case com7 also shows that the table finds the port in either case.
    const struct
    {
        const char* defaults;
        speed_t expected;
    } cases[] = {
        {"<defaults>\n/combaudrates = (com7 = 19200)\n</defaults>\n", B19200},
        {"<defaults>\n/combaudrates = (com7 = 0)\n</defaults>\n", B38400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaults);
        ScriptFolder folder;
        // The defaults' port table asks the Manager for the port's device.
        vortelan::Manager manager;
        Build build(folder.write(QStringLiteral("rates.vtx"), QByteArray(c.defaults) + "<trial t>\n/timeout = 10\n</trial>\n"));
        ASSERT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
        SerialPort port(QStringLiteral("COM7"));
        ASSERT_TRUE(port.open());
        // The rate is asked of the open terminal itself, so it is what the line really runs at and
        // not what a configuration says.
        termios line{};
        ASSERT_EQ(tcgetattr(port.connection()->nativeHandle(), &line), 0);
        EXPECT_EQ(cfgetospeed(&line), c.expected);
    }
}

TEST_F(SerialPortOnPty, APeerThatGoesAwayIsReportedOnceAndTheWaitEnds)
{
    SerialPort port(QStringLiteral("COM7"));
    ASSERT_TRUE(port.open());
    // Taken while the port is open, because the failing read closes it.
    const QString path = port.connection()->info()._devicePath;
    testsupport::MessageRecorder recorder;
    pair.stop();
    std::int32_t value = 0;
    QElapsedTimer timer;
    timer.start();
    while (port.isOpen() && timer.elapsed() < 5000)
        port.read(value);
    EXPECT_FALSE(port.isOpen());
    const QStringList texts = recorder.texts();
    // One message for the failed read and one for the lost port, in that order, however often the
    // loop reads.
    ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(texts.at(0).startsWith(QStringLiteral("Error reading from %1: ").arg(path))) << texts.at(0).toStdString();
    EXPECT_EQ(texts.at(1), QStringLiteral("Vortelan can not access port COM7. Verify that this is a valid port on this "
                                          "machine."));
    EXPECT_FALSE(port.read(value));
    EXPECT_EQ(recorder.texts().size(), 2);
}

TEST(SerialPortConfiguration, TheDialogsAnswerIsTheStoredDefault)
{
    testsupport::clearSerialSettings();
    QTemporaryDir dir;
    testsupport::PtyPair pair(dir.path());
    ASSERT_TRUE(pair.isUp());
    testsupport::nameSerialPort(QStringLiteral("COM7"), pair.near);
    SerialPortInfo::availablePorts(true);
    SerialPort port(QStringLiteral("COM7"));
    ASSERT_TRUE(port.open());

    // Nobody can answer here: the dialog ends as cancelled, without a message.
    {
        testsupport::MessageRecorder recorder;
        EXPECT_FALSE(port.configure());
        EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
    }
    // The callback changes the configuration in place and returns true for accepted. The dialog
    // before it is kept, to be put back after the call.
    const platform::SerialConfigDialog previous = platform::installSerialConfigDialog(
        [](const QString&, platform::SerialLineConfig& config) {
            config.baudRate = 57600;
            return true;
        });
    EXPECT_TRUE(port.configure());
    platform::installSerialConfigDialog(previous);
    EXPECT_EQ(platform::storedSerialConfig(QStringLiteral("COM7")).baudRate, 57600);
    // This test has no fixture, so it clears the stored rate itself; otherwise the next test would
    // find 57600 for COM7.
    testsupport::clearSerialSettings();
}

} // namespace
