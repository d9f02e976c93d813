// How a demo run under run.sh's own virtual display ends when it is stopped from the terminal
// (Ctrl+C signals the terminal's whole process group) or loses its display: the run ends in order
// or as an abort, the log says which, the data file holds whole records, and the exit code tells a
// completed run (1) from one that did not complete.
#include "support/GroupProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace {

// The Xvfb server a process started (run.sh's shell after its exec), found by its parent; 0 while none.
pid_t xvfbChildOf(pid_t parent)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        // "pid (comm) state ppid ...": the name may hold blanks, so the fields count from its ")".
        const int close = stat.lastIndexOf(')');
        if (close < 0 || !stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1).startsWith("Xvfb"))
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && pid_t(fields[1].toInt()) == parent)
            return pid;
    }
    return 0;
}

// Whether the process has ended (gone, or a zombie its new parent has not reaped yet), waiting up to
// 20 s for it: a server asked to end takes a moment.
bool endsSoon(pid_t pid)
{
    for (int i = 0; i < 400; ++i) {
        const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const int close = stat.lastIndexOf(')');
        if (stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

int recordCount(const QString& path)
{
    // The header and a line per record, each ended by CR LF.
    const QByteArray bytes = testsupport::readFile(path);
    return bytes.isEmpty() ? 0 : int(bytes.count("\r\n")) - 1;
}

class RunShEndingsRunSerial : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(xdg.isValid());
        ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/stroop.vtx"), dir.filePath(QStringLiteral("stroop.vtx"))));
    }

    // Starts run.sh on the demo without a display of the caller's (run.sh starts its own), and waits
    // until the run has written two records and its Xvfb is known.
    void startDemo()
    {
        const QString source = QStringLiteral(VORTELAN_SOURCE_DIR);
        QProcessEnvironment environment = testsupport::runEnvironment(
            xdg.path(),
            {QStringLiteral("VORTELAN_BUILD_DIR=") + QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath()},
            {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM"),
             QStringLiteral("VORTELAN_NONINTERACTIVE"), QStringLiteral("VORTELAN_SCRIPT_PASSWORD")});
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir.path());
        process.start(source + QStringLiteral("/run.sh"),
                      {QStringLiteral("stroop.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                       QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")});
        ASSERT_TRUE(process.waitForStarted(10000));
        // Generous: run.sh checks the packages and the build before the run, on a busy machine.
        for (int i = 0; i < 6000 && process.state() == QProcess::Running && recordCount(data()) < 2; ++i)
            QThread::msleep(50);
        ASSERT_GE(recordCount(data()), 2) << "the run ended or did not get to its second trial: "
                                          << process.readAllStandardError().toStdString();
        xvfb = xvfbChildOf(pid_t(process.processId()));
        ASSERT_NE(xvfb, 0) << "no Xvfb of run.sh's";
    }

    void TearDown() override
    {
        if (xvfb != 0 && ::kill(xvfb, 0) == 0 && xvfbChildOf(pid_t(process.processId())) == xvfb)
            ::kill(xvfb, SIGKILL);
    }

    QString data() const { return dir.filePath(QStringLiteral("stroop_raw.vtdat")); }
    QString log() const
    {
        return QString::fromUtf8(testsupport::readFile(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log")));
    }
    // What the run left: whole records only, fewer than the demo's 24.
    void expectWholeRecordsOfAPartRun() const
    {
        const QByteArray bytes = testsupport::readFile(data());
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        const testsupport::DataTable table = testsupport::readDataFile(data());
        EXPECT_GE(table.records.size(), 2);
        EXPECT_LT(table.records.size(), 24);
        for (const auto& record : table.records)
            EXPECT_EQ(record.size(), table.columns.size());
    }

    QTemporaryDir dir;
    QTemporaryDir xdg;
    // run.sh as a terminal starts it.
    testsupport::GroupProcess process;
    pid_t xvfb = 0;
};

} // namespace

TEST_F(RunShEndingsRunSerial, CtrlCInTheTerminalEndsTheRunAsCtrlQDoes)
{
    startDemo();
    if (HasFatalFailure())
        return;
    // The terminal's Ctrl+C: SIGINT to every process of the command's group.
    ASSERT_TRUE(process.signalGroup(SIGINT));
    ASSERT_TRUE(process.waitForFinished(120000)) << "the run did not end after SIGINT";
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("Signal 2 received: the run ends as on Ctrl+Q."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Script had Experiment Quit."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Closed DataFile="))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("display connection was lost"))) << text.toStdString();
    expectWholeRecordsOfAPartRun();
    // The display outlived the program and went with run.sh.
    EXPECT_TRUE(endsSoon(xvfb));
}

TEST_F(RunShEndingsRunSerial, ALostDisplayAbortsTheRunAndTheExitCodeSaysSo)
{
    startDemo();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(::kill(xvfb, SIGKILL), 0);
    ASSERT_TRUE(process.waitForFinished(120000)) << "the run did not end without its display";
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("The display connection was lost (The X11 connection broke")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Script aborted!"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Closed DataFile="))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Script completed successfully."))) << text.toStdString();
    expectWholeRecordsOfAPartRun();
    // A trial the loss cut is the last record, as a lost device's, and wrong (the kill may also come
    // between two trials, where no trial is cut).
    const testsupport::DataTable table = testsupport::readDataFile(data());
    ASSERT_TRUE(table.columns.contains(QStringLiteral("response")));
    ASSERT_FALSE(table.records.isEmpty());
    const QStringList responses = testsupport::columnOf(table.records, QStringLiteral("response"));
    if (responses.last() == QStringLiteral("devicelost")) {
        EXPECT_EQ(table.records.last().value(QStringLiteral("correct")), QStringLiteral("0"));
    }
    for (int i = 0; i + 1 < responses.size(); ++i)
        EXPECT_NE(responses.at(i), QStringLiteral("devicelost")) << "record " << i;
}
