#include "support/MessageRecorder.h"
#include "workbench/SettingsStore.h"
#include "support/TestSupport.h"
#include "platform/ports/ParallelPortDriver.h"
#include "platform/ports/ParallelPortNodes.h"
#include "platform/system/Clock.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/input/ParallelPort.h"
#include "workbench/DragUrlLabel.h"
#include "workbench/tools/ParallelPortLogDialog.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The simulated machine's driver, whose register reads stop at a closed gate until it opens again:
// a capture thread caught there cannot end, whatever it is asked.
struct ReadGate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    bool holding = false; // a read is waiting at the gate
};

ReadGate& readGate()
{
    static ReadGate gate;
    return gate;
}

class GatedParallelDriver : public platform::ParallelPortDriver
{
public:
    bool load() override { return m_inner->load(); }
    bool readRegister(int lptNumber, int registerIndex, std::uint8_t& value) override
    {
        ReadGate& gate = readGate();
        std::unique_lock<std::mutex> lock(gate.mutex);
        if (gate.closed) {
            gate.holding = true;
            gate.changed.notify_all();
            gate.changed.wait(lock, [&gate] { return !gate.closed; });
            gate.holding = false;
        }
        lock.unlock();
        return m_inner->readRegister(lptNumber, registerIndex, value);
    }
    bool writeRegister(int lptNumber, int registerIndex, std::uint8_t value) override
    {
        return m_inner->writeRegister(lptNumber, registerIndex, value);
    }
    bool setByteMode(int lptNumber) override { return m_inner->setByteMode(lptNumber); }
    void closeAll() override { m_inner->closeAll(); }

private:
    std::unique_ptr<platform::ParallelPortDriver> m_inner = platform::makeSimulatedParallelDriver();
};

// The descriptors of this process open on a file.
int openDescriptorsOn(const QString& path)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == path)
            ++count;
    }
    return count;
}

QByteArray eventLogOf(const QVector<CaptureSample>& samples, uchar dataMask, uchar statusMask)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(ParallelPortLogDialog::writeEventLog(buffer, samples, dataMask, statusMask));
    return buffer.data();
}

TEST(ParallelEventLog, PulsesBecomeRowsOfOnsetOffsetAndDuration)
{
    const struct
    {
        const char* name;
        QVector<CaptureSample> samples;
        uchar dataMask;
        uchar statusMask;
        QByteArray expected;
    } cases[] = {
        {"one bit, a pulse and one still running",
         {{0.5, 0, 0}, {10.25, 1, 0}, {20.5, 0, 0}, {30, 1, 0}, {35.75, 1, 0}},
         0x01,
         0,
         "Event\td0 (p2) Onset\td0 (p2) Offset\td0 (p2) Duration\r\n1\t10.2500\t20.5000\t10.2500\r\n"
         "2\t30.0000\t\t\r\n"},
        {"no captured bit", {{1.0, 0, 0}, {2.0, 0, 0}}, 0, 0, "Event\r\n"},
        // Status columns follow the data columns; a bit with fewer pulses has empty fields.
        {"status after data, unequal counts",
         {{1, 0x02, 0x00}, {2, 0x00, 0x08}, {3, 0x02, 0x00}, {4, 0x00, 0x00}},
         0x02,
         0x08,
         "Event\td1 (p3) Onset\td1 (p3) Offset\td1 (p3) Duration\ts3 (p15) Onset\ts3 (p15) Offset\ts3 (p15) Duration"
         "\r\n1\t1.0000\t2.0000\t1.0000\t2.0000\t3.0000\t1.0000\r\n2\t3.0000\t4.0000\t1.0000\t\t\t\r\n"},
        // A bit that is 1 throughout starts at the first sample and has no offset; one that stays 0
        // has no event.
        {"steady bits", {{1.5, 0x01, 0}, {9, 0x01, 0}}, 0x03, 0,
         "Event\td0 (p2) Onset\td0 (p2) Offset\td0 (p2) Duration\td1 (p3) Onset\td1 (p3) Offset\td1 (p3) Duration\r\n"
         "1\t1.5000\t\t\t\t\t\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eventLogOf(c.samples, c.dataMask, c.statusMask), c.expected) << c.name;

    QBuffer closed;
    EXPECT_FALSE(ParallelPortLogDialog::writeEventLog(closed, {{1, 1, 0}}, 0x01, 0));
}

// A capture on the simulated LPT1 whose registers follow a timeline on the test clock: every read
// moves the clock on by 1 ms, so a pass (data, then status) takes 2 ms.
class ParallelCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeSettingsStore();
        platform::simulateParallelPorts({1});
        platform::resetSimulatedParallelPorts();
        ParallelPortLogDialog::setDateSource([] { return QDateTime(QDate(2026, 12, 14), QTime(10, 5, 30)); });
        platform::setLaunchRecorder([this](const platform::LaunchRequest& request) {
            launched << request.path;
            return true;
        });
        platform::setMessageBoxRecorder([this](const platform::MessageBoxRequest& request) {
            boxes << request.text;
            return answer;
        });
    }
    void TearDown() override
    {
        vortelan::ParallelPort::setDriverFactory(nullptr);
        ParallelPortLogDialog::setDateSource(nullptr);
        platform::setLaunchRecorder(nullptr);
        platform::setMessageBoxRecorder(nullptr);
        platform::resetSimulatedParallelPorts();
        platform::simulateParallelPorts({});
        removeSettingsStore();
    }

    std::unique_ptr<ParallelPortLogDialog> makeDialog(const QString& logFile)
    {
        auto dialog = std::make_unique<ParallelPortLogDialog>();
        dialog->setPort(port);
        dialog->setPortAddress(1, 0x378);
        dialog->updateLogFileName();
        if (!logFile.isEmpty())
            edit(*dialog)->setText(logFile);
        dialog->updateUI();
        return dialog;
    }
    static QLineEdit* edit(ParallelPortLogDialog& dialog)
    {
        return dialog.findChild<QLineEdit*>(QStringLiteral("logFileLineEdit"));
    }
    static QPushButton* button(ParallelPortLogDialog& dialog, const char* name)
    {
        return dialog.findChild<QPushButton*>(QLatin1String(name));
    }
    // Until the results show (the capture has been written), for a few seconds at most.
    static bool waitForResults(ParallelPortLogDialog& dialog)
    {
        auto* results = dialog.findChild<QGroupBox*>(QStringLiteral("resultsGroupBox"));
        QElapsedTimer timer;
        timer.start();
        while (!results->isVisibleTo(&dialog) && timer.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return results->isVisibleTo(&dialog);
    }
    static QVector<platform::SimulatedParallelChange> ms(std::initializer_list<std::tuple<int, int, int>> changes)
    {
        QVector<platform::SimulatedParallelChange> out;
        for (const auto& [millis, reg, value] : changes)
            out.append({std::int64_t(millis) * 10000, reg, std::uint8_t(value)});
        return out;
    }
    QStringList controlWrites() const
    {
        QStringList out;
        for (const QString& line : platform::simulatedParallelPort(1).log) {
            if (line.contains(QLatin1String("control")) || line.contains(QLatin1String("ecr")))
                out << line;
        }
        return out;
    }

    QTemporaryDir dir;
    QSharedPointer<vortelan::ParallelPort> port{new vortelan::ParallelPort};
    QStringList launched;
    QStringList boxes;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

TEST_F(ParallelCapture, TriggeredCaptureWritesRawAndEventLogsAndLinksThem)
{
    platform::TestClockScope clock(0);
    platform::setSimulatedParallelTimeline(1, ms({{0, 1, 0x78}, {9, 0, 0x08}, {15, 0, 0x0C}, {21, 0, 0x00}}), 10000);
    const QString raw = dir.filePath(QStringLiteral("a'<b>.c.vtdat"));
    auto dialog = makeDialog(raw);
    dialog->findChild<QSpinBox*>(QStringLiteral("timeoutSpinBox"))->setValue(25);
    dialog->findChild<QComboBox*>(QStringLiteral("triggerComboBox"))->setCurrentIndex(4); // d3 (p5)
    ASSERT_TRUE(button(*dialog, "recordPushButton")->isEnabled());

    testsupport::MessageRecorder recorder;
    button(*dialog, "recordPushButton")->click();
    ASSERT_TRUE(waitForResults(*dialog));

    // Nothing before bit 3 reads 1 (the pass ending at 10 ms); times count from the start.
    const QByteArray status = "\t1\t1\t1\t1\t0\r\n";
    EXPECT_EQ(testsupport::readFile(raw),
              "time\td0 (p2)\td1 (p3)\td2 (p4)\td3 (p5)\td4 (p6)\td5 (p7)\td6 (p8)\td7 (p9)"
              "\ts3 (p15)\ts4 (p13)\ts5 (p12)\ts6 (p10)\ts7 (~p11)\r\n"
              "10.0000\t0\t0\t0\t1\t0\t0\t0\t0" + status + "16.0000\t0\t0\t1\t1\t0\t0\t0\t0" + status
                  + "22.0000\t0\t0\t0\t0\t0\t0\t0\t0" + status + "26.0000\t0\t0\t0\t0\t0\t0\t0\t0" + status);
    const QString events = dir.filePath(QStringLiteral("a'<b>.c_events.vtdat"));
    const QByteArray none = "\t\t\t";
    const QByteArray running = "\t10.0000\t\t";
    EXPECT_EQ(testsupport::readFile(events).split('\n').value(1),
              "1" + none + none + "\t16.0000\t22.0000\t6.0000\t10.0000\t22.0000\t12.0000" + none + none + none + none
                  + running + running + running + running + none + "\r");

    // Messages travel as one line: the texts' final line feeds are blanks there.
    EXPECT_EQ(recorder.texts(), (QStringList{QStringLiteral("Capture completed successfully. Log file: %1 ").arg(raw),
                                             raw, QStringLiteral("Event log file: %1 ").arg(events), events}));
    EXPECT_EQ(recorder.messages().at(1).type(), vortelan::DiagnosticMessage::Data);
    // Control back to 0 while the port still knew its address, then nothing more.
    EXPECT_EQ(controlWrites(), (QStringList{QStringLiteral("write ecr 0x34"), QStringLiteral("write control 0xa0"),
                                            QStringLiteral("write control 0x00")}));
    EXPECT_TRUE(button(*dialog, "openLogPushButton")->isEnabled());

    // The link opens exactly the file, whatever its name holds.
    auto* label = dialog->findChild<DragUrlLabel*>(QStringLiteral("logFileLabel"));
    EXPECT_TRUE(label->text().contains(QStringLiteral("a&#39;&lt;b&gt;.c.vtdat")) || label->text().contains(QStringLiteral("a'&lt;b&gt;.c.vtdat")))
        << label->text().toStdString();
    emit label->linkActivated(QStringLiteral("file:///elsewhere"));
    EXPECT_EQ(launched, QStringList{raw});

    QDir().mkpath(testsupport::artifactsFolder());
    dialog->grab().save(testsupport::artifactsFolder() + QStringLiteral("/parallel-capture.png"));
}

TEST_F(ParallelCapture, DefaultNamesTakeTheMinuteAndASuffixWithinIt)
{
    platform::TestClockScope clock(0);
    platform::setSimulatedParallelTimeline(1, ms({{0, 1, 0x00}}), 10000);
    auto dialog = makeDialog(QString());
    const QString first = edit(*dialog)->text();
    EXPECT_TRUE(first.endsWith(QStringLiteral("/Parallel_1_20261214T1005.vtdat"))) << first.toStdString();
    edit(*dialog)->setText(dir.filePath(QFileInfo(first).fileName()));
    dialog->findChild<QSpinBox*>(QStringLiteral("timeoutSpinBox"))->setValue(10);

    button(*dialog, "recordPushButton")->click();
    ASSERT_TRUE(waitForResults(*dialog));
    EXPECT_EQ(edit(*dialog)->text(), dir.filePath(QStringLiteral("Parallel_1_20261214T1005_0.vtdat")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Parallel_1_20261214T1005_events.vtdat"))));
}

// A capture that waits for a trigger that never fires (the status lines read 1 all along). Escape or the
// window's frame cancel it: nothing of it is written, not even the files it had opened. Stop ends it
// in order, with nothing captured: the logs hold their headers alone.
TEST_F(ParallelCapture, DismissingTheDialogCancelsTheCaptureAndStopWritesOnlyWhatWasCaptured)
{
    platform::setSimulatedParallelTimeline(1, ms({{0, 0, 0x00}, {0, 1, 0x78}}), 0);
    enum Ending { EscapeKey, WindowFrame, StopButton };
    const struct
    {
        const char* name;
        Ending ending;
    } cases[] = {{"escaped", EscapeKey}, {"framed", WindowFrame}, {"stopped", StopButton}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString raw = dir.filePath(QLatin1String(c.name) + QStringLiteral(".vtdat"));
        const QString events = dir.filePath(QLatin1String(c.name) + QStringLiteral("_events.vtdat"));
        auto dialog = makeDialog(raw);
        dialog->findChild<QComboBox*>(QStringLiteral("triggerComboBox"))->setCurrentIndex(1);
        dialog->show();
        testsupport::MessageRecorder recorder;
        button(*dialog, "recordPushButton")->click();
        ASSERT_TRUE(button(*dialog, "stopPushButton")->isEnabled()) << recorder.texts().join('|').toStdString();

        switch (c.ending) {
        case EscapeKey: {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(dialog.get(), &escape);
            break;
        }
        case WindowFrame: {
            QCloseEvent close;
            QCoreApplication::sendEvent(dialog.get(), &close);
            break;
        }
        case StopButton:
            button(*dialog, "stopPushButton")->click();
            break;
        }
        EXPECT_FALSE(button(*dialog, "stopPushButton")->isEnabled());
        EXPECT_EQ(controlWrites().last(), QStringLiteral("write control 0x00"));
        if (c.ending == StopButton) {
            ASSERT_TRUE(waitForResults(*dialog));
            EXPECT_EQ(recorder.texts().value(0), QStringLiteral("Capture completed successfully. Log file: %1 ").arg(raw));
            EXPECT_TRUE(testsupport::readFile(raw).startsWith("time\t"));
            EXPECT_EQ(testsupport::readFile(raw).count("\r\n"), 1);
            EXPECT_TRUE(testsupport::readFile(events).startsWith("Event\t"));
            EXPECT_EQ(testsupport::readFile(events).count("\r\n"), 1);
            continue;
        }
        EXPECT_FALSE(dialog->isVisible());
        QCoreApplication::processEvents();
        EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join('|').toStdString();
        EXPECT_FALSE(QFileInfo::exists(raw));
        EXPECT_FALSE(QFileInfo::exists(events));
    }
}

TEST_F(ParallelCapture, FailedStartsLeaveFilesAloneAndClosed)
{
    platform::TestClockScope clock(0);
    platform::setSimulatedParallelTimeline(1, ms({{0, 1, 0x00}}), 10000);
    const QString raw = dir.filePath(QStringLiteral("kept.vtdat"));
    testsupport::writeFile(raw, "precious");
    auto dialog = makeDialog(raw);

    // A declined overwrite changes nothing.
    answer = QMessageBox::No;
    testsupport::MessageRecorder recorder;
    button(*dialog, "recordPushButton")->click();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Are you sure you wish to overwrite 'kept.vtdat'?")});
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("Failed to start recording from parallel port. Stopping!")});
    EXPECT_EQ(testsupport::readFile(raw), "precious");

    // The raw log opens, its event log cannot (a folder of that name): both are let go, so the
    // next Record, with the obstacle gone, captures.
    answer = QMessageBox::Yes;
    const QString events = dir.filePath(QStringLiteral("kept_events.vtdat"));
    ASSERT_TRUE(QDir().mkpath(events));
    button(*dialog, "recordPushButton")->click();
    EXPECT_TRUE(recorder.texts().contains(QStringLiteral("Failed to start recording from parallel port. Stopping!")));
    ASSERT_TRUE(QDir(events).removeRecursively());
    dialog->findChild<QSpinBox*>(QStringLiteral("timeoutSpinBox"))->setValue(10);
    button(*dialog, "recordPushButton")->click();
    ASSERT_TRUE(waitForResults(*dialog));
    EXPECT_TRUE(testsupport::readFile(raw).startsWith("time\t"));
    EXPECT_TRUE(testsupport::readFile(events).startsWith("Event\t"));

    // A file in a missing folder keeps Record disabled.
    edit(*dialog)->setText(dir.filePath(QStringLiteral("missing/x.vtdat")));
    EXPECT_FALSE(button(*dialog, "recordPushButton")->isEnabled());
}

TEST_F(ParallelCapture, AnEventLogThatCannotBeWrittenIsReportedAndLetGo)
{
    // A hundred pulses on every data line: an event log far larger than a file's write buffer, written
    // to a device that takes no byte.
    platform::TestClockScope clock(0);
    QVector<platform::SimulatedParallelChange> pulses = ms({{0, 1, 0x00}, {0, 0, 0x00}});
    for (int i = 0; i < 100; ++i)
        pulses += ms({{8 * i + 4, 0, 0xFF}, {8 * i + 8, 0, 0x00}});
    platform::setSimulatedParallelTimeline(1, pulses, 10000);
    const QString raw = dir.filePath(QStringLiteral("full.vtdat"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("full_events.vtdat"))));
    auto dialog = makeDialog(raw);
    dialog->findChild<QSpinBox*>(QStringLiteral("timeoutSpinBox"))->setValue(900);
    const int before = openDescriptorsOn(QStringLiteral("/dev/full"));

    testsupport::MessageRecorder recorder;
    button(*dialog, "recordPushButton")->click();
    ASSERT_TRUE(waitForResults(*dialog));

    // The raw log is whole and announced; the event log is reported, not announced, and let go.
    // The header, the first pass, 200 changes and the stop.
    EXPECT_EQ(testsupport::readFile(raw).count("\r\n"), 1 + 1 + 200 + 1);
    const QStringList warnings = recorder.textsOfType(vortelan::DiagnosticMessage::ScriptWarning);
    EXPECT_TRUE(warnings.contains(QStringLiteral("Failed to analyze and write event log!"))) << warnings.join('|').toStdString();
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Failed to write line to log. Error: "))) << warnings.join('|').toStdString();
    EXPECT_TRUE(recorder.texts().contains(QStringLiteral("Capture completed successfully. Log file: %1 ").arg(raw)));
    for (const QString& text : recorder.texts())
        EXPECT_FALSE(text.startsWith(QStringLiteral("Event log file:"))) << text.toStdString();
    EXPECT_FALSE(dialog->findChild<DragUrlLabel*>(QStringLiteral("eventLogFileLabel"))->isVisibleTo(dialog.get()));
    EXPECT_EQ(openDescriptorsOn(QStringLiteral("/dev/full")), before);
    EXPECT_EQ(controlWrites().last(), QStringLiteral("write control 0x00"));
}

TEST_F(ParallelCapture, ACaptureThreadThatWillNotEndIsReportedAfter15SecondsAndStillWaitedFor)
{
    using namespace std::chrono_literals;
    const std::int64_t ticksPerMs = platform::clockFrequency() / 1000;
    platform::TestClockScope clock(0);
    vortelan::ParallelPort::setDriverFactory(
        [] { return std::unique_ptr<platform::ParallelPortDriver>(new GatedParallelDriver); });
    const QString raw = dir.filePath(QStringLiteral("stuck.vtdat"));
    auto dialog = makeDialog(raw);
    dialog->findChild<QSpinBox*>(QStringLiteral("timeoutSpinBox"))->setValue(60000);
    testsupport::MessageRecorder recorder;
    const QString refused = QStringLiteral("Parallel capture thread refused to die.");
    const auto told = [&] { return recorder.texts().count(refused); };

    button(*dialog, "recordPushButton")->click();
    ReadGate& gate = readGate();
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.closed = true;
        ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [&gate] { return gate.holding; }));
    }

    // The dialog is dismissed on this thread, which then waits for the capture; another moves the test
    // clock and looks on.
    std::atomic<bool> dismissed{false};
    int toldAt14999 = -1;
    int toldAfter15000 = -1;
    int toldLater = -1;
    bool waitingLater = false;
    std::thread onlooker([&] {
        // Time for the dismissal to start waiting: it measures from the moment it does.
        std::this_thread::sleep_for(50ms);
        platform::advanceTestClock(14999 * ticksPerMs);
        std::this_thread::sleep_for(20ms);
        toldAt14999 = told();
        platform::advanceTestClock(1 * ticksPerMs);
        for (int i = 0; i < 100 && told() == 0; ++i) {
            std::this_thread::sleep_for(10ms);
            if (i % 10 == 9) // a dismissal that started late has its 15000 ms a little later
                platform::advanceTestClock(1000 * ticksPerMs);
        }
        toldAfter15000 = told();
        // Told once, and still waiting: the thread is neither let go nor killed.
        platform::advanceTestClock(60000 * ticksPerMs);
        std::this_thread::sleep_for(20ms);
        toldLater = told();
        waitingLater = !dismissed.load() && gate.holding;
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.closed = false;
        }
        gate.changed.notify_all();
    });
    dialog->reject();
    dismissed = true;
    onlooker.join();

    EXPECT_EQ(toldAt14999, 0);
    EXPECT_EQ(toldAfter15000, 1);
    EXPECT_EQ(toldLater, 1);
    EXPECT_TRUE(waitingLater);
    // Once the read returned, the capture ended as asked: dismissed, it was cancelled and nothing of it
    // was written.
    EXPECT_EQ(recorder.texts(), QStringList{refused});
    EXPECT_FALSE(QFileInfo::exists(raw));
    EXPECT_FALSE(button(*dialog, "stopPushButton")->isEnabled());
}

} // namespace
