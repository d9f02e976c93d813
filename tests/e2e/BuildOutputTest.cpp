// The build output of whole scripts, read through the developer tool: every posted message in order,
// compared line by line with a golden file; and the tool's unzip and parse commands.
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString fixtureDir = QStringLiteral(VORTELAN_SOURCE_DIR "/tests/e2e/build");

// The default -1000 differs from the exit codes the tests expect, so a tool that never started or
// had to be given up on fails the exit code check instead of passing by accident.
struct ToolRun {
    int exitCode = -1000;
    QString out;
    QString err;
};

// Runs a program to its end and collects both output streams. The exit code tells three cases
// apart: -1000 when the program did not start or hung, -1 when it ended abnormally, otherwise its
// own code. An empty workingDir leaves the current folder of the test process in force.
ToolRun runTool(const QString& program, const QStringList& arguments, const QString& workingDir = QString())
{
    testsupport::ProgramProcess process;
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(10000))
        return run;
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    if (!hang.isEmpty()) {
        // The description of the hang takes the place of the error output, so a test that streams
        // err into its failure message shows why the run has no real exit code.
        run.err = hang;
        return run;
    }
    // QProcess gives a meaningful exitCode() only after a normal exit, so a crash is mapped to -1
    // here.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

ToolRun vtdev(const QStringList& arguments, const QString& workingDir = QString())
{
    return runTool(QStringLiteral(VORTELAN_VTDEV), arguments, workingDir);
}

// Lines that depend on the machine or on source lines become fixed: the fixture folder, the name of the
// screen, and the source line of a file report.
QStringList normalized(const QString& output)
{
    QString text = output;
    // The folder is replaced in both spellings, with links resolved and as configured, so the
    // result is the same whichever one the text carries.
    text.replace(QDir(fixtureDir).canonicalPath(), QStringLiteral("<dir>"));
    text.replace(fixtureDir, QStringLiteral("<dir>"));
    // The multiline option lets ^ and $ match at each line; without it they would match only at
    // the ends of the whole text. The captured prefix is kept and the rest of the line is dropped,
    // so "Display: 1: Left 60 Hz" ends up as "Display: 1: <name> ", with the trailing space.
    text.replace(QRegularExpression(QStringLiteral("^(ScriptBold\t\t\tDisplay: \\d+: ).*$"),
                                    QRegularExpression::MultilineOption),
                 QStringLiteral("\\1<name> "));
    text.replace(QRegularExpression(QStringLiteral("Line \\d+,")), QStringLiteral("Line n,"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Text that ends in a newline splits into one empty part too many: "a\nb\n" gives "a", "b" and
    // "". Only that last part goes, so blank lines further up still count, and empty output
    // becomes an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The golden file passes through the same replacements as the live output, so it may hold either
// raw output or the placeholders; a second pass leaves the placeholders unchanged.
QStringList golden(const QString& name)
{
    return normalized(QString::fromUtf8(testsupport::readFile(fixtureDir + QLatin1Char('/') + name)));
}

// Runs to the end of the longer list. QStringList::value() returns an empty string past the end,
// so a missing or surplus line of text shows up as a difference from "" rather than an access out
// of range. EXPECT_EQ carries on after a mismatch, so one run lists the differing lines, numbered
// from 1.
void expectSameLines(const QStringList& actual, const QStringList& expected)
{
    for (int i = 0; i < qMax(actual.size(), expected.size()); ++i) {
        EXPECT_EQ(actual.value(i).toStdString(), expected.value(i).toStdString()) << "line " << i + 1;
    }
}

} // namespace

// Exit code 1 belongs to the expected result: the load fails, yet its messages must still come out
// in the golden order.
TEST(BuildOutput, IncludesDuplicatesAndElementBlocksInDefinitionOrder)
{
    const QStringList expected = golden(QStringLiteral("main.messages"));
    // Without this check an empty golden file would match a tool that printed nothing.
    ASSERT_FALSE(expected.isEmpty());

    const ToolRun load = vtdev({QStringLiteral("messages"), fixtureDir + QStringLiteral("/main.vtx")});
    EXPECT_EQ(load.exitCode, 1) << load.err.toStdString();
    expectSameLines(normalized(load.out), expected);

    // A relative script path is taken from the current folder, as the runner takes it; validating
    // posts the same build.
    const ToolRun relative =
        vtdev({QStringLiteral("messages"), QStringLiteral("--validate"), QStringLiteral("main.vtx")}, fixtureDir);
    EXPECT_EQ(relative.exitCode, 1) << relative.err.toStdString();
    expectSameLines(normalized(relative.out), expected);
}

// Comparing the whole list shows that the error is the only message: none of the build lines that
// the same script gives in the test above may appear.
TEST(BuildOutput, AnInvalidFinishPageStopsTheLoad)
{
    const ToolRun run = vtdev({QStringLiteral("messages"), QStringLiteral("--finish-page"), QStringLiteral("ftp://x"),
                               fixtureDir + QStringLiteral("/main.vtx")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(normalized(run.out), QStringList{QStringLiteral("ScriptError\t\t\tThe specified finish page ftp://x is invalid.")});
}

TEST(BuildOutput, AScriptWithoutProblemsBuilds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile script(dir.filePath(QStringLiteral("plain.vtx")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("Commentary, and one element that cannot fail.\n<values>\n/x = 1\n</values>\n");
    // Closing flushes the text to disk before another process reads the file.
    script.close();

    const ToolRun run = vtdev({QStringLiteral("messages"), QStringLiteral("-g"), QStringLiteral("2"),
                               QStringLiteral("-s"), QStringLiteral("7"), script.fileName()});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QStringList lines = normalized(run.out);
    // The checks below count back from the end, so lines posted earlier may vary. Fewer than four
    // lines would make at() go out of range, hence the assertion that stops the test.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.at(lines.size() - 4), QStringLiteral("ScriptBold\t\t\tExtracting elements from %1... ")
                                              .arg(script.fileName()));
    EXPECT_EQ(lines.at(lines.size() - 3), QStringLiteral("ScriptBold\t\t\tParsing elements... "));
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("Text\t\t\t<values> "));
    EXPECT_EQ(lines.last(), QStringLiteral("ScriptBold\t\t\tResults... "));
}

TEST(BuildOutput, AnIncludePreconditionThatDoesNotCompileIsAScriptError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The included file exists but is empty, so neither a missing file nor its content can be the
    // cause of the error; only the precondition is left.
    QFile included(dir.filePath(QStringLiteral("a.vtx")));
    ASSERT_TRUE(included.open(QIODevice::WriteOnly));
    included.close();
    QFile script(dir.filePath(QStringLiteral("main.vtx")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("<include i> /precondition = [nosuch + 1] /file = \"a.vtx\" </include>\n");
    script.close();

    const ToolRun run = vtdev({QStringLiteral("messages"), script.fileName()});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    // Includes are numbered per script whatever the tag names them.
    EXPECT_TRUE(normalized(run.out).contains(QStringLiteral(
        "ScriptError\tinclude.include1\tprecondition\tExpression 'nosuch' is invalid. "
        "Expression contains an unknown element or property name.")))
        << run.out.toStdString();
}

// Builds four archives with the zip program: two that must unpack, one whose entry climbs out of
// the target folder and one that is encrypted.
TEST(DeveloperTool, UnzipExtractsSafeArchivesOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/pkg/sub"));
    QDir().mkpath(root + QStringLiteral("/a/b"));
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this lambda,
    // not the test. The file is closed when the lambda ends, so its bytes are on disk for the zip
    // calls.
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(root + QStringLiteral("/pkg/sub/a.vtx"), "<trial t>\n</trial>\n");
    write(root + QStringLiteral("/evil.txt"), "evil");
    // The working folder matters because zip stores names as they are given relative to it.
    auto zip = [&](const QString& workingDir, const QStringList& arguments) {
        const ToolRun run = runTool(QStringLiteral("zip"), QStringList{QStringLiteral("-q")} + arguments, workingDir);
        ASSERT_EQ(run.exitCode, 0) << "zip: " << run.err.toStdString();
    };
    zip(root + QStringLiteral("/pkg"), {QStringLiteral("-r"), root + QStringLiteral("/tree.zip"), QStringLiteral("sub")});
    // With -D the archive has no entries for folders, so the tool has to create "sub" from the
    // name "sub/a.vtx" alone.
    zip(root + QStringLiteral("/pkg"),
        {QStringLiteral("-r"), QStringLiteral("-D"), root + QStringLiteral("/nodirs.zip"), QStringLiteral("sub")});
    // Seen from a/b, the path ../../evil.txt leads to the file in the root folder, and the stored
    // name keeps both parent steps.
    zip(root + QStringLiteral("/a/b"), {root + QStringLiteral("/up.zip"), QStringLiteral("../../evil.txt")});
    // -P encrypts the entry and -0 stores it without compression. Zipping from inside pkg/sub
    // makes the stored name plain "a.vtx", which is the name in the expected error.
    zip(root + QStringLiteral("/pkg/sub"), {QStringLiteral("-P"), QStringLiteral("secret"), QStringLiteral("-0"),
                                            root + QStringLiteral("/locked.zip"), QStringLiteral("a.vtx")});

    for (const QString& archive : {QStringLiteral("tree.zip"), QStringLiteral("nodirs.zip")}) {
        const QString out = root + QStringLiteral("/out-") + archive;
        const ToolRun run = vtdev({QStringLiteral("unzip"), root + QLatin1Char('/') + archive, out});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(testsupport::readFile(out + QStringLiteral("/sub/a.vtx")), QByteArray("<trial t>\n</trial>\n"))
            << archive.toStdString();
    }

    const struct {
        const char* archive;
        const char* error;
    } refused[] = {
        {"up.zip", "Unsafe file name '../../evil.txt' in archive."},
        {"locked.zip", "Failed to open file 'a.vtx' from archive. Error: -102"},
    };
    for (const auto& c : refused) {
        const QString out = root + QStringLiteral("/x/refused");
        const ToolRun run = vtdev({QStringLiteral("unzip"), root + QLatin1Char('/') + QLatin1String(c.archive), out});
        EXPECT_EQ(run.exitCode, 1) << c.archive;
        // The tool's last line is the reason; the archive reader's debug lines come before it.
        EXPECT_EQ(run.err.trimmed().split(QLatin1Char('\n')).last().toStdString(), std::string(c.error));
        // An entry that could not be opened must not leave a file behind under its name.
        EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/a.vtx"))) << c.archive;
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/x/evil.txt")));
    }
    // The unsafe archive wrote nothing at all, not even the target folder.
    const ToolRun unsafe = vtdev({QStringLiteral("unzip"), root + QStringLiteral("/up.zip"), root + QStringLiteral("/y/z")});
    EXPECT_EQ(unsafe.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/y")));
    EXPECT_EQ(testsupport::readFile(root + QStringLiteral("/evil.txt")), QByteArray("evil"));
}

// The exit codes differ by outcome: 1 for a value with an error, 0 for a value that parses and 2
// for an attribute the element does not have. The setup text defines element a but not b, so the
// first table is half valid: the result is -1 and the error names b, while the stored set still
// holds a.
TEST(DeveloperTool, ParseRunsTheTableParserOfTheAttribute)
{
    const ToolRun run = vtdev({QStringLiteral("parse"), QStringLiteral("--setup"), QStringLiteral("text a"),
                               QStringLiteral("trial"), QStringLiteral("stimulusframes"), QStringLiteral("[1=a, b]")});
    EXPECT_EQ(run.exitCode, 1);
    // Skipping empty parts drops the one after the final newline; the remaining lines must match
    // in number and order.
    EXPECT_EQ(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("result\t-1"), QStringLiteral("stored\tset#1 mode 15 [a] at none"),
                           QStringLiteral("ScriptError\ttrial.subject\tstimulusframes\tCould not locate element 'b'.")}));

    const ToolRun text = vtdev({QStringLiteral("parse"), QStringLiteral("trial"), QStringLiteral("validresponse"),
                                QStringLiteral("(\"a\", \"b\")")});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains(QLatin1String("stored\t\"a\" | \"b\""))) << text.out.toStdString();

    const ToolRun none = vtdev({QStringLiteral("parse"), QStringLiteral("trial"), QStringLiteral("nosuchattribute"),
                                QStringLiteral("1")});
    EXPECT_EQ(none.exitCode, 2);
}
