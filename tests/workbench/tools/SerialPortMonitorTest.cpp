#include "support/MessageRecorder.h"
#include "support/PtyPair.h"
#include "support/SerialPeers.h"
#include "support/TestSupport.h"
#include "platform/ports/SerialLine.h"
#include "runtime/input/SerialPortInfo.h"
#include "workbench/tools/SerialPortMonitorDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

class SerialMonitor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pair.isUp());
        testsupport::nameSerialPort(QStringLiteral("COM7"), pair.near);
        vortelan::SerialPortInfo::availablePorts(true);
        dialog = std::make_unique<SerialPortMonitorDialog>();
        auto* ports = child<QComboBox>("portNameComboBox");
        ports->setCurrentIndex(ports->findData(QStringLiteral("COM7")));
    }
    void TearDown() override
    {
        dialog.reset();
        testsupport::clearSerialSettings();
    }
    template <typename T>
    T* child(const char* name)
    {
        return dialog->findChild<T*>(QLatin1String(name));
    }
    QString received() { return child<QLineEdit>("receiveLineEdit")->text(); }
    // Turns the GUI loop until the received text has `size` characters, for a few seconds at most.
    bool waitForText(int size)
    {
        QElapsedTimer timer;
        timer.start();
        while (received().size() < size && timer.elapsed() < 5000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return received().size() >= size;
    }

    QTemporaryDir dir;
    testsupport::PtyPair pair{dir.path()};
    std::unique_ptr<SerialPortMonitorDialog> dialog;
};

TEST(SerialMonitorList, APortWithoutDescriptionShowsItsManufacturer)
{
    EXPECT_EQ(SerialPortMonitorDialog::portEntryText(QStringLiteral("COM3"), QStringLiteral("USB Serial"), QStringLiteral("FTDI")),
              QStringLiteral("COM3: USB Serial"));
    EXPECT_EQ(SerialPortMonitorDialog::portEntryText(QStringLiteral("COM3"), QString(), QStringLiteral("FTDI")),
              QStringLiteral("COM3: FTDI"));
}

TEST_F(SerialMonitor, SendsTheTypedByteAndAnEmptyFieldAsZero)
{
    testsupport::PtyPeer peer(pair.far);
    EXPECT_EQ(child<QComboBox>("portNameComboBox")->currentText(), QStringLiteral("COM7: Serial port"));
    child<QLineEdit>("sendLineEdit")->setText(QStringLiteral("65"));
    child<QPushButton>("sendButton")->click();
    child<QLineEdit>("sendLineEdit")->clear();
    child<QPushButton>("sendButton")->click();
    EXPECT_EQ(peer.receive(3000, 2), QByteArray("\x41\x00", 2));
    QDir().mkpath(testsupport::artifactsFolder());
    dialog->grab().save(testsupport::artifactsFolder() + QStringLiteral("/serial-monitor.png"));
}

TEST_F(SerialMonitor, ReceivesEveryByteAsAnExperimentSeesIt)
{
    testsupport::PtyPeer peer(pair.far);
    child<QRadioButton>("receiveByteRadio")->setChecked(true);
    child<QPushButton>("receiveButton")->setChecked(true);
    ASSERT_EQ(child<QPushButton>("receiveButton")->text(), QStringLiteral("Receiving"));

    // Inverted and cut to six bits: 0xFE and 0xFD are 1 and 2, a blank between them; the next
    // burst follows directly.
    ASSERT_TRUE(peer.send("\xFE\xFD"));
    ASSERT_TRUE(waitForText(3));
    ASSERT_TRUE(peer.send("\xFC"));
    ASSERT_TRUE(waitForText(4));
    EXPECT_EQ(received(), QString(QChar(1)) + QLatin1Char(' ') + QChar(2) + QChar(3));

    // Switching to sending clears the field; back to receiving, a long stream arrives whole.
    child<QRadioButton>("sendByteRadio")->setChecked(true);
    EXPECT_TRUE(received().isEmpty());
    EXPECT_FALSE(child<QPushButton>("receiveButton")->isChecked());
    child<QRadioButton>("receiveByteRadio")->setChecked(true);
    child<QPushButton>("receiveButton")->setChecked(true);
    QString expected;
    for (int chunk = 0; chunk < 20; ++chunk) {
        QByteArray bytes;
        for (int i = 0; i < 10; ++i) {
            const int value = 33 + (chunk * 10 + i) % 31; // printable, never the blank
            bytes.append(char((~value & 0x3F) | 0xC0));
            expected += QChar(value);
        }
        ASSERT_TRUE(peer.send(bytes));
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    QElapsedTimer timer;
    timer.start();
    while (QString(received()).remove(QLatin1Char(' ')).size() < expected.size() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_EQ(QString(received()).remove(QLatin1Char(' ')), expected);
}

TEST_F(SerialMonitor, APeerThatGoesEndsReceivingWithOneError)
{
    child<QRadioButton>("receiveByteRadio")->setChecked(true);
    auto* receive = child<QPushButton>("receiveButton");
    receive->setChecked(true);
    ASSERT_TRUE(receive->isChecked());
    testsupport::MessageRecorder recorder;
    pair.stop();
    QElapsedTimer timer;
    timer.start();
    while (receive->isChecked() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_FALSE(receive->isChecked());
    EXPECT_EQ(recorder.texts().filter(QStringLiteral("Error reading from")).size(), 1)
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
}

// A stream longer than a line edit can hold: the field keeps showing the newest bytes, and the dialog
// says how many of the oldest it let go.
TEST_F(SerialMonitor, ALongStreamKeepsShowingTheNewestBytesAndSaysHowManyWent)
{
    testsupport::PtyPeer peer(pair.far);
    child<QRadioButton>("receiveByteRadio")->setChecked(true);
    child<QPushButton>("receiveButton")->setChecked(true);
    auto* dropped = child<QLabel>("receiveDroppedLabel");
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(dropped->isVisibleTo(dialog.get()));

    const auto droppedCount = [&] {
        return QRegularExpression(QStringLiteral("^The oldest (\\d+) bytes received are no longer shown\\.$"))
            .match(dropped->text())
            .captured(1)
            .toInt();
    };
    const auto shown = [&] { return QString(received()).remove(QLatin1Char(' ')); };
    // Until the field and the count account for that many bytes, for a while at most.
    const auto waitForBytes = [&](int count) {
        QElapsedTimer timer;
        timer.start();
        while (shown().size() + droppedCount() < count && timer.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return shown().size() + droppedCount() == count;
    };

    // Twice what the field could show as one character a byte, a pty's buffer at a time.
    constexpr int total = 70000;
    QString expected;
    for (int sent = 0; sent < total;) {
        QByteArray bytes;
        for (int i = 0; i < 1000; ++i, ++sent) {
            const int value = 33 + sent % 31; // printable, never the blank
            bytes.append(char((~value & 0x3F) | 0xC0));
            expected += QChar(value);
        }
        ASSERT_TRUE(peer.send(bytes));
        ASSERT_TRUE(waitForBytes(sent)) << sent << ": " << shown().size() << " shown, " << dropped->text().toStdString();
    }
    EXPECT_TRUE(dropped->isVisibleTo(dialog.get()));
    EXPECT_GT(droppedCount(), 0);
    EXPECT_EQ(shown().size() + droppedCount(), total) << dropped->text().toStdString();
    EXPECT_EQ(shown(), expected.right(shown().size()));
    EXPECT_LE(received().size(), child<QLineEdit>("receiveLineEdit")->maxLength());
    QDir().mkpath(testsupport::artifactsFolder());
    dialog->grab().save(testsupport::artifactsFolder() + QStringLiteral("/serial-monitor-long-stream.png"));

    // Receiving again starts afresh.
    child<QPushButton>("receiveButton")->setChecked(false);
    EXPECT_TRUE(received().isEmpty());
    EXPECT_FALSE(dropped->isVisibleTo(dialog.get()));
}

// The speed chosen under Configure... is the open line's at once, not only after the port is opened again.
TEST_F(SerialMonitor, ANewSpeedReachesTheOpenLineAtOnce)
{
    const auto speed = [this] {
        const int fd = ::open(QFile::encodeName(pair.near).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios settings{};
        const bool read = fd >= 0 && ::tcgetattr(fd, &settings) == 0;
        if (fd >= 0)
            ::close(fd);
        return read ? cfgetospeed(&settings) : speed_t(-1);
    };
    testsupport::PtyPeer peer(pair.far);
    // With no settings stored for it, the port opens with the line's own, and sends a 0.
    const speed_t own = speed();
    child<QPushButton>("sendButton")->click();
    EXPECT_EQ(speed(), own);
    const platform::SerialConfigDialog previous = platform::installSerialConfigDialog(
        [](const QString&, platform::SerialLineConfig& config) {
            config.baudRate = 19200;
            return true;
        });
    child<QPushButton>("configureButton")->click();
    platform::installSerialConfigDialog(previous);
    EXPECT_EQ(speed(), speed_t(B19200));

    // The line so set still carries the bytes sent.
    child<QLineEdit>("sendLineEdit")->setText(QStringLiteral("7"));
    child<QPushButton>("sendButton")->click();
    EXPECT_EQ(peer.receive(3000, 2), QByteArray("\x00\x07", 2));
}

// The monitor opens the line raw: closing its window puts back the line's own settings at once, not
// when the workbench ends.
TEST_F(SerialMonitor, ClosingTheWindowGivesTheLineBackItsSettings)
{
    const auto settings = [this](termios& out) {
        const int fd = ::open(QFile::encodeName(pair.near).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const bool read = fd >= 0 && ::tcgetattr(fd, &out) == 0;
        if (fd >= 0)
            ::close(fd);
        return read;
    };
    // The line cooked, as a terminal's is.
    {
        const int fd = ::open(QFile::encodeName(pair.near).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios cooked{};
        ASSERT_EQ(::tcgetattr(fd, &cooked), 0);
        cooked.c_lflag |= ICANON | ECHO | ISIG;
        cooked.c_iflag |= ICRNL;
        cooked.c_oflag |= OPOST;
        EXPECT_EQ(::tcsetattr(fd, TCSANOW, &cooked), 0);
        ::close(fd);
    }
    termios before{};
    ASSERT_TRUE(settings(before));
    ASSERT_TRUE(before.c_lflag & ICANON);
    testsupport::PtyPeer peer(pair.far);
    child<QPushButton>("sendButton")->click();
    termios open{};
    ASSERT_TRUE(settings(open));
    EXPECT_FALSE(open.c_lflag & ICANON);
    child<QPushButton>("closeButton")->click();
    termios after{};
    ASSERT_TRUE(settings(after));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

} // namespace
