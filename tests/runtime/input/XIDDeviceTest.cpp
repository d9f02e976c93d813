// XID response boxes against the simulated box (or the test as the box) on a pseudo-terminal pair:
// the handshake, event packets, draining, output commands, detection and the xid stimulus.
#include "runtime/script/BuildTestSupport.h"

#include "runtime/input/SerialConnection.h"
#include "runtime/input/SerialPortInfo.h"
#include "runtime/input/XIDComPort.h"
#include "runtime/input/XIDDevice.h"
#include "runtime/input/XIDStimulus.h"
#include "runtime/stimuli/Item.h"

#include "support/MessageRecorder.h"
#include "support/SerialPeers.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using vortelan::SerialConnection;
using vortelan::SerialPortInfo;
using vortelan::XIDDevice;

// Filled by keepWarnings and looked at by the event test. It lives at file level because Qt takes
// a plain function as message handler, which can hold no state of its own.
QStringList qtWarnings;

// While this handler is installed it drops every message that is not a warning and passes nothing
// on to the handler before it.
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        qtWarnings << text;
}

// Joins a pseudo-terminal pair to the port name COM7: the code under test opens the near end by
// that name, and a simulated box or the test itself speaks at the far end.
class XidOnPty : public ::testing::Test
{
protected:
    // Order matters: the settings are emptied before the port name is stored in them, and the port
    // list is asked for with true only after the naming, so that it holds COM7. openedOnPeer
    // relies on that list.
    void SetUp() override
    {
        testsupport::clearSerialSettings();
        XIDDevice::clearRegistry();
        ASSERT_TRUE(pair.isUp());
        testsupport::nameSerialPort(QStringLiteral("COM7"), pair.near);
        SerialPortInfo::availablePorts(true);
    }
    void TearDown() override
    {
        XIDDevice::clearRegistry();
        testsupport::clearSerialSettings();
    }

    // The commands the box logged, without their bytes.
    static QStringList commands(const testsupport::XidBox& box)
    {
        // The first field of a log line is the command, so "mh 6d680f00" gives "mh". The order of
        // the log is kept, which lets tests compare whole sequences.
        QStringList names;
        for (const QString& line : box.log())
            names << line.section(QLatin1Char(' '), 0, 0);
        return names;
    }
    // The bytes of the box's log lines of that command.
    static QStringList bytesOf(const testsupport::XidBox& box, const QString& command)
    {
        QStringList found;
        for (const QString& line : box.log()) {
            // section with no end field keeps everything after the first blank, so an event line,
            // which has two values after its name, comes back with both.
            if (line.section(QLatin1Char(' '), 0, 0) == command)
                found << line.section(QLatin1Char(' '), 1);
        }
        return found;
    }
    // Null stands for none and for several alike, so a test that asserts a non-null result has
    // also checked that exactly one device was found.
    std::shared_ptr<XIDDevice> detectOne(const QString& port = QStringLiteral("COM7"))
    {
        const QList<std::shared_ptr<XIDDevice>> found = XIDDevice::detectDevices(port);
        return found.size() == 1 ? found.first() : nullptr;
    }
    // A box opened on the near end, with the test playing the box on the far end.
    std::shared_ptr<XIDDevice> openedOnPeer()
    {
        const QList<SerialPortInfo> ports = SerialPortInfo::availablePorts(false);
        for (const SerialPortInfo& port : ports) {
            // Here compare answers true for a match, unlike QString::compare, where equal texts
            // give 0.
            if (port.compare(QStringLiteral("COM7"))) {
                auto device = std::make_shared<XIDDevice>(std::make_shared<SerialConnection>(port));
                // A port that fails to open and a port that is not listed both end as null, so the
                // caller needs one check.
                return device->open() ? device : nullptr;
            }
        }
        return nullptr;
    }

    // Must be declared before pair, whose initializer uses the path of this directory; members are
    // built in declaration order and destroyed in reverse.
    QTemporaryDir dir;
    testsupport::PtyPair pair{dir.path()};
};

TEST_F(XidOnPty, TheHandshakeSwitchesABoxIntoXidModeOnlyWhenItIsNotInIt)
{
    const struct
    {
        QStringList options;
        QStringList expected;
    } cases[] = {
        {{QStringLiteral("--mode1")}, {QStringLiteral("_c1"), QStringLiteral("c10"), QStringLiteral("_d2")}},
        {{}, {QStringLiteral("_c1"), QStringLiteral("_d2")}},
        // "\0\0_xid0" is read as "_xid0".
        {{QStringLiteral("--zeros")}, {QStringLiteral("_c1"), QStringLiteral("_d2")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        // All rounds use the name COM7. Without clearing, the device of the round before would be
        // given back with no new handshake, and the new box would log no _c1.
        XIDDevice::clearRegistry();
        // The options make the name, such as "box--mode1.log" or plain "box.log", so no round
        // reads the commands logged in another.
        const QString log = dir.filePath(QStringLiteral("box%1.log").arg(c.options.join(QString())));
        testsupport::XidBox box(pair.far, log, c.options);
        ASSERT_TRUE(box.ready);
        const std::shared_ptr<XIDDevice> device = detectOne();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->productId(), '2');
        EXPECT_EQ(commands(box), c.expected);
    }
}

TEST_F(XidOnPty, EventPacketsStrayBytesAndDraining)
{
    const std::shared_ptr<XIDDevice> device = openedOnPeer();
    ASSERT_NE(device, nullptr);
    testsupport::PtyPeer peer(pair.far);
    // Sent as the box would, and looked at once it has arrived, however late the relay passes it on.
    const auto deliver = [&](const QByteArray& bytes) {
        // True only when the bytes were sent and that many wait at the near end. The count covers
        // this call's bytes alone, so each delivery comes after a look that has taken up the
        // earlier ones.
        return peer.send(bytes) && testsupport::bytesWaiting(device->connection()->nativeHandle(), int(bytes.size()));
    };

    EXPECT_FALSE(device->readEvent());
    // Six bytes make a packet: 6b is 'k', 21 the key, and the last four the time with the low byte
    // first, so 10 27 00 00 is 0x2710, or 10000.
    ASSERT_TRUE(deliver(QByteArray::fromHex("6b2110270000")));
    ASSERT_TRUE(device->readEvent());
    EXPECT_EQ(device->lastEventKey(), 0x21);
    EXPECT_EQ(device->lastEventTime(), 10000u);

    // Stray bytes cost only themselves: the packet after them reads in the same look, and they are
    // said once, with their count, when the response asks.
    qtWarnings.clear();
    // The handler is one for the whole process, so the previous one is kept and put back after the
    // loop.
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    const struct
    {
        QByteArray stray;
        const char* said;
    } strays[] = {
        {QByteArray("A"), "Received unexpected character 0x41 'A' from XID device while looking for event!"},
        {QByteArray("AB\x01"), "Received 3 unexpected characters from XID device while looking for events, the first 0x41 'A'!"},
    };
    // One stray byte and several have different wordings: the second case has three bytes and
    // names the count and only the first of them.
    for (const auto& stray : strays) {
        qtWarnings.clear();
        ASSERT_TRUE(deliver(stray.stray + QByteArray::fromHex("6b4105000000")));
        ASSERT_TRUE(device->readEvent());
        EXPECT_EQ(device->lastEventKey(), 0x41);
        EXPECT_EQ(device->lastEventTime(), 5u);
        // Reading the event says nothing yet. The first report below gives the warning and the
        // second must add none, so the list ends with exactly one text.
        EXPECT_TRUE(qtWarnings.isEmpty());
        device->reportStrayBytes();
        device->reportStrayBytes();
        EXPECT_EQ(qtWarnings, QStringList{QLatin1String(stray.said)});
    }
    qInstallMessageHandler(previous);

    // A packet whose rest has not arrived is kept, not waited for: a later look completes it.
    ASSERT_TRUE(deliver(QByteArrayLiteral("k!")));
    // The two bytes are taken up but give no event, and the last key stays that of the previous
    // packet until all six bytes are there.
    EXPECT_FALSE(device->readEvent());
    EXPECT_EQ(device->lastEventKey(), 0x41);
    ASSERT_TRUE(deliver(QByteArray::fromHex("07")));
    EXPECT_FALSE(device->readEvent());
    // The pieces add up to 6b 21 07 01 00 00, whose time is 0x0107, or 263.
    ASSERT_TRUE(deliver(QByteArray::fromHex("010000")));
    ASSERT_TRUE(device->readEvent());
    EXPECT_EQ(device->lastEventKey(), 0x21);
    EXPECT_EQ(device->lastEventTime(), 263u);

    // Before a command that awaits a reply, a stray byte, a waiting packet and the part of one
    // already read are dropped.
    ASSERT_TRUE(deliver(QByteArrayLiteral("k!")));
    // This look moves "k!" out of the port into the device's kept part, so the command below has
    // to drop bytes in both places.
    EXPECT_FALSE(device->readEvent());
    ASSERT_TRUE(deliver(QByteArray("Z") + QByteArray::fromHex("6b2110270000")));
    QByteArray reply;
    // The test plays a box that gives no answer, so the result is 0. The next line shows that the
    // command was sent all the same.
    EXPECT_EQ(device->sendCommand(QByteArrayLiteral("_d2"), &reply, 10, 1, 100, 0), 0);
    EXPECT_EQ(peer.receive(30000, 3), QByteArrayLiteral("_d2"));
    // The packet that waited behind the stray Z is gone. Had it been left in the port, this look
    // would report key 0x21.
    EXPECT_FALSE(device->readEvent());
    // Shows that the kept "k!" was dropped too: joined to it, the new bytes would have read as key
    // 0x21 with time bytes 6b 41 05 00, not as key 0x41 at time 5.
    ASSERT_TRUE(deliver(QByteArray::fromHex("6b4105000000")));
    ASSERT_TRUE(device->readEvent());
    EXPECT_EQ(device->lastEventKey(), 0x41);
    EXPECT_EQ(device->lastEventTime(), 5u);
}

TEST_F(XidOnPty, OutputCommandsByProduct)
{
    // Product 2 gets the lines inverted in one byte, 0x0F as f0, and a pulse in one byte that
    // stops at ff, so 300 becomes 255. Product S gets the lines as they are with a zero byte after
    // them, and the pulse in four bytes, low byte first: 300 is 0x12c, or 2c 01 00 00.
    const struct
    {
        const char* product;
        const char* lines;
        const char* pulse200;
        const char* pulse300;
    } cases[] = {
        {"2", "6168f0", "6170c8", "6170ff"},
        {"S", "6d680f00", "6d70c8000000", "6d702c010000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        XIDDevice::clearRegistry();
        testsupport::XidBox box(pair.far, dir.filePath(QStringLiteral("out%1.log").arg(QLatin1String(c.product))),
                                {QStringLiteral("--product"), QLatin1String(c.product)});
        ASSERT_TRUE(box.ready);
        const std::shared_ptr<XIDDevice> device = detectOne();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->setOutputLines(0x0F));
        ASSERT_TRUE(device->setDigitalPulseDuration(200));
        ASSERT_TRUE(device->setDigitalPulseDuration(300));
        // A stimulus tracker takes no accessory commands.
        EXPECT_EQ(device->setAccessoryMode(), QLatin1String(c.product) != QLatin1String("S"));
        // The calls above can return before the box has read and logged the bytes, so it gets time
        // before its log is compared.
        QThread::msleep(300);
        const QString lineCommand = QLatin1String(c.product) == QLatin1String("S") ? QStringLiteral("mh") : QStringLiteral("ah");
        const QString pulseCommand = QLatin1String(c.product) == QLatin1String("S") ? QStringLiteral("mp") : QStringLiteral("ap");
        EXPECT_EQ(bytesOf(box, lineCommand), QStringList{QLatin1String(c.lines)});
        // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
        EXPECT_EQ(bytesOf(box, pulseCommand), (QStringList{QLatin1String(c.pulse200), QLatin1String(c.pulse300)}));
    }
}

TEST_F(XidOnPty, DetectionProbesOnlyNamedPortsAndOnlyOnce)
{
    testsupport::XidBox box(pair.far, dir.filePath(QStringLiteral("detect.log")));
    ASSERT_TRUE(box.ready);

    // Neither a port named nor the probe setting: nothing reaches the box.
    EXPECT_TRUE(XIDDevice::detectDevices(QString()).isEmpty());
    // A probe would show in the log only after a moment, so an empty log proves something only
    // after a wait.
    QThread::msleep(200);
    EXPECT_TRUE(box.log().isEmpty()) << box.log().join(QLatin1Char('\n')).toStdString();

    // A Bluetooth port is never probed, even when the setting lists it.
    testsupport::nameSerialPort(QStringLiteral("BluetoothLink"), pair.near);
    // Both names lead to the same near end, so a probe of the Bluetooth name would show up in this
    // box's log.
    SerialPortInfo::availablePorts(true);
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cobaltwerks"), QStringLiteral("Vortelan"));
    settings.setValue(QStringLiteral("5/XID/ProbePorts"), QStringLiteral("BluetoothLink"));
    // sync writes the value to the file, where settings objects opened elsewhere can find it.
    settings.sync();
    EXPECT_TRUE(XIDDevice::detectDevices(QString()).isEmpty());
    QThread::msleep(200);
    EXPECT_TRUE(box.log().isEmpty()) << box.log().join(QLatin1Char('\n')).toStdString();

    settings.setValue(QStringLiteral("5/XID/ProbePorts"), QStringLiteral("COM7"));
    settings.sync();
    ASSERT_EQ(XIDDevice::detectDevices(QString()).size(), 1);
    // Asking by name after the probe gives the device again without a second handshake: _c1 stands
    // in the log once for both calls.
    ASSERT_EQ(XIDDevice::detectDevices(QStringLiteral("COM7")).size(), 1);
    EXPECT_EQ(commands(box).count(QStringLiteral("_c1")), 1);
}

// A box that speaks only at 115200 baud, found there by the first run's probe: every later run of the
// process opens it at that rate again, not at the port's stored 9600, and its handshake is answered.
TEST_F(XidOnPty, EveryRunOpensABoxAtTheRateItWasFoundAt)
{
    // The option joins the rate to the path of the near end, whose line speed is the one the box
    // goes by.
    testsupport::XidBox box(pair.far, dir.filePath(QStringLiteral("rate.log")),
                            {QStringLiteral("--only-at"), QStringLiteral("115200:") + pair.near});
    ASSERT_TRUE(box.ready);
    // Neither the registry nor the settings are cleared between the rounds, so what the first run
    // found is there for the later ones. The port is local to the round and is gone before the
    // next one opens.
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        testsupport::MessageRecorder recorder;
        vortelan::XIDComPort port(QStringLiteral("COM7"));
        ASSERT_TRUE(port.open()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(port.device()->productId(), '2');
    }
    // The probe's and the two reopenings' handshakes.
    EXPECT_EQ(commands(box).count(QStringLiteral("_c1")), 3);
}

TEST_F(XidOnPty, ABoxThatKeepsSendingIsNotFound)
{
    testsupport::XidBox box(pair.far, dir.filePath(QStringLiteral("chatter.log")), {QStringLiteral("--chatter")});
    ASSERT_TRUE(box.ready);
    testsupport::MessageRecorder recorder;
    vortelan::XIDComPort port(QStringLiteral("COM7"));
    // Endless input must end in a plain failure with a message that names the port, not in a wait
    // without end.
    EXPECT_FALSE(port.open());
    EXPECT_TRUE(recorder.texts().contains(QStringLiteral(
        "XID device 'COM7' not found. Be sure the device is plugged in, turned on (if necessary), and the appropriate "
        "driver installed.")))
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(XidOnPty, TheResponseBoxPortReadsRawKeysWithTheBoxTime)
{
    // The box sends its key only after it has been told e5, so a key read below also shows that
    // opening the port sent that command.
    testsupport::XidBox box(pair.far, dir.filePath(QStringLiteral("port.log")), {QStringLiteral("--key-after-e5"),
                                                                                 QStringLiteral("100:21")});
    ASSERT_TRUE(box.ready);
    vortelan::XIDComPort port(QStringLiteral("COM7"));
    ASSERT_TRUE(port.open());
    std::int32_t key = 0;
    QElapsedTimer timer;
    timer.start();
    // read can return without a key, so it is asked again for up to five seconds. If none comes,
    // key stays 0 and the comparison after the loop fails.
    while (!port.read(key) && timer.elapsed() < 5000) {
    }
    EXPECT_EQ(key, 0x21);
    // The box logs its packet after sending it: on a busy machine the key may be read first.
    QStringList events = bytesOf(box, QStringLiteral("event"));
    for (timer.restart(); events.isEmpty() && timer.elapsed() < 5000; events = bytesOf(box, QStringLiteral("event")))
        QThread::msleep(10);
    ASSERT_EQ(events.size(), 1);
    // What is left of the event line is the key and the time, so the field after the blank is the
    // time the box itself gave.
    EXPECT_EQ(QString::number(port.lastEventTime()), events.first().section(QLatin1Char(' '), 1));
    // The first two entries are the handshake's _c1 and _d2; the two after them must be e1 and
    // then e5.
    EXPECT_EQ(commands(box).mid(2, 2), (QStringList{QStringLiteral("e1"), QStringLiteral("e5")}));
}

TEST_F(XidOnPty, TheXidStimulusFindsItsProductAndSetsTheLines)
{
    // The scripts below name a product but no port, so the box can be found only through the probe
    // setting, which has to be written before the first build.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cobaltwerks"), QStringLiteral("Vortelan"));
    settings.setValue(QStringLiteral("5/XID/ProbePorts"), QStringLiteral("COM7"));
    settings.sync();
    testsupport::XidBox box(pair.far, dir.filePath(QStringLiteral("stim.log")), {QStringLiteral("--product"),
                                                                                 QStringLiteral("S")});
    ASSERT_TRUE(box.ready);

    ScriptFolder folder;
    {
        // A responsepad is product 2 while this box says it is S, so the build fails with one
        // message that names the product and not a port.
        Build pad(folder.write(QStringLiteral("pad.vtx"), "<xid x>\n/product = responsepad\n/items = (\"00001111\")\n</xid>\n"));
        EXPECT_FALSE(pad.result);
        EXPECT_TRUE(pad.linesStartingWith(QStringLiteral("No matching XID devices detected for product 2. . Be sure the "
                                                         "device is plugged in, turned on (if necessary), and the "
                                                         "appropriate driver installed."))
                        .size() == 1)
            << pad.lines.join(QLatin1Char('\n')).toStdString();
    }
    // The items are binary digits: "00001111" is 0x0F for showing and "00000001" is 0x01 for
    // erasing.
    Build tracker(folder.write(QStringLiteral("tracker.vtx"), "<xid x>\n/product = stimtracker\n/items = (\"00001111\")\n"
                                                             "/erase = true(\"00000001\")\n</xid>\n"));
    ASSERT_TRUE(tracker.result) << tracker.lines.join(QLatin1Char('\n')).toStdString();
    auto* stimulus = dynamic_cast<vortelan::XIDStimulus*>(tracker.script->elementLookup.value(QStringLiteral("xid.x")));
    ASSERT_NE(stimulus, nullptr);
    ASSERT_TRUE(stimulus->prepare());
    ASSERT_TRUE(stimulus->present());
    ASSERT_TRUE(stimulus->erase());
    stimulus->release();
    // With skip set, both calls still succeed but send nothing, which is why the log below holds
    // only the two mh commands from before.
    stimulus->skip = true;
    EXPECT_TRUE(stimulus->prepare());
    EXPECT_TRUE(stimulus->present());
    QThread::msleep(300);
    // The shown value 0f comes first, then the erase value 01, each followed by the zero byte.
    EXPECT_EQ(bytesOf(box, QStringLiteral("mh")), (QStringList{QStringLiteral("6d680f00"), QStringLiteral("6d680100")}));

    // The lines are one byte: a value above 255 is refused at load, and one that became so since
    // fails the preparation; the box is not told its low byte.
    Build refused(folder.write(QStringLiteral("refused.vtx"), "<xid w>\n/product = stimtracker\n/items = (300)\n</xid>\n"));
    EXPECT_FALSE(refused.result);
    EXPECT_EQ(refused.linesStartingWith(QStringLiteral("'300' is not a valid setting.")),
              QStringList{QStringLiteral("'300' is not a valid setting. The values of xid 'w' are from 0 to 255.")});
    Build wide(folder.write(QStringLiteral("wide.vtx"), "<xid w>\n/product = stimtracker\n/items = (7)\n</xid>\n"));
    ASSERT_TRUE(wide.result) << wide.lines.join(QLatin1Char('\n')).toStdString();
    auto* tooWide = dynamic_cast<vortelan::XIDStimulus*>(wide.script->elementLookup.value(QStringLiteral("xid.w")));
    ASSERT_NE(tooWide, nullptr);
    ASSERT_NE(tooWide->items(), nullptr);
    // Replaces the item after the load has accepted 7, so only the check in prepare is left to
    // refuse 300, whose low byte would be 0x2c.
    tooWide->items()->setItem(0, QStringLiteral("300"));
    // Made only now, so it holds the message of prepare alone. That one lacks the sentence about
    // the range which the load adds.
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(tooWide->prepare());
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("'300' is not a valid setting.")});
}

} // namespace
