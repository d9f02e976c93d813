// Html stimuli through the real binary: a local page's section runs at every presentation, a page
// from another site is shown without running its section, and the web engine never takes the run's
// real-time priority.
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"
#include "support/peers/HttpPeer.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

namespace {

// The text field of every line of the first Vortelan.log below root.
QStringList htmlRunLog(const QString& root)
{
    QDirIterator it(root, {QStringLiteral("Vortelan.log")}, QDir::Files, QDirIterator::Subdirectories);
    QStringList texts;
    if (!it.hasNext())
        return texts;
    for (const QByteArray& line : testsupport::readFile(it.next()).split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            texts << text.section(QLatin1Char('\t'), -3);
    }
    return texts;
}

struct ProcessThreads
{
    QString name;
    // The scheduling policy of each thread (SCHED_OTHER, SCHED_FIFO ...).
    QList<int> policies;
};

// Every process of the group, by process id: its name and its threads' scheduling policies.
QMap<QString, ProcessThreads> groupThreads(qint64 group)
{
    QMap<QString, ProcessThreads> found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const int close = stat.lastIndexOf(')');
        // After the name: state, ppid, pgrp.
        if (close < 0 || stat.mid(close + 2).split(' ').value(2).toLongLong() != group)
            continue;
        ProcessThreads& process = found[pid];
        process.name = QString::fromLocal8Bit(stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1));
        for (const QString& tid : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray task = testsupport::readFile(QStringLiteral("/proc/%1/task/%2/stat").arg(pid, tid));
            // The policy is field 41; 39 fields follow the name's closing parenthesis before it.
            const QList<QByteArray> fields = task.mid(task.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 38)
                process.policies << fields.at(38).toInt();
        }
    }
    return found;
}

} // namespace

// A run that has real-time priority starts the web engine, whose renderer would otherwise take that
// priority: busy at it, the renderer held both processors of a small machine and the run never went
// on. The engine's processes run at normal priority, the run thread at its own.
TEST(HtmlEndToEnd, TheWebEngineDoesNotTakeTheRunsPriority)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("page.htm")), "<html><body><p>Wait</p></body></html>");
    const QString script = dir.filePath(QStringLiteral("wait.vtx"));
    testsupport::writeFile(script, "<html page>\n/items = (\"page.htm\")\n</html>\n"
                                   "<trial t>\n/stimulusframes = [1 = page]\n/validresponse = (\" \")\n</trial>\n"
                                   "<block b>\n/trials = [1 = t]\n</block>\n");
    testsupport::ProgramProcess program;
    program.setProcessEnvironment(testsupport::runEnvironment(dir.path() + QStringLiteral("/xdg")));
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(VORTELAN_BINARY), {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                                                   QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("human")});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString log = program.logPathFromEnvironment();
    // The page is up once a renderer (a process of the engine's beyond its two zygotes) runs and the
    // log says which priority the run got.
    QMap<QString, ProcessThreads> processes;
    int engineProcesses = 0;
    // The run thread leaves its priority while it makes a page's view (what the engine starts takes
    // the scheduling of the thread that starts it): where the run got it, the threads are read once it
    // has it back.
    for (int i = 0; i < 3000 && program.state() == QProcess::Running; ++i) {
        const QByteArray logged = testsupport::readFile(log);
        processes = groupThreads(program.processId());
        engineProcesses = 0;
        for (const ProcessThreads& process : processes)
            engineProcesses += process.name.startsWith(QLatin1String("QtWebEngine")) ? 1 : 0;
        const bool settled = logged.contains("\tTiming\tPriority=normal")
            || (logged.contains("\tTiming\tPriority=realtime")
                && processes.value(QString::number(program.processId())).policies.contains(SCHED_FIFO));
        if (engineProcesses >= 3 && settled)
            break;
        QThread::msleep(100);
    }
    const QByteArray logText = testsupport::readFile(log);
    ASSERT_GE(engineProcesses, 3) << testsupport::describeProcessGroup(pid_t(program.processId())).toStdString();
    if (!logText.contains("\tTiming\tPriority=realtime"))
        GTEST_SKIP() << "the run did not get real-time priority here: " << logText.constData();
    EXPECT_TRUE(processes.value(QString::number(program.processId())).policies.contains(SCHED_FIFO))
        << "the run thread runs at real-time priority";
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        if (!it->name.startsWith(QLatin1String("QtWebEngine")))
            continue;
        for (int policy : it->policies)
            EXPECT_EQ(policy, SCHED_OTHER) << it->name.toStdString() << " " << it.key().toStdString();
    }
    program.terminate();
    const QString hang = program.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    EXPECT_TRUE(hang.isEmpty()) << hang.toStdString();
}

TEST(HtmlEndToEnd, LocalSectionsRunAtEachPresentationAndAForeignPagesNever)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("/evil.htm"),
                                        QJsonObject{{QStringLiteral("body"),
                                                     QStringLiteral("<html><body><p><% values.x = 99 %></p></body></html>")},
                                                    {QStringLiteral("headers"),
                                                     QJsonArray{QJsonArray{QStringLiteral("Content-Type"),
                                                                           QStringLiteral("text/html")}}}}}}))
        << qPrintable(peer.error());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("count.htm")),
                           "<html><body><p><% values.n = values.n + 1 %></p></body></html>");
    const QString script = dir.filePath(QStringLiteral("html.vtx"));
    testsupport::writeFile(script, QStringLiteral("<values>\n/n = 0\n/x = 0\n</values>\n"
                                                  "<html page>\n/items = (\"count.htm\")\n</html>\n"
                                                  "<html other>\n/items = (\"%1\")\n</html>\n"
                                                  "<trial t>\n/stimulusframes = [1 = page]\n/validresponse = (\" \")\n</trial>\n"
                                                  "<trial u>\n/stimulusframes = [1 = other]\n/validresponse = (\" \")\n</trial>\n"
                                                  "<block b>\n/trials = [1-3 = t; 4 = u]\n</block>\n"
                                                  "<data>\n/columns = (trialnum, values.n, values.x)\n</data>\n")
                                       .arg(peer.url(QStringLiteral("/evil.htm")))
                                       .toUtf8());
    const testsupport::ProcessResult run = testsupport::runVortelan(
        {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
         QStringLiteral("monkey")},
        {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("XDG_DATA_HOME=%1/xdg").arg(dir.path())});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();

    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("html_raw.vtdat")));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("values.n")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("3")}));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("values.x")),
              (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));

    const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
    EXPECT_EQ(log.contains(QStringLiteral("Web\tSandbox=off\tReason=running as root")), geteuid() == 0)
        << log.join(QLatin1Char('\n')).toStdString();
    // The engine's and the platform's own notices stay off the console: the log says what matters.
    for (const char* notice : {"Sandboxing disabled", "This plugin does not support"})
        EXPECT_FALSE(run.err.contains(notice)) << run.err.toStdString();
}

TEST(HtmlEndToEnd, AnHtmlInstructionPageRunsItsSectionsBeforeTheTrials)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("intro.htm")),
                           "<html><body><p>Welcome<% values.x = 1 %></p></body></html>");
    const QString script = dir.filePath(QStringLiteral("hp.vtx"));
    testsupport::writeFile(script, "<values>\n/x = 0\n</values>\n"
                                   "<htmlpage intro>\n/file = \"intro.htm\"\n</htmlpage>\n"
                                   "<text word>\n/items = (\"go\")\n</text>\n"
                                   "<trial t>\n/stimulusframes = [1 = word]\n/validresponse = (\" \")\n</trial>\n"
                                   "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                   "<expt>\n/preinstructions = (intro)\n/blocks = [1 = b]\n</expt>\n"
                                   "<data>\n/columns = (trialnum, values.x)\n</data>\n");
    const testsupport::ProcessResult run = testsupport::runVortelan(
        {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
         QStringLiteral("monkey")},
        {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("XDG_DATA_HOME=%1/xdg").arg(dir.path())});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("hp_raw.vtdat")));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("values.x")),
              (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
    EXPECT_FALSE(run.err.contains("WebBrowser")) << run.err.toStdString();
}
