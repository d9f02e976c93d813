// A batch script through the real binary: every file runs in the same process, and the exit code and
// the log say how the batch ended.
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct BatchOutcome
{
    int exitCode = -1000;
    QStringList log;
};

// The text field of every line of the first Vortelan.log below root.
QStringList logTexts(const QString& root)
{
    QDirIterator it(root, {QStringLiteral("Vortelan.log")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            texts << text.section(QLatin1Char('\t'), -1);
    }
    return texts;
}

// Runs the batch in its folder in monkey mode, with private XDG folders below that folder.
BatchOutcome runBatch(const QString& folder, const QString& script, const QString& subject = QStringLiteral("1"),
                      const QString& group = QStringLiteral("1"), QString* console = nullptr)
{
    testsupport::ProgramProcess process;
    process.setProcessEnvironment(testsupport::runEnvironment(folder + QStringLiteral("/xdg")));
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(VORTELAN_BINARY),
                  {script, QStringLiteral("-s"), subject, QStringLiteral("-g"), group, QStringLiteral("-m"),
                   QStringLiteral("monkey")});
    BatchOutcome run;
    if (!process.waitForStarted(10000))
        return run;
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    if (!hang.isEmpty()) {
        ADD_FAILURE() << hang.toStdString();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1000;
    if (console)
        *console = QString::fromUtf8(process.readAllStandardError());
    QStringList outcome;
    for (const QString& text : logTexts(folder + QStringLiteral("/xdg"))) {
        if (text.startsWith(QLatin1String("Script ")))
            outcome << text;
    }
    run.log = outcome;
    return run;
}

const QByteArray batchText = "<batch main>\n/file = \"a.vtx\"\n/file = \"b.vtx\"\n</batch>\n";

} // namespace

TEST(ScriptRunBinary, ABatchRunsEachFileAndExitsAsCompleted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("a.vtx")), "<values>\n/x = 1\n</values>\n");
    testsupport::writeFile(dir.filePath(QStringLiteral("b.vtx")), "<values>\n/x = 2\n</values>\n");
    testsupport::writeFile(dir.filePath(QStringLiteral("batch.vtx")), batchText);
    const BatchOutcome run = runBatch(dir.path(), QStringLiteral("batch.vtx"));
    EXPECT_EQ(run.exitCode, 1);
    // Each file's run, then the batch's own end.
    EXPECT_EQ(run.log, (QStringList{QStringLiteral("Script starting..."), QStringLiteral("Script starting..."),
                                    QStringLiteral("Script completed successfully."),
                                    QStringLiteral("Script starting..."),
                                    QStringLiteral("Script completed successfully."),
                                    QStringLiteral("Script completed successfully.")}));
}

TEST(ScriptRunBinary, ABatchThatReachesItselfExitsAsFailed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("a.vtx")), "<values>\n/x = 1\n</values>\n");
    testsupport::writeFile(dir.filePath(QStringLiteral("batch.vtx")),
              "<batch main>\n/file = \"a.vtx\"\n/file = \"batch.vtx\"\n/file = \"a.vtx\"\n</batch>\n");
    QString console;
    const BatchOutcome run = runBatch(dir.path(), QStringLiteral("batch.vtx"), QStringLiteral("1"), QStringLiteral("1"), &console);
    EXPECT_EQ(run.exitCode, 0);
    // The first file ran; the batch stopped at itself, said so and ended failed.
    EXPECT_EQ(run.log, (QStringList{QStringLiteral("Script starting..."), QStringLiteral("Script starting..."),
                                    QStringLiteral("Script completed successfully."), QStringLiteral("Script failed!")}));
    const QString stop = QStringLiteral("Batch stopped by '%1', which did not complete. Not run: '%2'.")
                             .arg(dir.filePath(QStringLiteral("batch.vtx")), dir.filePath(QStringLiteral("a.vtx")));
    EXPECT_TRUE(logTexts(dir.filePath(QStringLiteral("xdg"))).contains(stop)) << console.toStdString();
    EXPECT_EQ(console.count(stop), 1) << console.toStdString();
}

// A file that fails stops the batch: the log and the console name it and the files that did not run,
// those of the batches after it too, and the batch ends failed after the file's own end.
TEST(ScriptRunBinary, AFailingFileStopsTheBatchAndIsNamedWithThoseThatDidNotRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("a.vtx")), "<values>\n/x = 1\n</values>\n");
    // A medium that is not there: the file's run reports an error and fails.
    testsupport::writeFile(dir.filePath(QStringLiteral("b.vtx")),
                           "<picture p>\n/items = (\"missing.png\")\n</picture>\n<trial t>\n/stimulusframes = [1 = p]\n"
                           "/timeout = 1\n</trial>\n<block b>\n/trials = [1 = t]\n</block>\n");
    for (const char* name : {"c.vtx", "d.vtx"})
        testsupport::writeFile(dir.filePath(QLatin1String(name)), "<values>\n/x = 3\n</values>\n");
    testsupport::writeFile(dir.filePath(QStringLiteral("batch.vtx")),
                           "<batch one>\n/file = \"a.vtx\"\n/file = \"b.vtx\"\n/file = \"c.vtx\"\n</batch>\n"
                           "<batch two>\n/file = \"d.vtx\"\n</batch>\n");
    QString console;
    const BatchOutcome run = runBatch(dir.path(), QStringLiteral("batch.vtx"), QStringLiteral("1"), QStringLiteral("1"), &console);
    EXPECT_EQ(run.exitCode, 0) << console.toStdString();
    const QStringList texts = logTexts(dir.filePath(QStringLiteral("xdg")));
    const QString stop = QStringLiteral("Batch stopped by '%1', which did not complete. Not run: '%2', '%3'.")
                             .arg(dir.filePath(QStringLiteral("b.vtx")), dir.filePath(QStringLiteral("c.vtx")),
                                  dir.filePath(QStringLiteral("d.vtx")));
    EXPECT_TRUE(texts.contains(stop)) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(console.count(stop), 1) << console.toStdString();
    ASSERT_FALSE(run.log.isEmpty());
    EXPECT_EQ(run.log.last(), QStringLiteral("Script failed!")) << run.log.join(QLatin1Char('\n')).toStdString();
    // The batch's start and the first file's: the second failed as it loaded.
    EXPECT_EQ(run.log.filter(QStringLiteral("Script starting...")).size(), 2) << run.log.join(QLatin1Char('\n')).toStdString();
}

// An id the batch's group assignment cannot read runs nothing: that is a failed run, as the same
// mistake in an expt is, and the message names the id it could not read.
TEST(ScriptRunBinary, ABatchWhoseGroupCannotBeAssignedExitsAsFailed)
{
    const struct {
        const char* method;
        const char* subject;
        const char* group;
        const char* message;
    } cases[] = {
        {"subjectnumber", "P01", "1", "Invalid Subject ID 'P01'."},
        {"groupnumber", "1", "abc", "Invalid Group ID 'abc'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        testsupport::writeFile(dir.filePath(QStringLiteral("a.vtx")), "<values>\n/x = 1\n</values>\n");
        testsupport::writeFile(dir.filePath(QStringLiteral("batch.vtx")),
                               QByteArray("<batch main>\n/subjects = (1 of 1)\n/groupassignment = ") + c.method
                                   + "\n/file = \"a.vtx\"\n</batch>\n");
        QString console;
        const BatchOutcome run = runBatch(dir.path(), QStringLiteral("batch.vtx"), QLatin1String(c.subject),
                                          QLatin1String(c.group), &console);
        EXPECT_EQ(run.exitCode, 0) << console.toStdString();
        const QString message =
            QLatin1String(c.message) + QStringLiteral(" The group assignment method requires a numeric ID.");
        EXPECT_TRUE(console.contains(message)) << console.toStdString();
        EXPECT_TRUE(logTexts(dir.filePath(QStringLiteral("xdg"))).contains(message));
        // The batch's own start and end only: its file never ran.
        EXPECT_EQ(run.log, (QStringList{QStringLiteral("Script starting..."), QStringLiteral("Script failed!")}));
    }
}

// Ctrl+Q ends only the script it quits; a stop signal asks the program to end: the script that runs
// ends as a quit, its interrupted trial recorded, and no further file of the batch runs.
TEST(ScriptRunBinary, AStopSignalEndsTheBatchWithTheScriptItQuits)
{
    const QByteArray passing = "<trial t>\n/validresponse = (\" \")\n/timeout = 1\n</trial>\n"
                               "<block b>\n/trials = [1 = t]\n</block>\n";
    const QByteArray waiting = "<text prompt>\n/items = (\"wait\")\n</text>\n"
                               "<trial waiting>\n/stimulustimes = [0 = prompt]\n/validresponse = (\" \")\n"
                               "/timeout = 100000\n</trial>\n<block b>\n/trials = [1-3 = waiting]\n</block>\n";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"a.vtx", "c.vtx", "d.vtx"})
            testsupport::writeFile(dir.filePath(QLatin1String(name)), passing);
        testsupport::writeFile(dir.filePath(QStringLiteral("b.vtx")), waiting);
        testsupport::writeFile(dir.filePath(QStringLiteral("batch.vtx")),
                               "<batch main>\n/file = \"a.vtx\"\n/file = \"b.vtx\"\n/file = \"c.vtx\"\n"
                               "/file = \"d.vtx\"\n</batch>\n");
        testsupport::ProgramProcess process;
        process.setProcessEnvironment(testsupport::runEnvironment(dir.filePath(QStringLiteral("xdg"))));
        process.setWorkingDirectory(dir.path());
        // Nobody answers: the second file's trial waits until the signal.
        process.start(QStringLiteral(VORTELAN_BINARY),
                      {QStringLiteral("batch.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                       QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("human")});
        ASSERT_TRUE(process.waitForStarted(10000));
        // Each file's run says at its start which priority it runs at; the second's trial waits.
        const auto secondWaits = [&] {
            return testsupport::readFile(dir.filePath(QStringLiteral("xdg/data/Vortelan/Logs/Vortelan.log")))
                       .count("\tPriority=")
                >= 2;
        };
        for (int i = 0; i < 2400 && !secondWaits() && process.state() == QProcess::Running; ++i)
            QThread::msleep(50);
        ASSERT_TRUE(secondWaits()) << "the second file's run never began";
        ASSERT_EQ(::kill(pid_t(process.processId()), signal), 0);
        const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        // The exit code of a run that had a quit.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1) << process.readAllStandardError().constData();
        EXPECT_EQ(testsupport::readDataFile(dir.filePath(QStringLiteral("a_raw.vtdat"))).records.size(), 1);
        EXPECT_EQ(testsupport::readDataFile(dir.filePath(QStringLiteral("b_raw.vtdat"))).records.size(), 1);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("c_raw.vtdat"))));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("d_raw.vtdat"))));
        const QStringList texts = logTexts(dir.filePath(QStringLiteral("xdg")));
        // The batch's own start, and the first file's and the second's runs.
        EXPECT_EQ(texts.filter(QStringLiteral("Script starting...")).size(), 3) << texts.join(QLatin1Char('\n')).toStdString();
        // The first file's end and the batch's, which ends as its exit code says.
        EXPECT_EQ(texts.filter(QStringLiteral("Script completed successfully.")).size(), 2 + 1);
        EXPECT_EQ(texts.filter(QStringLiteral("Script had Experiment Quit.")).size(), 1);
        EXPECT_TRUE(texts.contains(QStringLiteral("A stop signal ended the batch: no further script runs.")))
            << texts.join(QLatin1Char('\n')).toStdString();
    }
}
