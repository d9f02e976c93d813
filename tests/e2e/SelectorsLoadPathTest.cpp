// Counters and lists through the whole load, read with the developer tool: what a script author sees
// of a list's pool and of counters that follow each other, and whether the load succeeds.
#include "support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QString selectorFixtures = QStringLiteral(VORTELAN_SOURCE_DIR "/tests/e2e/selectors");

using Load = testsupport::ElementMessages;

Load loadSelectors(const QString& script)
{
    return testsupport::elementMessages(selectorFixtures + QLatin1Char('/') + script);
}

} // namespace

TEST(selector_load_path, ProbabilitiesThatDoNotAddUpFailTheLoad)
{
    const Load run = loadSelectors(QStringLiteral("sum.vtx"));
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
    const Load run = loadSelectors(QStringLiteral("links.vtx"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("Text\t\t\t<counter c> "), QStringLiteral("Text\t\t\t<counter d> "),
                                      QStringLiteral("ScriptError\tcounter.d\tselect\tCan not link to an element that "
                                                     "links back to this element."),
                                      QStringLiteral("ScriptBold\t\t\tResults... ")}))
        << run.lines.join(QLatin1Char('|')).toStdString();
}

TEST(selector_load_path, AnAdjustedPoolIsOnlyAWarning)
{
    const Load run = loadSelectors(QStringLiteral("pool.vtx"));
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
