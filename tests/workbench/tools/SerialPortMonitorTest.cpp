#include "support/MessageRecorder.h"
#include "support/PtyPair.h"
#include "support/SerialPeers.h"
#include "support/TestSupport.h"
#include "runtime/input/SerialPortInfo.h"
#include "workbench/tools/SerialPortMonitorDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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

} // namespace
