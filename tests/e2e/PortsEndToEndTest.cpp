// Signals and responses through real ports, run by the real binary: a parallel-port stimulus on the
// simulated port, a serial-port stimulus on a pseudo-terminal pair, and response-box trials answered
// by the simulated box (or, in monkey mode, by the automatic responder through the box's port).
#include "support/ProgramProcess.h"
#include "support/SerialPeers.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <termios.h>

namespace {

class PortsEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        testsupport::clearSerialSettings();
        QDir().mkpath(dir.filePath(QStringLiteral("lpt")));
    }
    void TearDown() override { testsupport::clearSerialSettings(); }

    void write(const QString& name, const QByteArray& text)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    int run(const QStringList& arguments, QString& err)
    {
        testsupport::ProgramProcess process;
        if (!start(process, arguments))
            return -1000;
        return finish(process, err);
    }

    bool start(testsupport::ProgramProcess& process, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VORTELAN_NONINTERACTIVE"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VORTELAN_SIMULATED_PARALLEL_PORTS"),
                   QStringLiteral("1:") + dir.filePath(QStringLiteral("lpt")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY), arguments);
        return process.waitForStarted(10000);
    }

    // The exit code of a started run, its standard error in err; -1000 when it hangs or crashes.
    int finish(testsupport::ProgramProcess& process, QString& err, int timeoutMs = testsupport::kRunTimeoutMs)
    {
        const QString hang = process.waitOrDescribeHang(timeoutMs);
        if (!hang.isEmpty()) {
            err = hang;
            return -1000;
        }
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1000;
    }

    QStringList parallelLog(const QString& prefix) const
    {
        QFile file(dir.filePath(QStringLiteral("lpt/lpt1.log")));
        QStringList found;
        if (!file.open(QIODevice::ReadOnly))
            return found;
        for (const QString& line : QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }

    // Waits while the run goes on (taking its output as it comes) until ready() or the run has ended.
    template <typename Ready>
    bool waitDuringRun(testsupport::ProgramProcess& process, Ready ready)
    {
        for (int i = 0; i < 2400 && !ready(); ++i) {
            if (process.state() != QProcess::Running)
                return ready();
            process.waitForFinished(50);
        }
        return ready();
    }

    QTemporaryDir dir;
};

const QStringList portsSubjectAndGroup = {QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1")};

TEST_F(PortsEndToEnd, MonkeySignalsReachTheParallelAndSerialPortsAndTheBoxAnswers)
{
    testsupport::PtyPair box7(dir.path(), QStringLiteral("vtA"), QStringLiteral("vtB"));
    testsupport::PtyPair com8(dir.path(), QStringLiteral("vtC"), QStringLiteral("vtD"));
    ASSERT_TRUE(box7.isUp() && com8.isUp());
    testsupport::nameSerialPort(QStringLiteral("COM7"), box7.near);
    testsupport::nameSerialPort(QStringLiteral("COM8"), com8.near);
    testsupport::XidBox box(box7.far, dir.filePath(QStringLiteral("box.log")));
    ASSERT_TRUE(box.ready);
    testsupport::PtyPeer signals8(com8.far);

    write(QStringLiteral("sig.vtx"),
          "<port lptsig>\n/port = lpt1\n/items = (\"00000001\", \"10000000\")\n/select = sequence\n/erase = true(0)\n"
          "</port>\n\n"
          "<port comsig>\n/port = com8\n/items = (65, 66)\n/select = sequence\n</port>\n\n"
          "<trial t>\n/inputdevice = xid7\n/validresponse = (33, 65)\n/stimulusframes = [1 = lptsig, comsig]\n</trial>\n\n"
          "<trial d>\n/inputdevice = lptdata\n/validresponse = (4)\n</trial>\n\n"
          "<block b>\n/trials = [1-2 = t; 3 = d]\n</block>\n");
    QString err;
    const int exitCode = run(QStringList{QStringLiteral("sig.vtx")} + portsSubjectAndGroup
                                 + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")},
                             err);
    EXPECT_EQ(exitCode, 1) << err.toStdString();

    EXPECT_EQ(parallelLog(QStringLiteral("write data")),
              (QStringList{QStringLiteral("write data 0x01"), QStringLiteral("write data 0x00"),
                           QStringLiteral("write data 0x80"), QStringLiteral("write data 0x00")}));
    // Data input: byte mode, the lines turned into inputs, and back to outputs at the end.
    const QStringList control = parallelLog(QStringLiteral("write"));
    const int ecr = control.indexOf(QStringLiteral("write ecr 0x34"));
    ASSERT_GE(ecr, 0) << control.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(control.mid(ecr), (QStringList{QStringLiteral("write ecr 0x34"), QStringLiteral("write control 0xa0"),
                                             QStringLiteral("write control 0x00")}));

    // The peer takes the bytes as socat hands them on, which a busy machine can hold up for seconds.
    EXPECT_EQ(signals8.receive(20000, 2), QByteArrayLiteral("AB"));

    const QList<QHash<QString, QString>> rows = testsupport::readDataFile(dir.filePath(QStringLiteral("sig_raw.vtdat"))).records;
    ASSERT_EQ(rows.size(), 3) << err.toStdString();
    for (int i = 0; i < 2; ++i) {
        const QString response = rows.at(i).value(QStringLiteral("response"));
        EXPECT_TRUE(response == QLatin1String("33") || response == QLatin1String("65")) << response.toStdString();
    }
    EXPECT_EQ(rows.at(2).value(QStringLiteral("response")), QStringLiteral("4"));
}

// The responder's answer on a parallel port is one press: each trial waits for a draw of its own.
// Every draw (a second or more) is longer than the short trials, which so time out with no response;
// the byte left set by the first answer answered every later trial at once, the short ones too.
TEST_F(PortsEndToEnd, MonkeyAnswersOnAParallelPortAreDrawnForEveryTrial)
{
    const struct
    {
        const char* device;
        const char* valid;
        QStringList values;
    } rows[] = {{"lpt1", "(128, 64)", {"128", "64"}}, {"lptdata", "(4, 8)", {"4", "8"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.device);
        QByteArray text;
        for (const char* trial : {"long>\n/timeout = 5000", "short>\n/timeout = 500"})
            text += QByteArray("<trial ") + trial + "\n/inputdevice = " + row.device + "\n/validresponse = " + row.valid
                    + "\n</trial>\n\n";
        write(QStringLiteral("lptin.vtx"),
              text + "<block b>\n/trials = [1, 3, 5 = long; 2, 4, 6 = short]\n</block>\n\n"
                     "<monkey>\n/latencydistribution = uniform(1000, 1500)\n</monkey>\n\n"
                     "<data>\n/columns = (trialnum, trialcode, response)\n</data>\n");
        QFile::remove(dir.filePath(QStringLiteral("lptin_raw.vtdat")));
        QString err;
        const int exitCode = run(QStringList{QStringLiteral("lptin.vtx")} + portsSubjectAndGroup
                                     + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")},
                                 err);
        EXPECT_EQ(exitCode, 1) << err.toStdString();
        const QList<QHash<QString, QString>> records =
            testsupport::readDataFile(dir.filePath(QStringLiteral("lptin_raw.vtdat"))).records;
        ASSERT_EQ(records.size(), 6) << err.toStdString();
        for (const QHash<QString, QString>& record : records) {
            SCOPED_TRACE(record.value(QStringLiteral("trialnum")).toStdString());
            const QString response = record.value(QStringLiteral("response"));
            if (record.value(QStringLiteral("trialcode")) == QLatin1String("long"))
                EXPECT_TRUE(row.values.contains(response)) << response.toStdString();
            else
                EXPECT_EQ(response, QStringLiteral("0"));
        }
    }
}

// An answer planned after its trial's time-out answers no trial: the trial times out without it, and
// none of it reaches the next one. Handed to the port between the trials (here in a post-trial pause,
// as in any gap longer than the answer's lateness), the byte answered the next trial at once (1 ms),
// every second trial.
TEST_F(PortsEndToEnd, AnAnswerPlannedAfterTheTimeOutAnswersNoTrial)
{
    testsupport::PtyPair line(dir.path());
    ASSERT_TRUE(line.isUp());
    testsupport::nameSerialPort(QStringLiteral("COM7"), line.near);
    const struct
    {
        const char* device;
        const char* valid;
        const char* latency;
    } rows[] = {{"lpt1", "(128, 64)", "1010"}, {"lpt1", "(128, 64)", "1050"}, {"com7", "(1, 2)", "1010"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.device) + " " + row.latency);
        write(QStringLiteral("late.vtx"), QByteArray("<text a>\n/items = (\"a\")\n</text>\n\n<trial t>\n/stimulusframes = [1 = a]\n")
                                              + "/inputdevice = " + row.device + "\n/validresponse = " + row.valid
                                              + "\n/timeout = 1000\n/posttrialpause = 100\n</trial>\n\n<block b>\n/trials = [1-6 = t]\n</block>\n\n"
                                              + "<monkey>\n/latencydistribution = constant(" + row.latency + ")\n</monkey>\n\n"
                                              + "<data>\n/columns = (trialnum, response, latency)\n</data>\n");
        QFile::remove(dir.filePath(QStringLiteral("late_raw.vtdat")));
        QString err;
        const int exitCode = run(QStringList{QStringLiteral("late.vtx")} + portsSubjectAndGroup
                                     + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")},
                                 err);
        EXPECT_EQ(exitCode, 1) << err.toStdString();
        const QList<QHash<QString, QString>> records =
            testsupport::readDataFile(dir.filePath(QStringLiteral("late_raw.vtdat"))).records;
        ASSERT_EQ(records.size(), 6) << err.toStdString();
        for (const QHash<QString, QString>& record : records) {
            SCOPED_TRACE(record.value(QStringLiteral("trialnum")).toStdString());
            EXPECT_EQ(record.value(QStringLiteral("response")), QStringLiteral("0"));
            EXPECT_EQ(record.value(QStringLiteral("latency")), QStringLiteral("1000"));
        }
    }
}

// The responder's answer, due 260 ms into each trial, is recorded on every device, also 40 ms before a
// time-out: on a serial line and from the response box it ends the wait's sleep as a byte on the line
// does. How soon after its plan it is recorded is bench_waiting_run's figure.
TEST_F(PortsEndToEnd, TheRespondersAnswersAreRecordedWhenGivenOnEveryDevice)
{
    testsupport::PtyPair serial(dir.path(), QStringLiteral("vtA"), QStringLiteral("vtB"));
    testsupport::PtyPair boxLine(dir.path(), QStringLiteral("vtC"), QStringLiteral("vtD"));
    ASSERT_TRUE(serial.isUp() && boxLine.isUp());
    testsupport::nameSerialPort(QStringLiteral("COM7"), serial.near);
    testsupport::nameSerialPort(QStringLiteral("COM8"), boxLine.near);
    testsupport::XidBox box(boxLine.far, dir.filePath(QStringLiteral("box.log")));
    ASSERT_TRUE(box.ready);
    const struct
    {
        const char* device;
        const char* valid;
    } rows[] = {{"keyboard", "(\" \")"}, {"com7", "(1)"}, {"xid8", "(33)"}, {"lpt1", "(128)"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.device);
        QByteArray text = "<text a>\n/items = (\"a\")\n</text>\n\n";
        for (const char* trial : {"far>\n/timeout = 5000", "near>\n/timeout = 300"})
            text += QByteArray("<trial ") + trial + "\n/stimulusframes = [1 = a]\n/inputdevice = " + row.device
                    + "\n/validresponse = " + row.valid + "\n</trial>\n\n";
        write(QStringLiteral("planned.vtx"), text + "<block b>\n/trials = [1-3 = far; 4-6 = near]\n</block>\n\n"
                                                    "<monkey>\n/latencydistribution = constant(260)\n</monkey>\n\n"
                                                    "<data>\n/columns = (trialnum, response, latency)\n</data>\n");
        QFile::remove(dir.filePath(QStringLiteral("planned_raw.vtdat")));
        QString err;
        const int exitCode = run(QStringList{QStringLiteral("planned.vtx")} + portsSubjectAndGroup
                                     + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")},
                                 err);
        EXPECT_EQ(exitCode, 1) << err.toStdString();
        const QList<QHash<QString, QString>> records =
            testsupport::readDataFile(dir.filePath(QStringLiteral("planned_raw.vtdat"))).records;
        ASSERT_EQ(records.size(), 6) << err.toStdString();
        for (const QHash<QString, QString>& record : records) {
            SCOPED_TRACE(record.value(QStringLiteral("trialnum")).toStdString());
            EXPECT_NE(record.value(QStringLiteral("response")), QStringLiteral("0"));
        }
    }
}

// The responder's answer on a parallel port is recorded at its plan, counted from the response's
// start, on every layout: from the first frame with a second frame still to come, and from the last
// frame. An answer that ended the wait's sleep waited for the next sleep to end before the lines were
// read (up to 50 ms past the plan, and past the time-out), and each answer after the last frame came
// a read later than its plan.
TEST_F(PortsEndToEnd, TheRespondersParallelPortAnswersAreRecordedAtTheirPlan)
{
    const struct
    {
        const char* layout;
        const char* timeout;
        int plan;
    } rows[] = {
        {"/stimulustimes = [0 = a; 300 = b]\n/beginresponsetime = 0", "1000", 980},
        {"/stimulustimes = [0 = a; 300 = b]\n/beginresponsetime = 0", "3000", 100},
        {"/stimulustimes = [0 = a; 300 = b]\n/beginresponsetime = 0", "3000", 250},
        {"/stimulustimes = [0 = a; 300 = b]\n/beginresponsetime = 0", "3000", 400},
        {"/stimulustimes = [0 = a; 300 = b]\n/beginresponsetime = 0", "3000", 600},
        {"/stimulustimes = [0 = a; 300 = b]\n/beginresponsetime = 0", "3000", 1000},
        {"/stimulustimes = [0 = a; 300 = b]\n/beginresponsetime = 100", "3000", 250},
        {"/stimulustimes = [0 = a]", "3000", 250},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.layout) + " /timeout = " + row.timeout + ", planned " + std::to_string(row.plan));
        write(QStringLiteral("lptplan.vtx"),
              QByteArray("<text a>\n/items = (\"a\")\n</text>\n<text b>\n/items = (\"b\")\n</text>\n\n<trial t>\n")
                  + row.layout + "\n/inputdevice = lpt1\n/validresponse = (128, 64)\n/timeout = " + row.timeout
                  + "\n</trial>\n\n<block b>\n/trials = [1-3 = t]\n</block>\n\n<monkey>\n/latencydistribution = constant("
                  + QByteArray::number(row.plan) + ")\n</monkey>\n\n"
                  + "<data>\n/columns = (trialnum, response, latency)\n</data>\n");
        QFile::remove(dir.filePath(QStringLiteral("lptplan_raw.vtdat")));
        QString err;
        const int exitCode = run(QStringList{QStringLiteral("lptplan.vtx")} + portsSubjectAndGroup
                                     + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")},
                                 err);
        EXPECT_EQ(exitCode, 1) << err.toStdString();
        const QList<QHash<QString, QString>> records =
            testsupport::readDataFile(dir.filePath(QStringLiteral("lptplan_raw.vtdat"))).records;
        ASSERT_EQ(records.size(), 3) << err.toStdString();
        for (const QHash<QString, QString>& record : records) {
            SCOPED_TRACE(record.value(QStringLiteral("trialnum")).toStdString());
            // An answer due 20 ms before the time-out may be given after it where a busy machine holds
            // the responder's thread: then the trial times out, at its time-out and not a moment later.
            if (row.plan + 20 >= QByteArray(row.timeout).toInt() && record.value(QStringLiteral("response")) == QStringLiteral("0")) {
                EXPECT_EQ(record.value(QStringLiteral("latency")), QString::fromLatin1(row.timeout));
                continue;
            }
            EXPECT_NE(record.value(QStringLiteral("response")), QStringLiteral("0"));
            EXPECT_EQ(record.value(QStringLiteral("latency")), QString::number(row.plan));
        }
    }
}

// The line of the response device goes while the second trial waits on it (a serial port, a response
// box; with and without a time-out): the run ends there, failed, the trial records the loss and no
// later trial runs. The run waited for a signal, or recorded the trial as a miss at its time-out and
// went on to trials that failed.
TEST_F(PortsEndToEnd, AResponseDeviceLostDuringATrialEndsTheRunThere)
{
    const struct
    {
        const char* device;
        const char* valid;
        const char* timeout;
    } rows[] = {{"com8", "(1)", ""},
                {"com8", "(1)", "/timeout = 30000\n"},
                {"xid8", "(33)", ""},
                {"xid8", "(33)", "/timeout = 30000\n"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.device) + " " + row.timeout);
        testsupport::PtyPair line(dir.path());
        ASSERT_TRUE(line.isUp());
        testsupport::nameSerialPort(QStringLiteral("COM8"), line.near);
        std::unique_ptr<testsupport::XidBox> box;
        if (QByteArray(row.device).startsWith("xid")) {
            box = std::make_unique<testsupport::XidBox>(line.far, dir.filePath(QStringLiteral("box.log")));
            ASSERT_TRUE(box->ready);
        }
        const QByteArray trial = QByteArray("/inputdevice = ") + row.device + "\n/validresponse = " + row.valid
            + "\n/correctresponse = " + row.valid + "\n";
        write(QStringLiteral("loss.vtx"), "<trial first>\n" + trial + "/timeout = 200\n</trial>\n\n<trial waiting>\n" + trial
                                              + row.timeout + "</trial>\n\n<block b>\n/trials = [1 = first; 2-3 = waiting]\n</block>\n\n"
                                              + "<data>\n/columns = (trialnum, trialcode, response, correct, latency)\n</data>\n");
        const QString data = dir.filePath(QStringLiteral("loss_raw.vtdat"));
        QFile::remove(data);
        testsupport::ProgramProcess process;
        ASSERT_TRUE(start(process, QStringList{QStringLiteral("loss.vtx")} + portsSubjectAndGroup
                                       + QStringList{QStringLiteral("-m"), QStringLiteral("human")}));
        ASSERT_TRUE(waitDuringRun(process, [&] { return testsupport::readFile(data).count('\n') >= 2; }));
        line.stop();
        QString err;
        EXPECT_EQ(finish(process, err, 120000), 0) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Error reading from"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Vortelan can not access port COM8."))) << err.toStdString();
        const QList<QHash<QString, QString>> records = testsupport::readDataFile(data).records;
        ASSERT_EQ(records.size(), 2) << err.toStdString();
        EXPECT_EQ(records.at(0).value(QStringLiteral("response")), QStringLiteral("0"));
        EXPECT_EQ(records.at(1).value(QStringLiteral("trialcode")), QStringLiteral("waiting"));
        EXPECT_EQ(records.at(1).value(QStringLiteral("response")), QStringLiteral("devicelost"));
        // Never answered, so never correct: the trial counted as right in every accuracy.
        EXPECT_EQ(records.at(1).value(QStringLiteral("correct")), QStringLiteral("0"));
        // The loss in the program's words, without a place in its source.
        EXPECT_FALSE(err.contains(QRegularExpression(QStringLiteral("Line \\d+, File")))) << err.toStdString();
    }
}

// The line closes while the second trial waits for its trigger, before its frames or after its end:
// the run ends there, failed, and that trial records the loss (it was written with an empty response
// and latency 0 as if it had run, or, waiting after its end, as the time-out it had before the loss).
TEST_F(PortsEndToEnd, ALineLostWhileATrialWaitsForItsTriggerRecordsTheLoss)
{
    const struct
    {
        const char* signal;
        const char* timeout;
        const char* lostLatency;
    } rows[] = {{"pretrialsignal", "200", "0"}, {"posttrialsignal", "20", nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.signal);
        testsupport::PtyPair line(dir.path());
        ASSERT_TRUE(line.isUp());
        testsupport::nameSerialPort(QStringLiteral("COM8"), line.near);
        testsupport::PtyPeer trigger(line.far);
        write(QStringLiteral("trigger.vtx"),
              QByteArray("<text t1>\n/items = (\"+\")\n</text>\n\n<trial triggered>\n/") + row.signal
                  + " = (com8, 1)\n/stimulustimes = [0 = t1]\n/validresponse = (noresponse)\n/timeout = " + row.timeout
                  + "\n</trial>\n\n<block b>\n/trials = [1-3 = triggered]\n</block>\n\n"
                    "<data>\n/columns = (trialnum, response, latency)\n</data>\n");
        const QString data = dir.filePath(QStringLiteral("trigger_raw.vtdat"));
        QFile::remove(data);
        testsupport::ProgramProcess process;
        ASSERT_TRUE(start(process, QStringList{QStringLiteral("trigger.vtx")} + portsSubjectAndGroup
                                       + QStringList{QStringLiteral("-m"), QStringLiteral("human")}));
        // The code 1 is the byte whose complement's low six bits are 1. A trigger that comes before the
        // wait for it is dropped with what waited on it: it goes again until the first trial's record is
        // written (after its wait, for a trigger after the trial).
        ASSERT_TRUE(waitDuringRun(process, [&] {
            if (testsupport::readFile(data).count('\n') >= 2)
                return true;
            trigger.send(QByteArray(1, '\x3e'));
            return false;
        }));
        line.stop();
        QString err;
        EXPECT_EQ(finish(process, err), 0) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Vortelan can not access port COM8."))) << err.toStdString();
        // A second trigger sent while the first trial ran may have let the second trial through too:
        // the trial that waited when the line closed is the last, and is written once.
        const QList<QHash<QString, QString>> records = testsupport::readDataFile(data).records;
        ASSERT_GE(records.size(), 2) << err.toStdString();
        ASSERT_LE(records.size(), 3) << err.toStdString();
        for (int i = 0; i + 1 < records.size(); ++i) {
            EXPECT_EQ(records.at(i).value(QStringLiteral("response")), QStringLiteral("0")) << i;
            EXPECT_EQ(records.at(i).value(QStringLiteral("latency")), QString::fromLatin1(row.timeout)) << i;
        }
        EXPECT_EQ(records.last().value(QStringLiteral("trialnum")), QString::number(records.size()));
        EXPECT_EQ(records.last().value(QStringLiteral("response")), QStringLiteral("devicelost"));
        // After its end the trial had run its frames: its latency is its own (cut before its time-out
        // where the line went before the wait).
        if (row.lostLatency)
            EXPECT_EQ(records.last().value(QStringLiteral("latency")), QString::fromLatin1(row.lostLatency));
        else
            EXPECT_LE(records.last().value(QStringLiteral("latency")).toInt(), QByteArray(row.timeout).toInt());
    }
}

// A line set to 19200 baud without CLOCAL before the run keeps its settings while the run uses it,
// unless the script sets a rate (a rate of 0 sets none); after the run it is as it was. The run set
// 9600 and CLOCAL and IGNPAR on every line it opened.
TEST_F(PortsEndToEnd, ALineKeepsTheSettingsTheScriptLeavesAlone)
{
    const struct {
        const char* defaults;
        speed_t during;
    } rows[] = {{"", B19200}, {"<defaults>\n/combaudrates = (com8 = 0)\n</defaults>\n\n", B19200},
                {"<defaults>\n/combaudrates = (com8 = 38400)\n</defaults>\n\n", B38400}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.defaults);
        testsupport::PtyPair line(dir.path());
        ASSERT_TRUE(line.isUp());
        testsupport::nameSerialPort(QStringLiteral("COM8"), line.near);
        const int near = ::open(QFile::encodeName(line.near).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(near, 0);
        termios set{};
        ASSERT_EQ(::tcgetattr(near, &set), 0);
        cfsetispeed(&set, B19200);
        cfsetospeed(&set, B19200);
        set.c_cflag &= ~tcflag_t(CLOCAL);
        set.c_iflag &= ~tcflag_t(IGNPAR);
        ASSERT_EQ(::tcsetattr(near, TCSANOW, &set), 0);
        testsupport::PtyPeer peer(line.far);
        write(QStringLiteral("speed.vtx"),
              QByteArray(row.defaults)
                  + "<port mk>\n/port = com8\n/items = (7)\n</port>\n\n<trial marked>\n/stimulustimes = [0 = mk]\n"
                    "/validresponse = (noresponse)\n/timeout = 100\n</trial>\n\n<trial waiting>\n/inputdevice = com8\n"
                    "/validresponse = (1)\n</trial>\n\n<block b>\n/trials = [1 = marked; 2 = waiting]\n</block>\n");
        testsupport::ProgramProcess process;
        ASSERT_TRUE(start(process, QStringList{QStringLiteral("speed.vtx")} + portsSubjectAndGroup
                                       + QStringList{QStringLiteral("-m"), QStringLiteral("human")}));
        QByteArray marker;
        ASSERT_TRUE(waitDuringRun(process, [&] {
            marker += peer.receive(20, 1);
            return !marker.isEmpty();
        }));
        termios during{};
        ASSERT_EQ(::tcgetattr(near, &during), 0);
        EXPECT_EQ(cfgetospeed(&during), row.during);
        EXPECT_EQ(cfgetispeed(&during), row.during);
        EXPECT_EQ(during.c_cflag & CLOCAL, 0u);
        EXPECT_EQ(during.c_iflag & IGNPAR, 0u);
        // The next trial drops what arrived before it: the answer is sent again until the run ends.
        waitDuringRun(process, [&] {
            peer.send(QByteArray(1, '\x3e'));
            return false;
        });
        QString err;
        EXPECT_EQ(finish(process, err), 1) << err.toStdString();
        termios after{};
        ASSERT_EQ(::tcgetattr(near, &after), 0);
        EXPECT_EQ(cfgetospeed(&after), speed_t(B19200));
        EXPECT_EQ(after.c_cflag & CLOCAL, 0u);
        ::close(near);
    }
}

// The line of a port stimulus goes after its third marker: the run ends at the next marker, failed, that
// trial recorded as lost, the port named. Where the line goes once every marked trial has ended whole
// (while a last trial waits on another line), the run stays completed.
TEST_F(PortsEndToEnd, AnOutputPortLostDuringTheRunEndsItAtTheNextSignal)
{
    for (const bool afterTheMarkedTrials : {false, true}) {
        SCOPED_TRACE(afterTheMarkedTrials ? "after the marked trials" : "during them");
        testsupport::PtyPair com8(dir.path());
        testsupport::PtyPair com9(dir.path(), QStringLiteral("vtC"), QStringLiteral("vtD"));
        ASSERT_TRUE(com8.isUp());
        ASSERT_TRUE(com9.isUp());
        testsupport::nameSerialPort(QStringLiteral("COM8"), com8.near);
        testsupport::nameSerialPort(QStringLiteral("COM9"), com9.near);
        testsupport::PtyPeer markers(com8.far);
        testsupport::PtyPeer answers(com9.far);
        write(QStringLiteral("marked.vtx"),
              QByteArray("<text t1>\n/items = (\"+\")\n</text>\n\n<port mk>\n/port = com8\n/items = (7)\n</port>\n\n"
                         "<trial marked>\n/stimulustimes = [0 = t1; 100 = mk]\n/validresponse = (noresponse)\n/timeout = 400\n"
                         "</trial>\n\n<trial waiting>\n/inputdevice = com9\n/validresponse = (1)\n</trial>\n\n<block b>\n")
                  + (afterTheMarkedTrials ? "/trials = [1-3 = marked; 4 = waiting]\n" : "/trials = [1-10 = marked]\n")
                  + "</block>\n\n<data>\n/columns = (trialnum, trialcode, response)\n</data>\n");
        const QString data = dir.filePath(QStringLiteral("marked_raw.vtdat"));
        QFile::remove(data);
        testsupport::ProgramProcess process;
        ASSERT_TRUE(start(process, QStringList{QStringLiteral("marked.vtx")} + portsSubjectAndGroup
                                       + QStringList{QStringLiteral("-m"), QStringLiteral("human")}));
        QByteArray received;
        ASSERT_TRUE(waitDuringRun(process, [&] {
            received += markers.receive(20, 3 - received.size());
            return received.size() >= 3;
        }));
        EXPECT_EQ(received, QByteArray(3, '\x07'));
        if (afterTheMarkedTrials) {
            ASSERT_TRUE(waitDuringRun(process, [&] { return testsupport::readFile(data).count('\n') >= 4; }));
        }
        com8.stop();
        if (afterTheMarkedTrials) {
            ASSERT_TRUE(answers.send(QByteArray(1, '\x3e')));
        }
        QString err;
        const int exitCode = finish(process, err);
        const QList<QHash<QString, QString>> records = testsupport::readDataFile(data).records;
        if (afterTheMarkedTrials) {
            EXPECT_EQ(exitCode, 1) << err.toStdString();
            ASSERT_EQ(records.size(), 4) << err.toStdString();
            EXPECT_EQ(testsupport::columnOf(records, QStringLiteral("response")),
                      (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")}));
            continue;
        }
        EXPECT_EQ(exitCode, 0) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Vortelan can not access port COM8."))) << err.toStdString();
        // The test closes the line soon after the third marker; on a busy machine the fourth may still
        // have gone out before it closed.
        ASSERT_GE(records.size(), 4) << err.toStdString();
        ASSERT_LT(records.size(), 10) << err.toStdString();
        for (int i = 0; i + 1 < records.size(); ++i)
            EXPECT_EQ(records.at(i).value(QStringLiteral("response")), QStringLiteral("0")) << i;
        EXPECT_EQ(records.last().value(QStringLiteral("response")), QStringLiteral("devicelost"));
    }
}

// Timed by the box: the records' latencies are its own times. A suite of its own, run alone.
// A port item its port could never send is refused at load, with the element and the value: the
// run began and failed at the first trial that showed it. A marker to the eye tracker takes any value.
TEST_F(PortsEndToEnd, APortItemPastAByteIsRefusedAtLoad)
{
    testsupport::PtyPair line(dir.path());
    ASSERT_TRUE(line.isUp());
    testsupport::nameSerialPort(QStringLiteral("COM8"), line.near);
    const struct
    {
        const char* port;
        const char* items;
        const char* refusal;
    } rows[] = {{"lpt1", "(1, 256)", "'256' is not a valid setting. The values of port 'sig' are from 0 to 255."},
                {"com8", "(7, 255, 1000)", "'1000' is not a valid setting. The values of port 'sig' are from 0 to 255."}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.port) + " " + row.items);
        write(QStringLiteral("items.vtx"),
              QByteArray("<port sig>\n/port = ") + row.port + "\n/items = " + row.items
                  + "\n/select = sequence\n</port>\n\n<trial t>\n/stimulustimes = [0 = sig]\n"
                    "/validresponse = (noresponse)\n/timeout = 50\n</trial>\n\n<block b>\n/trials = [1-3 = t]\n</block>\n");
        QFile::remove(dir.filePath(QStringLiteral("items_raw.vtdat")));
        QString err;
        run(QStringList{QStringLiteral("items.vtx")} + portsSubjectAndGroup + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")},
            err);
        EXPECT_EQ(err.count(QLatin1String(row.refusal)), 1) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("items_raw.vtdat")))) << err.toStdString();
    }
}

// A COM name that leads to a file or a pipe is said to be no serial line, in one line (it was the
// system's "Invalid argument"); the run does not start.
TEST_F(PortsEndToEnd, AComNameLeadingToAFileOrAPipeIsNoSerialLine)
{
    const QString file = dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& path : {file, pipe}) {
        SCOPED_TRACE(path.toStdString());
        testsupport::nameSerialPort(QStringLiteral("COM8"), path);
        write(QStringLiteral("notaline.vtx"), "<port mk>\n/port = com8\n/items = (7)\n</port>\n\n<trial t>\n"
                                              "/stimulustimes = [0 = mk]\n/validresponse = (noresponse)\n/timeout = 50\n"
                                              "</trial>\n\n<block b>\n/trials = [1 = t]\n</block>\n");
        QString err;
        EXPECT_EQ(run(QStringList{QStringLiteral("notaline.vtx")} + portsSubjectAndGroup
                          + QStringList{QStringLiteral("-m"), QStringLiteral("human")},
                      err),
                  0)
            << err.toStdString();
        EXPECT_EQ(err.count(QStringLiteral("Error opening %1: Not a serial line.\n").arg(path)), 1) << err.toStdString();
        EXPECT_FALSE(err.contains(QLatin1String("System error"))) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("notaline_raw.vtdat"))));
    }
}

class BoxTimedRunSerial : public PortsEndToEnd
{
protected:
    // The script run in human mode against the simulated box on COM7, started with the options: its
    // records and the times the box logged for the events it sent, trials of each.
    void runWithBox(const QStringList& options, const QString& script, const QByteArray& text, int trials)
    {
        testsupport::PtyPair pair(dir.path());
        ASSERT_TRUE(pair.isUp());
        testsupport::nameSerialPort(QStringLiteral("COM7"), pair.near);
        testsupport::XidBox box(pair.far, dir.filePath(QStringLiteral("box.log")), options);
        ASSERT_TRUE(box.ready);
        write(script, text);
        const int exitCode = run(QStringList{script} + portsSubjectAndGroup
                                     + QStringList{QStringLiteral("-m"), QStringLiteral("human")},
                                 err);
        EXPECT_EQ(exitCode, 1) << err.toStdString();
        for (const QString& line : box.log()) {
            if (line.startsWith(QLatin1String("event ")))
                boxTimes << line.section(QLatin1Char(' '), 2);
        }
        rows = testsupport::readDataFile(dir.filePath(QFileInfo(script).completeBaseName() + QStringLiteral("_raw.vtdat"))).records;
        ASSERT_EQ(rows.size(), trials) << err.toStdString();
        ASSERT_EQ(boxTimes.size(), trials);
    }

    QList<QHash<QString, QString>> rows;
    QStringList boxTimes;
    QString err;
};

// The box answers 300 ms after each reaction-timer reset.
TEST_F(BoxTimedRunSerial, RecordedLatenciesAreTheBoxTimes)
{
    ASSERT_NO_FATAL_FAILURE(runWithBox({QStringLiteral("--key-after-e5"), QStringLiteral("300:21"), QStringLiteral("--skip-e5"),
                                        QStringLiteral("1")},
                                       QStringLiteral("rt.vtx"),
                                       "<trial t>\n/inputdevice = xid7\n/validresponse = (33)\n</trial>\n\n"
                                       "<block b>\n/trials = [1-20 = t]\n</block>\n",
                                       20));
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i).value(QStringLiteral("latency")), boxTimes.at(i)) << i;
        EXPECT_EQ(rows.at(i).value(QStringLiteral("response")), QStringLiteral("33")) << i;
    }
}

// Box times that cannot be, the box answering 300 ms after each reset: 0xFFFFFFFF, 50,000 ms in a
// trial that waited far less, and 0 for a response the line brought some 300 ms in, are replaced by
// the computer's own times (the log says so once); a plausible box time, given after them, is
// recorded as the box gave it.
TEST_F(BoxTimedRunSerial, BoxTimesThatCannotBeAreReplacedByTheComputersOwn)
{
    const QString logPath = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Vortelan/Logs/Vortelan.log");
    const QString said = QStringLiteral("this run records the computer's time for every box time that cannot be, and keeps "
                                        "the box's plausible times.");
    const int saidBefore = QString::fromUtf8(testsupport::readFile(logPath)).count(said);
    ASSERT_NO_FATAL_FAILURE(runWithBox({QStringLiteral("--key-after-e5"), QStringLiteral("300:21"), QStringLiteral("--skip-e5"),
                                        QStringLiteral("1"), QStringLiteral("--times"), QStringLiteral("4294967295,50000,0,345,60000")},
                                       QStringLiteral("odd.vtx"),
                                       "<trial t>\n/inputdevice = xid7\n/validresponse = (33)\n/timeout = 3000\n</trial>\n\n"
                                       "<block b>\n/trials = [1-5 = t]\n</block>\n",
                                       5));
    for (int i : {0, 1, 2, 4}) {
        const qint64 latency = rows.at(i).value(QStringLiteral("latency")).toLongLong();
        EXPECT_GE(latency, 250) << i;
        EXPECT_LT(latency, 3000) << i;
    }
    EXPECT_EQ(rows.at(3).value(QStringLiteral("latency")), QStringLiteral("345"));
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(logPath)).count(said) - saidBefore, 1);
}

// A box that sends an event packet's first two bytes 20 ms into each trial and its other four 1.5 s
// later: the frame due at 100 ms is shown while the packet is incomplete, and the packet, kept, is
// taken whole once its rest arrives. Waited for, the rest held the frame back by a second and the
// packet counted as lost.
TEST_F(BoxTimedRunSerial, APacketArrivingInPartsHoldsNoFrameAndIsTakenWhole)
{
    ASSERT_NO_FATAL_FAILURE(runWithBox({QStringLiteral("--key-after-e5"), QStringLiteral("20:21"), QStringLiteral("--skip-e5"),
                                        QStringLiteral("1"), QStringLiteral("--split"), QStringLiteral("1500")},
                                       QStringLiteral("split.vtx"),
                                       "<text a>\n/items = (\"A\")\n</text>\n<text b>\n/items = (\"B\")\n</text>\n"
                                       "<trial t>\n/stimulustimes = [0 = a; 100 = b]\n/beginresponsetime = 0\n"
                                       "/inputdevice = xid7\n/validresponse = (33)\n/timeout = 5000\n</trial>\n\n"
                                       "<block b>\n/trials = [1-3 = t]\n</block>\n",
                                       3));
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows.at(i).value(QStringLiteral("response")), QStringLiteral("33"));
        EXPECT_EQ(rows.at(i).value(QStringLiteral("latency")), boxTimes.at(i));
    }
}

// A box that sends 500 bytes of noise before each event: its records are right, and standard error
// says so once a trial, with the count, where it had a line for every byte.
TEST_F(BoxTimedRunSerial, NoiseFromTheBoxIsReportedOnceATrial)
{
    ASSERT_NO_FATAL_FAILURE(runWithBox({QStringLiteral("--key-after-e5"), QStringLiteral("300:21"), QStringLiteral("--skip-e5"),
                                        QStringLiteral("1"), QStringLiteral("--noise"), QStringLiteral("500")},
                                       QStringLiteral("noise.vtx"),
                                       "<trial t>\n/inputdevice = xid7\n/validresponse = (33)\n</trial>\n\n"
                                       "<block b>\n/trials = [1-2 = t]\n</block>\n",
                                       2));
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i).value(QStringLiteral("response")), QStringLiteral("33")) << i;
        EXPECT_EQ(rows.at(i).value(QStringLiteral("latency")), boxTimes.at(i)) << i;
    }
    EXPECT_EQ(err.count(QStringLiteral("Received 500 unexpected characters from XID device while looking for events, the "
                                       "first 0x55 'U'!")),
              2)
        << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("Received unexpected character")), 0) << err.left(2000).toStdString();
}

// The box answers the first trial at its time 200; the second waits, with no time-out, until a stop
// signal ends the run as Ctrl+Q does (1.5 s after the box heard the trial arm): that trial's latency
// is the time it waited, not the box time of the first trial's event.
TEST_F(BoxTimedRunSerial, AQuitAfterAnEarlierEventRecordsTheTimeWaited)
{
    testsupport::PtyPair pair(dir.path());
    ASSERT_TRUE(pair.isUp());
    testsupport::nameSerialPort(QStringLiteral("COM7"), pair.near);
    testsupport::XidBox box(pair.far, dir.filePath(QStringLiteral("box.log")),
                            {QStringLiteral("--key-after-e5"), QStringLiteral("200:21"), QStringLiteral("--skip-e5"),
                             QStringLiteral("1"), QStringLiteral("--events"), QStringLiteral("1")});
    ASSERT_TRUE(box.ready);
    write(QStringLiteral("quit.vtx"), "<trial t>\n/inputdevice = xid7\n/validresponse = (33)\n</trial>\n\n"
                                      "<block b>\n/trials = [1-2 = t]\n</block>\n");
    testsupport::ProgramProcess process;
    ASSERT_TRUE(start(process, QStringList{QStringLiteral("quit.vtx")} + portsSubjectAndGroup
                                   + QStringList{QStringLiteral("-m"), QStringLiteral("human")}));
    // The opening's reaction-timer reset, then one for each trial as it arms.
    ASSERT_TRUE(waitDuringRun(process, [&] { return box.log().filter(QRegularExpression(QStringLiteral("^e5 "))).size() >= 3; }));
    process.waitForFinished(1500);
    ASSERT_EQ(process.state(), QProcess::Running);
    process.terminate();
    EXPECT_EQ(finish(process, err), 1) << err.toStdString();
    rows = testsupport::readDataFile(dir.filePath(QStringLiteral("quit_raw.vtdat"))).records;
    ASSERT_EQ(rows.size(), 2) << err.toStdString();
    const QStringList events = box.log().filter(QRegularExpression(QStringLiteral("^event ")));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(rows.at(0).value(QStringLiteral("response")), QStringLiteral("33"));
    EXPECT_EQ(rows.at(0).value(QStringLiteral("latency")), events.at(0).section(QLatin1Char(' '), 2));
    EXPECT_EQ(rows.at(1).value(QStringLiteral("response")), QStringLiteral("Ctrl+'Q'"));
    EXPECT_GE(rows.at(1).value(QStringLiteral("latency")).toInt(), 1000);
}

} // namespace
