// The <defaults> block of a whole build, read through the developer tool: every wrong setting reported
// under its attribute in the order the defaults parse them, then the checks after parsing.

#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include "runtime/base/Path.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QString defaultsFixtures = QStringLiteral(VORTELAN_SOURCE_DIR "/tests/e2e/defaults");

struct BuildRun
{
    int exitCode = -1000;
    QStringList lines;
};

// The tool on a simulated machine with these parallel ports (by default none, as on the build
// servers), whatever the host has.
BuildRun runTool(const QStringList& arguments, const QString& parallelPorts = QString())
{
    testsupport::ProgramProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORTELAN_SIMULATED_PARALLEL_PORTS"), parallelPorts);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VORTELAN_VTDEV), arguments);
    BuildRun run;
    if (!process.waitForStarted(10000))
        return run;
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    if (!hang.isEmpty()) {
        ADD_FAILURE() << hang.toStdString();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    out.replace(vortelan::productHomeUrl(), QStringLiteral("<home page>"));
    run.lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

BuildRun buildMessages(const QString& script, const QString& parallelPorts = QString())
{
    return runTool({QStringLiteral("messages"), defaultsFixtures + QLatin1Char('/') + script}, parallelPorts);
}

// The element block of the defaults: its header and every line up to the next header or section.
QStringList defaultsBlock(const QStringList& lines)
{
    const QString header = QStringLiteral("Text\t\t\t<defaults> ");
    const int start = lines.indexOf(header);
    if (start < 0)
        return {};
    QStringList block{header};
    for (int i = start + 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.startsWith(QLatin1String("Text\t\t\t<")) || line.startsWith(QLatin1String("ScriptBold\t")))
            break;
        block << line;
    }
    return block;
}

} // namespace

TEST(DefaultsBuild, EveryWrongSettingIsReportedUnderItsAttribute)
{
    const BuildRun run = buildMessages(QStringLiteral("bad.vtx"));
    EXPECT_EQ(run.exitCode, 1);
    QStringList expected = QString::fromUtf8(testsupport::readFile(defaultsFixtures + QStringLiteral("/bad.messages")))
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(expected.isEmpty());
    const QStringList block = defaultsBlock(run.lines);
    for (int i = 0; i < qMax(block.size(), expected.size()); ++i)
        EXPECT_EQ(block.value(i).toStdString(), expected.value(i).toStdString()) << "line " << i + 1;
    // No device is asked for a port the baud-rate table has no entry for.
    EXPECT_FALSE(run.lines.join(QLatin1Char('\n')).contains(QLatin1String("COM300")));
}

TEST(DefaultsBuild, GoodDefaultsBuildWithoutAMessage)
{
    const BuildRun run = buildMessages(QStringLiteral("good.vtx"));
    EXPECT_EQ(run.exitCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(defaultsBlock(run.lines), QStringList{QStringLiteral("Text\t\t\t<defaults> ")});
}

// The machine's first parallel port is the lowest LPT number whose device node exists; the tool's
// machine is the simulated one its environment names.
TEST(DefaultsBuild, TheFirstParallelPortOfTheMachine)
{
    EXPECT_EQ(defaultsBlock(buildMessages(QStringLiteral("lpt.vtx"), QStringLiteral("4,2")).lines),
              QStringList{QStringLiteral("Text\t\t\t<defaults> ")});
    EXPECT_EQ(defaultsBlock(buildMessages(QStringLiteral("lpt.vtx")).lines),
              (QStringList{QStringLiteral("Text\t\t\t<defaults> "),
                           QStringLiteral("ScriptError\tdefaults\tinputdevice\t'lpt' settings requires an LPT port!")}));
}

// The developer tool runs the same table: a row of the fixture file, through the command line.
TEST(DefaultsBuild, ToolParsesDefaultsSettings)
{
    const BuildRun quit = runTool({QStringLiteral("parse"), QStringLiteral("defaults"), QStringLiteral("quitcommand"),
                                   QStringLiteral("(ctrl+alt+16)")});
    EXPECT_EQ(quit.exitCode, 0);
    EXPECT_EQ(quit.lines, (QStringList{QStringLiteral("result\t13"),
                                       QStringLiteral("stored\tmodifiers 3 virtualkey 0 scancode 16")}));

    const BuildRun lpt = runTool({QStringLiteral("parse"), QStringLiteral("--setup"), QStringLiteral("parallel 3"),
                                  QStringLiteral("trial"), QStringLiteral("inputdevice"), QStringLiteral("lpt")});
    EXPECT_EQ(lpt.exitCode, 0);
    EXPECT_EQ(lpt.lines.value(1), QStringLiteral("stored\tkind 7 port 3 name \"\" no device; parallel LPT3 input"));
}
