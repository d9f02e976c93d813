// The <defaults> block of a whole build, read through the developer tool: every wrong setting reported
// under its attribute in the order the defaults parse them, then the checks after parsing.

#include "support/TestSupport.h"

#include "runtime/Path.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QString fixtureDir = QStringLiteral(VORTELAN_SOURCE_DIR "/tests/e2e/defaults");

struct BuildRun
{
    int exitCode = -1000;
    QStringList lines;
};

// A machine without parallel ports, as on the build servers, whatever the host has.
BuildRun buildMessages(const QString& script)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORTELAN_SIMULATED_PARALLEL_PORTS"), QString());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VORTELAN_VTDEV), {QStringLiteral("messages"), fixtureDir + QLatin1Char('/') + script});
    BuildRun run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    out.replace(vortelan::productHomeUrl(), QStringLiteral("<home page>"));
    run.lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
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
    QStringList expected = QString::fromUtf8(testsupport::readFile(fixtureDir + QStringLiteral("/bad.messages")))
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
