// Values and variables elements through the whole load, read with the developer tool: the messages
// a script author sees in the order the build posts them, and whether the load succeeds.
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QString fixtureDir = QStringLiteral(VORTELAN_SOURCE_DIR "/tests/e2e/builtins");

struct Load
{
    int exitCode = -1000;
    QStringList lines;
};

// vtdev messages with the arguments, on a fixture; the lines after "Parsing elements... ", where the
// elements' own messages begin.
Load load(const QString& script, const QStringList& arguments = {})
{
    QProcess process;
    process.start(QStringLiteral(VORTELAN_VTDEV),
                  QStringList{QStringLiteral("messages")} + arguments + QStringList{fixtureDir + QLatin1Char('/') + script});
    Load result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QStringList all = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    const int parsing = all.indexOf(QStringLiteral("ScriptBold\t\t\tParsing elements... "));
    EXPECT_GE(parsing, 0) << all.join(QLatin1Char('\n')).toStdString();
    for (int i = parsing + 1; i < all.size(); ++i) {
        if (!all.at(i).isEmpty())
            result.lines.append(all.at(i));
    }
    return result;
}

} // namespace

TEST(builtin_load_path, AValueDefinedTwiceIsWarnedAboutOnce)
{
    const Load run = load(QStringLiteral("twice.vtx"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("Text\t\t\t<values> "),
                                      QStringLiteral("ScriptWarning\tvalues\tx\tThe value 'x' is defined more than once."),
                                      QStringLiteral("ScriptBold\t\t\tResults... ")}))
        << run.lines.join(QLatin1Char('|')).toStdString();
}

TEST(builtin_load_path, ANonNumericSubjectIdFailsTheLoad)
{
    const Load run = load(QStringLiteral("groups.vtx"), {QStringLiteral("-s"), QStringLiteral("abc")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines,
              (QStringList{QStringLiteral("Text\t\t\t<variables> "),
                           QStringLiteral("ScriptError\tvariables\t\tInvalid Subject ID 'abc'. The group assignment "
                                          "method requires a numeric ID."),
                           QStringLiteral("ScriptBold\t\t\tResults... ")}));

    const Load numeric = load(QStringLiteral("groups.vtx"), {QStringLiteral("-s"), QStringLiteral("3")});
    EXPECT_EQ(numeric.exitCode, 0) << numeric.lines.join(QLatin1Char('|')).toStdString();
}

TEST(builtin_load_path, AGroupWithoutATableIsReported)
{
    const Load run = load(QStringLiteral("unassigned.vtx"), {QStringLiteral("-s"), QStringLiteral("1")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("Text\t\t\t<variables> "),
                                      QStringLiteral("ScriptError\tvariables\t\tGroup 2 is unassigned."),
                                      QStringLiteral("ScriptBold\t\t\tResults... ")}));
}
