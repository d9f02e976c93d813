// The demo experiments in examples/ run through the real binary with the automatic responder, and
// their data files say what the demos promise. Also the runs that depend on a whole script running:
// a relative path, a script named like a link, an enciphered script, a web link that runs, the
// quit key of a human-mode run under a virtual X display, onsets as the display had the frames, and
// data that reach the disk off the run thread, and a run held to one processor.
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include "runtime/base/VTCrypt_win.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstring>

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using DemoOutcome = testsupport::RunOutcome;

// A password of the caller's environment would open the enciphered demos by itself.
QProcessEnvironment childEnvironment(const QString& xdgRoot, const QStringList& extra, const QStringList& unset)
{
    return testsupport::runEnvironment(xdgRoot, extra, QStringList{QStringLiteral("VORTELAN_SCRIPT_PASSWORD")} + unset);
}

DemoOutcome runProgram(const QString& program, const QString& folder, const QStringList& arguments, const QString& xdgRoot,
                   const QStringList& extra = {}, const QStringList& unset = {}, int timeoutMs = 120000)
{
    return testsupport::runIn(folder, arguments, childEnvironment(xdgRoot, extra, unset), timeoutMs, program);
}

// A data file as header names and records of cells.
struct DataTable
{
    QStringList header;
    QList<QStringList> records;

    int column(const QString& name) const { return header.indexOf(name); }
    QStringList values(const QString& name) const
    {
        QStringList list;
        const int index = column(name);
        for (const QStringList& record : records)
            list << record.value(index);
        return list;
    }
};

DataTable readData(const QString& path)
{
    DataTable table;
    const QString text = QString::fromUtf8(testsupport::readFile(path));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return table;
    table.header = lines.takeFirst().split(QLatin1Char('\t'));
    for (const QString& line : qAsConst(lines))
        table.records << line.split(QLatin1Char('\t'));
    return table;
}

const QStringList monkeyIds = {QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                               QStringLiteral("-m"), QStringLiteral("monkey")};

QString examplePath(const QString& name)
{
    return QStringLiteral(VORTELAN_EXAMPLES "/") + name;
}

struct DemoTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(xdg.isValid());
    }
    // The demo, copied into the test's own folder under the given name.
    QString copyDemo(const QString& demo, const QString& as = QString()) const
    {
        const QString target = dir.filePath(as.isEmpty() ? demo : as);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(examplePath(demo), target)) << qPrintable(target);
        return target;
    }
    // The demo made short, for the checks that are not about its timing: the automatic responder
    // answers at once, feedback is brief and rt runs three of its trials; otherwise the script is the
    // demo's. The real-time run of a whole demo is DemoTimingRunSerial's.
    QString copyShortDemo(const QString& demo, const QString& as = QString()) const
    {
        const QString target = copyDemo(demo, as);
        QByteArray text = testsupport::readFile(target);
        const struct
        {
            const char* demo;
            const char* from;
            const char* to;
        } edits[] = {
            {"rt.vtx", "/trials = [1-10 = rt]", "/trials = [1-3 = rt]"},
            {"rt.vtx", "normal(350, 50)", "constant(20)"},
            {"stroop.vtx", "normal(650, 120)", "constant(20)"},
            {"stroop.vtx", "(correcttext, 300)", "(correcttext, 20)"},
            {"stroop.vtx", "(errortext, 300)", "(errortext, 20)"},
        };
        for (const auto& edit : edits) {
            if (demo != QLatin1String(edit.demo))
                continue;
            EXPECT_TRUE(text.contains(edit.from)) << edit.demo << " no longer has " << edit.from;
            text.replace(edit.from, edit.to);
        }
        if (demo == QLatin1String("groups.vtx"))
            text += "\n<monkey>\n/latencydistribution = constant(20)\n</monkey>\n";
        testsupport::writeFile(target, text);
        return target;
    }
    DemoOutcome run(const QStringList& arguments, const QStringList& extra = {}) const
    {
        return runProgram(QStringLiteral(VORTELAN_BINARY), dir.path(), arguments, xdg.path(), extra);
    }
    QByteArray log() const { return testsupport::readFile(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log")); }

    QTemporaryDir dir;
    QTemporaryDir xdg;
};

// The trials of a short copy of rt.
constexpr int shortReactionTimeTrials = 3;

void expectReactionTimeData(const QString& path, int trials = 10)
{
    const DataTable data = readData(path);
    ASSERT_EQ(data.header.size(), 22) << qPrintable(data.header.join(QLatin1Char(' ')));
    EXPECT_EQ(data.header.mid(19), QStringList({QStringLiteral("stimulusnumber2"), QStringLiteral("stimulusitem2"),
                                                QStringLiteral("stimulusonset2")}));
    ASSERT_EQ(data.records.size(), trials);
    for (const QStringList& record : data.records) {
        ASSERT_EQ(record.size(), 22) << qPrintable(record.join(QLatin1Char(' ')));
        EXPECT_EQ(record[data.column(QStringLiteral("response"))], QStringLiteral("57"));
        EXPECT_EQ(record[data.column(QStringLiteral("correct"))], QStringLiteral("1"));
        EXPECT_EQ(record[data.column(QStringLiteral("stimulusitem1"))], QStringLiteral("+"));
        EXPECT_EQ(record[data.column(QStringLiteral("stimulusitem2"))], QStringLiteral("X"));
        // The onset is when the target reached the display: never before its 500 ms, and on a busy
        // machine possibly some frames after it.
        const int onset = record[data.column(QStringLiteral("stimulusonset2"))].toInt();
        EXPECT_GE(onset, 495);
        EXPECT_TRUE(QSet<QString>({QStringLiteral("500"), QStringLiteral("750"), QStringLiteral("1000")})
                        .contains(record[data.column(QStringLiteral("pretrialpause"))]))
            << qPrintable(record[data.column(QStringLiteral("pretrialpause"))]);
    }
}

// The reaction-time checks read each target's onset to the frame; other tests' load would decide them.
using DemoTimingRunSerial = DemoTest;

} // namespace

TEST_F(DemoTimingRunSerial, ReactionTimeRunsToTheEndAndRecordsTenTrials)
{
    const QString script = copyDemo(QStringLiteral("rt.vtx"));
    const DemoOutcome outcome = run(QStringList{script} << monkeyIds);
    EXPECT_EQ(outcome.exitCode, 1) << qPrintable(outcome.err);
    expectReactionTimeData(dir.filePath(QStringLiteral("rt_raw.vtdat")));
}

// The run thread polls at real-time priority where the system grants it; the responder's thread, of
// the same priority, still gets the one processor the run may use.
TEST_F(DemoTest, ARunOnOneProcessorStillHearsItsResponder)
{
    const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
    if (taskset.isEmpty())
        GTEST_SKIP() << "taskset is not installed";
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int processor = 0;
    while (processor < CPU_SETSIZE && !CPU_ISSET(processor, &allowed))
        ++processor;
    const QString script = copyShortDemo(QStringLiteral("rt.vtx"));
    const DemoOutcome outcome
        = runProgram(taskset, dir.path(),
                     QStringList{QStringLiteral("-c"), QString::number(processor), QStringLiteral(VORTELAN_BINARY), script}
                         << monkeyIds,
                     xdg.path());
    EXPECT_EQ(outcome.exitCode, 1) << qPrintable(outcome.err);
    expectReactionTimeData(dir.filePath(QStringLiteral("rt_raw.vtdat")), shortReactionTimeTrials);
}

TEST_F(DemoTest, ARelativePathRunsLikeTheAbsoluteOne)
{
    copyShortDemo(QStringLiteral("rt.vtx"));
    const DemoOutcome outcome = run(QStringList{QStringLiteral("rt.vtx")} << monkeyIds);
    EXPECT_EQ(outcome.exitCode, 1) << qPrintable(outcome.err);
    expectReactionTimeData(dir.filePath(QStringLiteral("rt_raw.vtdat")), shortReactionTimeTrials);
}

TEST_F(DemoTimingRunSerial, RunShRunsTheDemoFromTheCheckoutAndFromElsewhere)
{
    // run.sh builds into the folder of this test's binary, which is up to date, and starts its own
    // virtual display, as it would on a bare server.
    const QString source = QStringLiteral(VORTELAN_SOURCE_DIR);
    const QStringList extra = {QStringLiteral("VORTELAN_BUILD_DIR=") + QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath()};
    const QStringList noDisplay = {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM"),
                                   QStringLiteral("VORTELAN_NONINTERACTIVE")};
    const QString data = source + QStringLiteral("/examples/rt_raw.vtdat");

    QFile::remove(data);
    const DemoOutcome fromCheckout = runProgram(source + QStringLiteral("/run.sh"), source,
                                            QStringList{QStringLiteral("examples/rt.vtx")} << monkeyIds, xdg.path(), extra,
                                            noDisplay, 600000);
    EXPECT_EQ(fromCheckout.exitCode, 1) << qPrintable(fromCheckout.err);
    expectReactionTimeData(data);

    QFile::remove(data);
    const DemoOutcome fromElsewhere = runProgram(source + QStringLiteral("/run.sh"), dir.path(),
                                             QStringList{source + QStringLiteral("/examples/rt.vtx")} << monkeyIds, xdg.path(),
                                             extra, noDisplay, 600000);
    EXPECT_EQ(fromElsewhere.exitCode, 1) << qPrintable(fromElsewhere.err);
    expectReactionTimeData(data);
    QFile::remove(data);

    // Without ids nobody can answer the subject dialog on the virtual display: it is dismissed.
    const DemoOutcome noIds = runProgram(source + QStringLiteral("/run.sh"), dir.path(),
                                     {source + QStringLiteral("/examples/rt.vtx"), QStringLiteral("-m"), QStringLiteral("monkey")},
                                     xdg.path(), extra, noDisplay, 600000);
    EXPECT_EQ(noIds.exitCode, 0) << qPrintable(noIds.err);
    EXPECT_TRUE(noIds.err.contains(QStringLiteral("Dismissed: Subject and Group Codes"))) << qPrintable(noIds.err);
    EXPECT_FALSE(QFile::exists(data));
}

TEST_F(DemoTest, StroopRecordsTwentyFourNamedInks)
{
    const QString script = copyShortDemo(QStringLiteral("stroop.vtx"));
    const DemoOutcome outcome = run(QStringList{script} << monkeyIds);
    EXPECT_EQ(outcome.exitCode, 1) << qPrintable(outcome.err);
    const DataTable data = readData(dir.filePath(QStringLiteral("stroop_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 24) << qPrintable(data.header.join(QLatin1Char(' ')));
    for (const QString& response : data.values(QStringLiteral("response")))
        EXPECT_TRUE(QSet<QString>({QStringLiteral("19"), QStringLiteral("34"), QStringLiteral("48")}).contains(response))
            << qPrintable(response);
    const QStringList correct = data.values(QStringLiteral("correct"));
    EXPECT_TRUE(correct.contains(QStringLiteral("0")));
    EXPECT_TRUE(correct.contains(QStringLiteral("1")));
    QMap<QString, int> trials;
    for (const QString& trial : data.values(QStringLiteral("trialcode")))
        ++trials[trial];
    EXPECT_EQ(trials, (QMap<QString, int>{{QStringLiteral("red"), 8}, {QStringLiteral("green"), 8}, {QStringLiteral("blue"), 8}}));
}

TEST_F(DemoTest, GroupsRunTheTestBlockOfTheirGroup)
{
    const QString script = copyShortDemo(QStringLiteral("groups.vtx"));
    struct Case
    {
        const char* group;
        const char* testBlock;
    };
    const Case cases[] = {{"1", "lettertest"}, {"2", "digittest"}, {"3", "lettertest"}};
    for (const Case& c : cases) {
        QFile::remove(dir.filePath(QStringLiteral("groups_raw.vtdat")));
        const DemoOutcome outcome = run({script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                                     QString::fromLatin1(c.group), QStringLiteral("-m"), QStringLiteral("monkey")});
        EXPECT_EQ(outcome.exitCode, 1) << c.group << qPrintable(outcome.err);
        const DataTable data = readData(dir.filePath(QStringLiteral("groups_raw.vtdat")));
        QStringList expected;
        for (int i = 0; i < 2; ++i)
            expected << QStringLiteral("practice");
        for (int i = 0; i < 4; ++i)
            expected << QString::fromLatin1(c.testBlock);
        EXPECT_EQ(data.values(QStringLiteral("blockcode")), expected) << c.group;
        for (const QString& group : data.values(QStringLiteral("group")))
            EXPECT_EQ(group, QString::fromLatin1(c.group));
    }
}

TEST_F(DemoTest, TheDemosLogNoErrorAndKeepTracesOffTheConsoleUnlessAsked)
{
    // The display's traces and the platform plug-in's notices, which a user must not see unless the
    // log's debug switch is on.
    const QStringList traces = {QStringLiteral("Monitor 1 '"), QStringLiteral("setSurfaceHeight("),
                                QStringLiteral("SetWindowsHookEx"), QStringLiteral("D2D::createPrimary("),
                                QStringLiteral("This plugin does not support raise()")};
    for (const char* demo : {"rt.vtx", "stroop.vtx", "groups.vtx"}) {
        const QString script = copyShortDemo(QString::fromLatin1(demo));
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        const DemoOutcome outcome = run(QStringList{script} << monkeyIds);
        EXPECT_EQ(outcome.exitCode, 1) << demo << qPrintable(outcome.err);
        const QString logText = QString::fromUtf8(log());
        EXPECT_TRUE(logText.contains(QStringLiteral("Script completed successfully."))) << demo;
        for (const QString& line : logText.split(QLatin1Char('\n')))
            EXPECT_FALSE(line.contains(QStringLiteral("Error"))) << demo << ": " << qPrintable(line);
        for (const QString& trace : traces)
            EXPECT_FALSE(outcome.err.contains(trace)) << demo << qPrintable(outcome.err);
    }

    const DemoOutcome traced = run(QStringList{copyShortDemo(QStringLiteral("rt.vtx"))} << monkeyIds,
                                   {QStringLiteral("DEBUGVORTELANLOG=1")});
    EXPECT_EQ(traced.exitCode, 1) << qPrintable(traced.err);
    for (const QString& trace : traces)
        EXPECT_TRUE(traced.err.contains(trace)) << qPrintable(trace) << qPrintable(traced.err);
}

TEST_F(DemoTest, AScriptNamedLikeALinkIsStillAScript)
{
    const QString script = copyShortDemo(QStringLiteral("rt.vtx"), QStringLiteral("vortelan_pilot.vtx"));
    const DemoOutcome outcome = run(QStringList{script} << monkeyIds);
    EXPECT_EQ(outcome.exitCode, 1) << qPrintable(outcome.err);
    EXPECT_EQ(readData(dir.filePath(QStringLiteral("vortelan_pilot_raw.vtdat"))).records.size(), shortReactionTimeTrials);
}

TEST_F(DemoTest, AnEncipheredScriptRunsWithTheRightPasswordFromEitherPlace)
{
    QByteArray cipher;
    ASSERT_TRUE(vortelan::encryptData(testsupport::readFile(copyShortDemo(QStringLiteral("rt.vtx"))) + QByteArray(1, '\0'),
                                      "rt-password", cipher));
    QFile file(dir.filePath(QStringLiteral("rt.vtxc")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cipher);
    file.close();

    const DemoOutcome given = run(QStringList{QStringLiteral("rt.vtxc")} << monkeyIds << QStringLiteral("-p")
                                                                       << QStringLiteral("rt-password"),
                              {QStringLiteral("DEBUGVORTELANLOG=2")});
    EXPECT_EQ(given.exitCode, 1) << qPrintable(given.err);
    const DemoOutcome fromEnvironment = run(QStringList{QStringLiteral("rt.vtxc")} << monkeyIds,
                                        {QStringLiteral("VORTELAN_SCRIPT_PASSWORD=rt-password"), QStringLiteral("DEBUGVORTELANLOG=2")});
    EXPECT_EQ(fromEnvironment.exitCode, 1) << qPrintable(fromEnvironment.err);
    EXPECT_EQ(readData(dir.filePath(QStringLiteral("rt_raw.vtdat"))).records.size(), 2 * shortReactionTimeTrials);
    EXPECT_FALSE(log().isEmpty());
    EXPECT_FALSE(log().contains("rt-password"));
}

TEST_F(DemoTest, AnAllowedLinkRunsTheScriptWithItsParametersAndKeepsTheKeyOutOfTheLog)
{
    QByteArray cipher;
    ASSERT_TRUE(vortelan::encryptData(testsupport::readFile(copyShortDemo(QStringLiteral("rt.vtx"))) + QByteArray(1, '\0'),
                                      "s3cret", cipher));
    QFile file(dir.filePath(QStringLiteral("rt.vtxc")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cipher);
    file.close();
    testsupport::setLinkSettings(xdg.path() + QStringLiteral("/config"), true, false);
    const DemoOutcome outcome =
        run({QStringLiteral("vortelan://%1?SubjectId=3&GroupId=1&MonkeyMode=monkey&EncryptionKey=s3cret").arg(dir.filePath(QStringLiteral("rt.vtxc")))},
            {QStringLiteral("DEBUGVORTELANLOG=2")});
    // The link's run ends in the workbench, which a non-interactive start closes again: the data file
    // proves the run.
    EXPECT_EQ(outcome.exitCode, 0) << qPrintable(outcome.err);
    const DataTable data = readData(dir.filePath(QStringLiteral("rt_raw.vtdat")));
    ASSERT_EQ(data.records.size(), shortReactionTimeTrials);
    EXPECT_EQ(data.values(QStringLiteral("subject")).toSet(), QSet<QString>({QStringLiteral("3")}));
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("EncryptionKey=***"))) << qPrintable(outcome.err);
    EXPECT_TRUE(log().contains("EncryptionKey=***"));
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(log().contains("s3cret"));
}

// A private X server for one test, on the first free display number.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        for (int n = 150; n < 200 && m_name.isEmpty(); ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_server.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                                   QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!m_server.waitForStarted(5000))
                return;
            for (int i = 0; i < 100 && m_server.state() == QProcess::Running; ++i) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    m_name = QStringLiteral(":%1").arg(n);
                    break;
                }
                QThread::msleep(50);
            }
        }
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

TEST_F(DemoTest, CtrlQEndsAHumanRunAsCompleted)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no virtual X display";
    QFile script(dir.filePath(QStringLiteral("wait.vtx")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("<text prompt>\n/items = (\"wait\")\n</text>\n"
                 "<trial waiting>\n/stimulustimes = [0 = prompt]\n/validresponse = (\" \")\n/timeout = 5000\n</trial>\n"
                 "<block b>\n/trials = [1 = waiting]\n</block>\n");
    script.close();

    testsupport::ProgramProcess process;
    QProcessEnvironment env = childEnvironment(xdg.path(), {QStringLiteral("DISPLAY=") + display.name(),
                                                            QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DEBUGVORTELANLOG=1")},
                                               {});
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("wait.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                   QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("human")});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The key goes about a second into the trial: after the run window's first frame.
    for (int i = 0; i < 300 && !log().contains("First frame presented") && process.state() == QProcess::Running; ++i)
        QThread::msleep(50);
    ASSERT_TRUE(log().contains("First frame presented")) << log().constData();
    EXPECT_FALSE(process.waitForFinished(1000)) << "the run ended before the key";
    QProcess key;
    QProcessEnvironment keyEnv = QProcessEnvironment::systemEnvironment();
    keyEnv.insert(QStringLiteral("DISPLAY"), display.name());
    key.setProcessEnvironment(keyEnv);
    key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(key.waitForFinished(10000));
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << qPrintable(err);
    EXPECT_TRUE(log().contains("Script had Experiment Quit.")) << log().constData();
    EXPECT_TRUE(log().contains("Script completed successfully.")) << log().constData();
    const DataTable data = readData(dir.filePath(QStringLiteral("wait_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 1);
    EXPECT_EQ(data.values(QStringLiteral("response")), QStringList({QStringLiteral("Ctrl+'Q'")}));
}

// Every recorded onset is the moment the frame reached the X server, as the frame-timing observer
// stamped it, not the moment it was due.
TEST_F(DemoTest, StroopOnsetsAreWhenTheFramesReachedTheDisplay)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no virtual X display";
    const QString script = copyShortDemo(QStringLiteral("stroop.vtx"));
    const QString frames = dir.filePath(QStringLiteral("frames.tsv"));
    const DemoOutcome outcome = run(QStringList{script} << monkeyIds,
                                    {QStringLiteral("DISPLAY=") + display.name(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                     QStringLiteral("VORTELAN_FRAME_TIMING_FILE=") + frames});
    ASSERT_EQ(outcome.exitCode, 1) << qPrintable(outcome.err);
    EXPECT_TRUE(log().contains("\tTiming\tPriority=")) << log().constData();
    // The run's end counts every frame shown, late or not.
    EXPECT_TRUE(log().contains("\tTiming\tFrames=24\tLateFrames=")) << log().constData();
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("Timing"))) << "the console says nothing without DEBUGVORTELANLOG";

    // trial, position, deadline, stamp, t0 (ns); one frame per trial, in the order they ran.
    QList<QStringList> shown;
    for (const QByteArray& line : testsupport::readFile(frames).split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() == 5 && fields[1] == QLatin1String("0"))
            shown << fields;
    }
    const DataTable data = readData(dir.filePath(QStringLiteral("stroop_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 24);
    ASSERT_EQ(shown.size(), 24);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const QStringList& frame = shown.at(i);
        const qint64 deadline = frame[2].toLongLong();
        const qint64 stamp = frame[3].toLongLong();
        const qint64 t0 = frame[4].toLongLong();
        // The trial's one frame is shown at its deadline, a period after the blank that starts it.
        EXPECT_GT(deadline, t0);
        EXPECT_GE(stamp, deadline);
        EXPECT_EQ(data.records.at(i).value(data.column(QStringLiteral("trialcode"))), frame[0]);
        // Onsets count from the first frame's deadline, the trial's time zero.
        EXPECT_EQ(data.records.at(i).value(data.column(QStringLiteral("stimulusonset1"))).toLongLong(),
                  (stamp - deadline) / 1000000);
    }
}

TEST_F(DemoTest, ALineFeedInASubjectIdLeavesOneLogLinePerEvent)
{
    const QString script = copyShortDemo(QStringLiteral("rt.vtx"));
    const DemoOutcome outcome = run({script, QStringLiteral("-s"), QStringLiteral("nl\nINJECTED\tline"), QStringLiteral("-g"),
                                     QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")});
    EXPECT_EQ(outcome.exitCode, 1) << qPrintable(outcome.err);
    const QString logText = QString::fromUtf8(log());
    EXPECT_TRUE(logText.contains(QStringLiteral("\tSubjectID=nl\\nINJECTED\\tline\t"))) << qPrintable(logText);
    // Every line is a record of its own, starting with its time stamp.
    for (const QString& line : logText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        EXPECT_TRUE(QDateTime::fromString(line.section(QLatin1Char('\t'), 0, 0), QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")).isValid())
            << qPrintable(line);

    // So with a line feed and a tab in the script's folder, which the data file, its summary and the
    // screen captures are named by: each of their lines names the folder escaped, as one field.
    const QString folder = dir.filePath(QStringLiteral("study\nINJECTED\tline"));
    ASSERT_TRUE(QDir().mkpath(folder));
    testsupport::writeFile(folder + QStringLiteral("/cap.vtx"),
                           "<text x>\n/items = (\"X\")\n</text>\n"
                           "<trial t>\n/stimulusframes = [1 = x]\n/validresponse = (57)\n/screencapture = true\n</trial>\n"
                           "<block b>\n/trials = [1-2 = t]\n</block>\n<summarydata>\n/columns = (script.subjectid)\n</summarydata>\n");
    const DemoOutcome inFolder = run(QStringList{folder + QStringLiteral("/cap.vtx")} << monkeyIds);
    EXPECT_EQ(inFolder.exitCode, 1) << qPrintable(inFolder.err);
    const QString folderLog = QString::fromUtf8(log()).mid(logText.size());
    for (const char* text : {"DataFile='", "Closed DataFile='", "Wrote ScreenFile='"})
        EXPECT_TRUE(folderLog.contains(QLatin1String(text) + dir.path() + QStringLiteral("/study\\nINJECTED\\tline/")))
            << text << "\n" << qPrintable(folderLog);
    for (const QString& line : folderLog.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        EXPECT_TRUE(QDateTime::fromString(line.section(QLatin1Char('\t'), 0, 0), QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")).isValid())
            << qPrintable(line);
        EXPECT_FALSE(line.contains(QStringLiteral("\tline/"))) << qPrintable(line);
    }
}

namespace {

struct SyncCall
{
    QByteArray what;
    qint64 ms = 0;
    qint64 thread = 0;
    qint64 process = 0;
};

QList<SyncCall> syncCalls(const QString& path)
{
    QList<SyncCall> calls;
    for (const QByteArray& line : testsupport::readFile(path).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 4)
            calls << SyncCall{fields[0], fields[1].toLongLong(), fields[2].toLongLong(), fields[3].toLongLong()};
    }
    return calls;
}

const QByteArray eightTrials = "<text t>\n/items = (\"x\")\n</text>\n"
                               "<trial one>\n/pretrialpause = 150\n/stimulustimes = [0 = t]\n/validresponse = (\" \")\n</trial>\n"
                               "<block b>\n/trials = [1-8 = one]\n</block>\n";

} // namespace

// A slow disk never holds up a trial: the syncs run on a thread of the data file, a record is in the
// file before the next trial (a killed run keeps it), and the run ends only once the syncs are done.
TEST_F(DemoTest, DataFileSyncsOffTheRunThreadAndTheRunWaitsForThem)
{
    QFile script(dir.filePath(QStringLiteral("eight.vtx")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(eightTrials);
    script.close();
    const QString calls = dir.filePath(QStringLiteral("syncs.txt"));
    const QStringList shim = {QStringLiteral("LD_PRELOAD=" VORTELAN_SLOW_SYNC_SHIM), QStringLiteral("SLOW_SYNC_MS=300"),
                              QStringLiteral("SLOW_SYNC_LOG=") + calls};

    const DemoOutcome outcome = run(QStringList{script.fileName()} << monkeyIds, shim);
    ASSERT_EQ(outcome.exitCode, 1) << qPrintable(outcome.err);
    EXPECT_EQ(readData(dir.filePath(QStringLiteral("eight_raw.vtdat"))).records.size(), 8);
    const QList<SyncCall> made = syncCalls(calls);
    ASSERT_FALSE(made.isEmpty()) << "no data sync was made";
    for (const SyncCall& call : made)
        EXPECT_NE(call.thread, call.process) << "the run thread synced at " << call.ms;
    EXPECT_TRUE(log().contains("Script completed successfully.")) << log().constData();
    // The process waited for every sync it began: one cut off at exit would have no end.
    int begun = 0;
    int ended = 0;
    for (const SyncCall& call : made)
        (call.what == "begin" ? begun : ended) += 1;
    EXPECT_EQ(begun, ended);
    EXPECT_EQ(made.last().what, QByteArray("end"));

    // A sync that fails is said as a failed write is, once.
    QFile::remove(dir.filePath(QStringLiteral("eight_raw.vtdat")));
    const DemoOutcome failing = run(QStringList{script.fileName()} << monkeyIds,
                                    QStringList(shim) << QStringLiteral("SLOW_SYNC_FAIL=1"));
    EXPECT_TRUE(log().contains("Failed to sync DataFile=")) << log().constData();
    EXPECT_EQ(failing.err.count(QStringLiteral("unable to save the data")), 1) << qPrintable(failing.err);

    // Killed after its fifth trial, the run leaves five whole records.
    QFile::remove(dir.filePath(QStringLiteral("eight_raw.vtdat")));
    testsupport::ProgramProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORTELAN_NONINTERACTIVE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), xdg.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg.path() + QStringLiteral("/config"));
    for (const QString& entry : shim)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(VORTELAN_BINARY), QStringList{script.fileName()} << monkeyIds);
    ASSERT_TRUE(process.waitForStarted(10000));
    const QString data = dir.filePath(QStringLiteral("eight_raw.vtdat"));
    int seen = 0;
    for (int i = 0; i < 6000 && seen < 5 && process.state() == QProcess::Running; ++i) {
        seen = readData(data).records.size();
        if (seen < 5)
            QThread::msleep(5);
    }
    ASSERT_GE(seen, 5) << "the run ended or took too long";
    ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished(10000);
    const QByteArray bytes = testsupport::readFile(data);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_GE(readData(data).records.size(), seen);
}

namespace {

// A human-mode run that nobody answers, waited for until its input is armed.
struct WaitingRun
{
    WaitingRun(const DemoTest& test, QProcess& process)
    {
        QFile script(test.dir.filePath(QStringLiteral("wait.vtx")));
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write("<text prompt>\n/items = (\"wait\")\n</text>\n"
                     "<trial waiting>\n/stimulustimes = [0 = prompt]\n/validresponse = (\" \")\n/timeout = 100000\n</trial>\n"
                     "<block b>\n/trials = [1-3 = waiting]\n</block>\n");
        script.close();
        process.setProcessEnvironment(childEnvironment(test.xdg.path(), {}, {}));
        process.setWorkingDirectory(test.dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("wait.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                       QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                       QStringLiteral("human")});
        if (!process.waitForStarted(10000))
            return;
        // Device input has started (and taken the hot keys) when it says how keys are timed.
        for (int i = 0; i < 1200 && !test.log().contains("Key times:") && process.state() == QProcess::Running; ++i)
            QThread::msleep(50);
        armed = test.log().contains("Key times:");
    }
    bool armed = false;
};


// A script whose run waits, behind elements that only make its load take a while.
QString writeSlowLoadingScript(const QDir& dir)
{
    QFile script(dir.filePath(QStringLiteral("wait.vtx")));
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    script.write("<text prompt>\n/items = (\"wait\")\n</text>\n"
                 "<trial waiting>\n/stimulustimes = [0 = prompt]\n/validresponse = (\" \")\n/timeout = 100000\n</trial>\n"
                 "<block b>\n/trials = [1-3 = waiting]\n</block>\n");
    for (int i = 0; i < 3000; ++i)
        script.write(QStringLiteral("<text filler%1>\n/items = (\"x\")\n</text>\n").arg(i).toUtf8());
    return script.fileName();
}

// The caught signals are a mask in the process's status; SIGTERM is bit 14.
bool takesSigterm(const QProcess& process)
{
    const QByteArray status = testsupport::readFile(QStringLiteral("/proc/%1/status").arg(process.processId()));
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
    return false;
}

bool waitUntilItTakesSigterm(const QProcess& process)
{
    for (int i = 0; i < 120000 && !takesSigterm(process) && process.state() == QProcess::Running; ++i)
        QThread::usleep(500);
    return takesSigterm(process);
}

// A display server that takes connections and never answers them: a program that connects to it stays
// inside the making of its application object until something ends it.
struct SilentDisplay
{
    SilentDisplay()
    {
        for (int candidate = 600; candidate < 700 && number < 0; ++candidate) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            // The abstract name that an X client tries first.
            const QByteArray name = "/tmp/.X11-unix/X" + QByteArray::number(candidate);
            std::memcpy(address.sun_path + 1, name.constData(), std::size_t(name.size()));
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(name.size()));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 4) == 0) {
                number = candidate;
            } else {
                ::close(fd);
                fd = -1;
            }
        }
    }
    ~SilentDisplay()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool waitForAClient(int timeoutMs) const
    {
        pollfd waiting = {fd, POLLIN, 0};
        return ::poll(&waiting, 1, timeoutMs) == 1;
    }
    int fd = -1;
    int number = -1;
};

} // namespace

// The signal comes the moment the program has taken SIGTERM, well before the script is loaded: nothing
// is open yet, so the program ends there, with the code of a run that did not take place.
TEST_F(DemoTest, SigtermBeforeTheScriptIsLoadedEndsTheProgramWithoutARun)
{
    ASSERT_FALSE(writeSlowLoadingScript(dir.path()).isEmpty());
    testsupport::ProgramProcess process;
    process.setProcessEnvironment(childEnvironment(xdg.path(), {}, {}));
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("wait.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                   QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                   QStringLiteral("human")});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(waitUntilItTakesSigterm(process)) << "the program never took SIGTERM";
    EXPECT_FALSE(log().contains("Key times:")) << "the run's input had already started";
    process.terminate();
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    EXPECT_FALSE(log().contains("Script starting...")) << log().constData();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("wait_raw.vtdat"))));
}

// From the first lines of the program to the run's start, a signal never ends the program by itself:
// while the application is still being made (its display server not answering), and at moments after
// the program took the signal, the runner ends with an exit code (0 before the run, the run's own after).
TEST_F(DemoTest, ASignalAtAnyMomentOfTheStartEndsTheProgramWithAnExitCode)
{
    ASSERT_FALSE(writeSlowLoadingScript(dir.path()).isEmpty());
    const QStringList arguments = {QStringLiteral("wait.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                   QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("human")};
    // 0 before the run; a run that had begun ends as on Ctrl+Q, with its own code.
    const auto ends = [&](testsupport::ProgramProcess& process) {
        process.terminate();
        const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        const bool inTheRun = log().contains("Signal 15 received: the run ends as on Ctrl+Q.");
        EXPECT_EQ(process.exitCode(), inTheRun ? 1 : 0) << process.readAllStandardError().constData();
    };
    {
        SCOPED_TRACE("while the application is made");
        const SilentDisplay display;
        ASSERT_GE(display.number, 0) << "no free display number";
        testsupport::ProgramProcess process;
        process.setProcessEnvironment(childEnvironment(
            xdg.path(), {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=:%1").arg(display.number)}, {}));
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(display.waitForAClient(testsupport::kRunTimeoutMs)) << "the program never asked for its display";
        ends(process);
    }
    for (const int afterMs : {0, 20, 100}) {
        SCOPED_TRACE(afterMs);
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        testsupport::ProgramProcess process;
        process.setProcessEnvironment(childEnvironment(xdg.path(), {}, {}));
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(waitUntilItTakesSigterm(process));
        QThread::msleep(afterMs);
        ends(process);
    }
}

namespace {

// The program started with a signal ignored, as nohup starts it (SIGHUP) and a shell script its
// background jobs (SIGINT and SIGQUIT).
class IgnoringProgramProcess : public testsupport::ProgramProcess
{
public:
    explicit IgnoringProgramProcess(int signal) : m_signal(signal) {}

protected:
    void setupChildProcess() override
    {
        ProgramProcess::setupChildProcess();
        std::signal(m_signal, SIG_IGN);
    }

private:
    int m_signal;
};

// Sends the signal to the running program and waits for its end: a normal one, with the code of a run
// that completed (as a run ended as on Ctrl+Q did).
void signalAndWaitForTheEnd(testsupport::ProgramProcess& process, int signal)
{
    ASSERT_EQ(::kill(pid_t(process.processId()), signal), 0);
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << process.readAllStandardError().constData();
}

} // namespace

// A stop signal that the program was started with ignored stays ignored: sent in the middle of the
// run, it neither ends the run nor the program, and the run completes with every trial.
TEST_F(DemoTest, AStopSignalIgnoredFromTheStartLeavesTheRunToComplete)
{
    testsupport::writeFile(dir.filePath(QStringLiteral("ignored.vtx")),
                           "<text prompt>\n/items = (\"wait\")\n</text>\n"
                           "<trial waiting>\n/stimulustimes = [0 = prompt]\n/validresponse = (\" \")\n"
                           "/trialduration = 500\n</trial>\n"
                           "<block b>\n/trials = [1-3 = waiting]\n</block>\n");
    const QString data = dir.filePath(QStringLiteral("ignored_raw.vtdat"));
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal);
        QFile::remove(data);
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        IgnoringProgramProcess process(signal);
        process.setProcessEnvironment(childEnvironment(xdg.path(), {}, {}));
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY), QStringList{QStringLiteral("ignored.vtx")} << monkeyIds);
        ASSERT_TRUE(process.waitForStarted(10000));
        // The signal comes once the first trial is on file, with two more to run.
        for (int i = 0; i < 12000 && readData(data).records.isEmpty() && process.state() == QProcess::Running; ++i)
            QThread::msleep(5);
        ASSERT_FALSE(readData(data).records.isEmpty()) << log().constData();
        ASSERT_NO_FATAL_FAILURE(signalAndWaitForTheEnd(process, signal));
        const QByteArray text = log();
        EXPECT_FALSE(text.contains(QStringLiteral("Signal %1 received").arg(signal).toUtf8())) << text.constData();
        EXPECT_TRUE(text.contains("Script completed successfully.")) << text.constData();
        EXPECT_EQ(readData(data).records.size(), 3);
    }
}

// SIGTERM, Ctrl+C in the terminal, and the terminal's loss (a closed window, a dropped remote session)
// end a run as Ctrl+Q does: the interrupted trial recorded, the data file closed, the log saying so.
TEST_F(DemoTest, AStopSignalEndsARunAsCtrlQDoes)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QFile::remove(dir.filePath(QStringLiteral("wait_raw.vtdat")));
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        testsupport::ProgramProcess process;
        const WaitingRun waiting(*this, process);
        ASSERT_TRUE(waiting.armed) << log().constData();
        ASSERT_NO_FATAL_FAILURE(signalAndWaitForTheEnd(process, signal));
        const QByteArray text = log();
        EXPECT_TRUE(text.contains(QStringLiteral("Signal %1 received: the run ends as on Ctrl+Q.").arg(signal).toUtf8()))
            << text.constData();
        EXPECT_TRUE(text.contains("Script had Experiment Quit.")) << text.constData();
        EXPECT_TRUE(text.contains("Closed DataFile=")) << text.constData();
        EXPECT_TRUE(text.contains("Script completed successfully.")) << text.constData();
        const DataTable data = readData(dir.filePath(QStringLiteral("wait_raw.vtdat")));
        EXPECT_EQ(data.records.size(), 1);
    }
}
