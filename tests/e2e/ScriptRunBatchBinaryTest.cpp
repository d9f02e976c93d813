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

#include <gtest/gtest.h>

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
BatchOutcome runBatch(const QString& folder, const QString& script)
{
    testsupport::ProgramProcess process;
    process.setProcessEnvironment(testsupport::runEnvironment(folder + QStringLiteral("/xdg")));
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(VORTELAN_BINARY),
                  {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                   QStringLiteral("-m"), QStringLiteral("monkey")});
    BatchOutcome run;
    if (!process.waitForStarted(10000))
        return run;
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    if (!hang.isEmpty()) {
        ADD_FAILURE() << hang.toStdString();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1000;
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
    EXPECT_EQ(run.log, (QStringList{QStringLiteral("Script starting..."), QStringLiteral("Script starting..."),
                                    QStringLiteral("Script completed successfully."),
                                    QStringLiteral("Script starting..."),
                                    QStringLiteral("Script completed successfully.")}));
}

TEST(ScriptRunBinary, ABatchThatReachesItselfExitsAsFailed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("a.vtx")), "<values>\n/x = 1\n</values>\n");
    testsupport::writeFile(dir.filePath(QStringLiteral("batch.vtx")),
              "<batch main>\n/file = \"a.vtx\"\n/file = \"batch.vtx\"\n/file = \"a.vtx\"\n</batch>\n");
    const BatchOutcome run = runBatch(dir.path(), QStringLiteral("batch.vtx"));
    EXPECT_EQ(run.exitCode, 0);
    // The first file ran; the batch stopped at itself.
    EXPECT_EQ(run.log, (QStringList{QStringLiteral("Script starting..."), QStringLiteral("Script starting..."),
                                    QStringLiteral("Script completed successfully.")}));
}
