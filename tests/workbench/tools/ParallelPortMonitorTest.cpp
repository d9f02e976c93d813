/*
 * Tests the parallel port monitor dialog against simulated ports LPT1 and LPT2, driving its
 * widgets by object name and checking what reaches the ports. The fixture provides the ports, a
 * cleared settings store and a recorder that answers message boxes, and takes them down after each
 * test. Writes are read back from the simulated port's log, while values from the receiving
 * threads show up in the dialog through the event loop, so the tests must keep turning that loop
 * while they wait.
 */
#include "support/MessageRecorder.h"
#include "workbench/SettingsStore.h"
#include "support/TestSupport.h"
#include "platform/ports/ParallelPortDriver.h"
#include "platform/ports/ParallelPortNodes.h"
#include "platform/ui/MessageBox.h"
#include "runtime/input/ParallelPort.h"
#include "workbench/tools/ParallelPortMonitorDialog.h"
#include "workbench/tools/ParallelReceivingThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Googletest builds a new fixture for each test, so boxes starts empty; the settings and the
// simulated ports outlive it and have to be reset by hand.
class ParallelMonitor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeSettingsStore();
        platform::simulateParallelPorts({1, 2});
        platform::resetSimulatedParallelPorts();
        // Answers Ok at once, so a message box doesn't wait for a click, and keeps its text. The
        // lambda holds this, which is why TearDown unhooks it before the fixture goes.
        platform::setMessageBoxRecorder([this](const platform::MessageBoxRequest& request) {
            boxes << request.text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        platform::setMessageBoxRecorder(nullptr);
        platform::resetSimulatedParallelPorts();
        platform::simulateParallelPorts({});
        removeSettingsStore();
    }
    template <typename T>
    static T* child(QWidget& dialog, const char* name)
    {
        // findChild gives null unless both type and object name match, and callers use the result
        // unchecked, so the names must follow the dialog's.
        return dialog.findChild<T*>(QLatin1String(name));
    }
    static void turn(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }
    // Until a watcher's value shows in its box, for a few seconds at most.
    static bool showsText(QLineEdit* box, const QString& text)
    {
        QElapsedTimer timer;
        timer.start();
        while (box->text() != text && timer.elapsed() < 10000)
            turn(5);
        return box->text() == text;
    }
    // Keeps just the log lines that begin with "write", so anything else logged while a watcher
    // polls can't upset an exact comparison.
    static QStringList writes(int lpt)
    {
        QStringList out;
        for (const QString& line : platform::simulatedParallelPort(lpt).log) {
            if (line.startsWith(QLatin1String("write")))
                out << line;
        }
        return out;
    }
    QStringList boxes;
};

TEST_F(ParallelMonitor, TheStoredPortShowsItsAddressAndItsOwnPortObject)
{
    {
        // The inner scope ends this dialog before the next is built, so port 2 can reach the
        // second one through what the first stored.
        ParallelPortMonitorDialog fresh;
        EXPECT_EQ(child<QSpinBox>(fresh, "portNumberSpinBox")->value(), 1);
        EXPECT_EQ(child<QLineEdit>(fresh, "portAddressLineEdit")->text().trimmed(), QStringLiteral("378"));
        child<QSpinBox>(fresh, "portNumberSpinBox")->setValue(2);
        fresh.close();
    }
    ParallelPortMonitorDialog dialog;
    EXPECT_EQ(child<QSpinBox>(dialog, "portNumberSpinBox")->value(), 2);
    EXPECT_EQ(child<QLineEdit>(dialog, "portAddressLineEdit")->text().trimmed(), QStringLiteral("278"));
    EXPECT_NE(dialog.port().data(), vortelan::ParallelPort::instance());
    QDir().mkpath(testsupport::artifactsFolder());
    dialog.grab().save(testsupport::artifactsFolder() + QStringLiteral("/parallel-monitor.png"));
}

TEST_F(ParallelMonitor, ReceivingSendingAndTheControlBox)
{
    ParallelPortMonitorDialog dialog;
    // 0x78 is 120, or 64 + 32 + 16 + 8: the status box will show 120, and item 3, worth 8, will be
    // checked.
    platform::setSimulatedParallelInput(1, 1, 0x78);

    // Control items change only the decimal box; nothing reaches the port until Send.
    auto* control = child<QListWidget>(dialog, "controlRegisterListWidget");
    // Items stand for bits by row: item 0 gives 1 and item 3 gives 8, hence 9 in the box and 0x09
    // on the port.
    control->item(0)->setCheckState(Qt::Checked);
    control->item(3)->setCheckState(Qt::Checked);
    EXPECT_EQ(child<QLineEdit>(dialog, "controlPortLineEdit")->text(), QStringLiteral("9"));
    EXPECT_TRUE(writes(1).isEmpty());
    child<QPushButton>(dialog, "controlSendButton")->click();
    EXPECT_EQ(writes(1), QStringList{QStringLiteral("write control 0x09")});

    // An unchanging status register gives one update: once it has shown, the box stays as the test
    // leaves it. (The watcher may report before a spy could connect, so the box is watched instead.)
    child<QPushButton>(dialog, "statusReceiveButton")->setChecked(true);
    ASSERT_TRUE(dialog.findChild<ParallelReceivingThread*>());
    auto* statusBox = child<QLineEdit>(dialog, "statusPortLineEdit");
    EXPECT_TRUE(showsText(statusBox, QStringLiteral("120"))) << statusBox->text().toStdString();
    EXPECT_EQ(child<QPushButton>(dialog, "statusReceiveButton")->text(), QStringLiteral("Receiving"));
    EXPECT_EQ(child<QListWidget>(dialog, "statusRegisterListWidget")->item(3)->checkState(), Qt::Checked);
    statusBox->clear();
    // Time for a repeated report to put 120 back; a box still empty shows there was none.
    turn(50);
    EXPECT_EQ(statusBox->text(), QString());

    // Receiving data turns the data lines into inputs; sending turns them back, then writes.
    platform::resetSimulatedParallelPorts();
    child<QPushButton>(dialog, "dataReceiveButton")->setChecked(true);
    EXPECT_EQ(writes(1), (QStringList{QStringLiteral("write ecr 0x34"), QStringLiteral("write control 0xa0")}));
    EXPECT_TRUE(showsText(child<QLineEdit>(dialog, "dataPortLineEdit"), QStringLiteral("0")));
    // While receiving, checking a data item leaves the received value in the box.
    child<QListWidget>(dialog, "dataRegisterListWidget")->item(7)->setCheckState(Qt::Checked);
    EXPECT_EQ(child<QLineEdit>(dialog, "dataPortLineEdit")->text(), QStringLiteral("0"));
    // Item 7 is worth 128, so Send writes 0x80 from the items, not the 0 in the box.
    child<QPushButton>(dialog, "dataSendButton")->click();
    EXPECT_FALSE(child<QPushButton>(dialog, "dataReceiveButton")->isChecked());
    EXPECT_EQ(writes(1), (QStringList{QStringLiteral("write ecr 0x34"), QStringLiteral("write control 0xa0"),
                                      QStringLiteral("write control 0x00"), QStringLiteral("write data 0x80")}));
}

TEST_F(ParallelMonitor, AddressesAndWatchersThatFail)
{
    ParallelPortMonitorDialog dialog;
    auto* address = child<QLineEdit>(dialog, "portAddressLineEdit");
    auto* status = child<QPushButton>(dialog, "statusReceiveButton");

    // A typed address only picks one of the machine's ports.
    address->setText(QStringLiteral("1234"));
    // 1234 belongs to neither simulated port, so the start fails: the button springs back and one
    // box names LPT1, the number still in the spin box.
    status->setChecked(true);
    EXPECT_FALSE(status->isChecked());
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Unable to initialize the LPT1 at address 1234")});

    // The address of LPT2 typed while the box says 1 reaches LPT2.
    address->setText(QStringLiteral("278"));
    child<QPushButton>(dialog, "controlSendButton")->click();
    EXPECT_EQ(writes(2), QStringList{QStringLiteral("write control 0x00")});

    address->setText(QString());
    child<QPushButton>(dialog, "logPushButton")->click();
    EXPECT_EQ(boxes.last(), QStringLiteral("No base address for LPT1!"));

    // A watcher whose reads fail ends, and its button says so.
    address->setText(QStringLiteral("378"));
    status->setChecked(true);
    // Without a running watcher the loop below would end at once and prove nothing.
    ASSERT_TRUE(status->isChecked());
    testsupport::MessageRecorder recorder;
    platform::simulateParallelPorts({});
    QElapsedTimer timer;
    timer.start();
    // The button is released through the event loop, so the loop has to turn; the five seconds
    // make a stuck watcher a failed expectation, not a hang.
    while (status->isChecked() && timer.elapsed() < 5000)
        turn(5);
    EXPECT_FALSE(status->isChecked());
    EXPECT_EQ(status->text(), QStringLiteral("Receive"));
}

} // namespace
