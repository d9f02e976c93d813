/*
 * Checks how connectors are listed and found in a sysfs tree, and how their EDID blocks are
 * parsed. A fixture folder stands in for the system's tree, passed as an argument or set through
 * setRoot(). The EDID of its DP-1 connector, read by dellEdid(), is the base that the parser tests
 * cut, extend or change byte by byte.
 */
#include "platform/devices/DrmConnectors.h"
#include "platform/devices/Edid.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;

namespace {

const QString fixtureRoot = QStringLiteral(VORTELAN_FIXTURES "/sysfs/class/drm");

QByteArray dellEdid()
{
    QFile f(fixtureRoot + QStringLiteral("/card0-DP-1/edid"));
    // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

} // namespace

TEST(PlatformDrmConnectors, FixtureListsConnectorsWithStatusDriverAndEdid)
{
    const QVector<DrmConnector> list = DrmConnectors::list(fixtureRoot);
    ASSERT_EQ(list.size(), 3); // card0 itself is not a connector
    EXPECT_EQ(list[0].name, QStringLiteral("DP-1"));
    EXPECT_EQ(list[0].card, QStringLiteral("card0"));
    EXPECT_EQ(list[0].path, fixtureRoot + QStringLiteral("/card0-DP-1"));
    EXPECT_EQ(list[0].status, QStringLiteral("connected"));
    EXPECT_EQ(list[0].driver, QStringLiteral("i915"));
    EXPECT_EQ(list[0].edid.size(), 128);
    EXPECT_EQ(list[1].name, QStringLiteral("DP-2"));
    EXPECT_FALSE(list[1].connected());
    EXPECT_TRUE(list[1].edid.isEmpty());
    EXPECT_EQ(list[2].name, QStringLiteral("HDMI-A-1"));
    // One byte short of a full block; the listing still hands it out, and the parser test below
    // relies on it being refused.
    EXPECT_EQ(list[2].edid.size(), 127);

    // A missing folder gives an empty list.
    EXPECT_TRUE(DrmConnectors::list(QStringLiteral("/nonexistent/drm")).isEmpty());
}

TEST(PlatformDrmConnectors, FindsByOutputNameThenByEdidModelAndOnlyConnected)
{
    DrmConnector c;
    ASSERT_TRUE(DrmConnectors::find(QStringLiteral("DP-1"), QString(), &c, fixtureRoot));
    EXPECT_EQ(c.path, fixtureRoot + QStringLiteral("/card0-DP-1"));
    EXPECT_EQ(c.driver, QStringLiteral("i915"));
    // Xvfb names its output "screen": found through the monitor model instead.
    ASSERT_TRUE(DrmConnectors::find(QStringLiteral("screen"), QStringLiteral("DELL U2415"), &c, fixtureRoot));
    EXPECT_EQ(c.name, QStringLiteral("DP-1"));
    EXPECT_FALSE(DrmConnectors::find(QStringLiteral("DP-2"), QString(), &c, fixtureRoot)); // disconnected
    EXPECT_FALSE(DrmConnectors::find(QStringLiteral("screen"), QStringLiteral("Other"), &c, fixtureRoot));
    // With neither an output name nor a model nothing matches, although connected connectors
    // exist.
    EXPECT_FALSE(DrmConnectors::find(QString(), QString(), &c, fixtureRoot));

    // The root is shared by the whole process, so it is put back below; an empty string restores
    // the default.
    DrmConnectors::setRoot(fixtureRoot);
    EXPECT_EQ(DrmConnectors::root(), fixtureRoot);
    // Found by name alone, though its EDID is too short to parse.
    EXPECT_TRUE(DrmConnectors::find(QStringLiteral("HDMI-A-1"), QString(), &c));
    DrmConnectors::setRoot(QString());
    EXPECT_EQ(DrmConnectors::root(), QStringLiteral("/sys/class/drm"));
}

TEST(PlatformEdid, DellBlockGivesManufacturerNameAndSize)
{
    const Edid edid = Edid::parse(dellEdid());
    ASSERT_TRUE(edid.valid);
    EXPECT_EQ(edid.manufacturer, QStringLiteral("DEL"));
    EXPECT_EQ(edid.monitorName, QStringLiteral("DELL U2415"));
    EXPECT_EQ(edid.serialNumber, QStringLiteral("7MT0162G0LNL"));
    EXPECT_EQ(edid.monitorString(), QStringLiteral("DEL DELL U2415"));
    // The block holds each size as a low byte and 4 upper bits: 518 is 2 * 256 + 6 and 324 is 1 *
    // 256 + 68.
    EXPECT_EQ(edid.widthMm, 518);
    EXPECT_EQ(edid.heightMm, 324);
    EXPECT_TRUE(edid.hasSize());
}

TEST(PlatformEdid, ShortBlocksAreRefusedAndOddDescriptorsHandled)
{
    const QByteArray full = dellEdid();
    // 127 is the longest length that must still be refused.
    for (int size : {0, 1, 54, 127}) {
        EXPECT_FALSE(Edid::parse(full.left(size)).valid) << size;
    }
    EXPECT_FALSE(Edid::parse(DrmConnectors::list(fixtureRoot).at(2).edid).valid);

    // Extension blocks after the first 128 bytes change nothing.
    EXPECT_EQ(Edid::parse(full + QByteArray(128, '\x55')).monitorString(), QStringLiteral("DEL DELL U2415"));

    // The checksum byte is left as it was, and the changed block must still count as valid.
    QByteArray b = full;
    b[66] = 0; b[67] = 0; b[68] = 0;          // image size 0 x 0
    b[93] = char(0xFE);                        // the name descriptor becomes plain text
    // 0x0021 splits into the 5-bit letters 00000, 00001 and 00001, and 1 stands for A, hence "AA".
    b[8] = 0x00; b[9] = 0x21;                  // letters 0, 1, 1: a leading zero letter is left out
    Edid odd = Edid::parse(b);
    ASSERT_TRUE(odd.valid);
    EXPECT_FALSE(odd.hasSize());
    EXPECT_TRUE(odd.monitorName.isEmpty());
    // The text moves here with the descriptor's type, and monitorString() is left with the
    // manufacturer alone.
    EXPECT_EQ(odd.otherText, QStringLiteral("DELL U2415"));
    EXPECT_EQ(odd.manufacturer, QStringLiteral("AA"));
    EXPECT_EQ(odd.monitorString(), QStringLiteral("AA"));

    // A name that fills all 13 bytes has no terminator: nothing past the descriptor is read.
    b = full;
    // The descriptor starts at 90 with its type at 93, so its text is bytes 95 to 107.
    for (int i = 95; i < 108; ++i)
        b[i] = 'N';
    EXPECT_EQ(Edid::parse(b).monitorName, QString(13, QLatin1Char('N')));
    // The descriptor at 54 is the timing, never a name, even when it looks like one.
    b = full;
    // The bytes 0, 0, 0, 0xFC are how a name descriptor begins; the real name further on must
    // still win.
    b[54] = 0; b[55] = 0; b[56] = 0; b[57] = char(0xFC); b[59] = 'X';
    EXPECT_EQ(Edid::parse(b).monitorName, QStringLiteral("DELL U2415"));
}

TEST(PlatformEdid, ReadingStopsAt1024Bytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("edid"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 128 + 4096 bytes, well past the limit, with the whole first block inside it.
    f.write(dellEdid() + QByteArray(4096, '\x01'));
    f.close();
    const QByteArray read = DrmConnectors::readEdid(path);
    EXPECT_EQ(read.size(), 1024);
    EXPECT_EQ(Edid::parse(read).monitorName, QStringLiteral("DELL U2415"));
    // A file that doesn't exist reads as empty.
    EXPECT_TRUE(DrmConnectors::readEdid(dir.filePath(QStringLiteral("missing"))).isEmpty());
}
