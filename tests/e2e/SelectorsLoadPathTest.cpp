// Counters and lists through the whole load, read with the developer tool: what a script author sees
// of a list's pool and of counters that follow each other, and whether the load succeeds.
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QString fixtureDir = QStringLiteral(VORTELAN_SOURCE_DIR "/tests/e2e/selectors");

struct Load
{
    int exitCode = -1000;
    QStringList lines;
};

// vtdev messages on a fixture; the lines after "Parsing elements... ", where the elements' own
// messages begin.
Load load(const QString& script)
{
    QProcess process;
    process.start(QStringLiteral(VORTELAN_VTDEV), {QStringLiteral("messages"), fixtureDir + QLatin1Char('/') + script});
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

TEST(selector_load_path, ProbabilitiesThatDoNotAddUpFailTheLoad)
{
    const Load run = load(QStringLiteral("sum.vtx"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("Text\t\t\t<list l> "),
                                      QStringLiteral("ScriptError\tlist.l\titemprobabilities\tThe sum of the "
                                                     "probabilities must be 1. The current sum is 0.6."),
                                      QStringLiteral("ScriptBold\t\t\tResults... ")}))
        << run.lines.join(QLatin1Char('|')).toStdString();
}

// The second counter finds the loop; the build ends instead of following the links for ever.
TEST(selector_load_path, CountersThatFollowEachOtherAreReported)
{
    const Load run = load(QStringLiteral("links.vtx"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("Text\t\t\t<counter c> "), QStringLiteral("Text\t\t\t<counter d> "),
                                      QStringLiteral("ScriptError\tcounter.d\tselect\tCan not link to an element that "
                                                     "links back to this element."),
                                      QStringLiteral("ScriptBold\t\t\tResults... ")}))
        << run.lines.join(QLatin1Char('|')).toStdString();
}

TEST(selector_load_path, AnAdjustedPoolIsOnlyAWarning)
{
    const Load run = load(QStringLiteral("pool.vtx"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines,
              (QStringList{QStringLiteral("Text\t\t\t<counter order> "), QStringLiteral("Text\t\t\t<counter follow> "),
                           QStringLiteral("Text\t\t\t<list words> "),
                           QStringLiteral("ScriptWarning\tlist.words\tpoolsize\tIn order to more precisely satisfy the "
                                          "probabilities specified in /itemsprobabilities, the size of the selection "
                                          "pool was adjusted from 8 to 9."),
                           QStringLiteral("ScriptBold\t\t\tResults... ")}))
        << run.lines.join(QLatin1Char('|')).toStdString();
}
