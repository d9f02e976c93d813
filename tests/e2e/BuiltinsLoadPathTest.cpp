// Values and variables elements through the whole load, read with the developer tool: the messages
// a script author sees in the order the build posts them, and whether the load succeeds.
#include "support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QString builtinFixtures = QStringLiteral(VORTELAN_SOURCE_DIR "/tests/e2e/builtins");

using Load = testsupport::ElementMessages;

// The lines that come back begin at the tag line of the first element, as the expected lists below
// show, so the tests need not deal with the messages posted before it.
Load loadBuiltins(const QString& script, const QStringList& arguments = {})
{
    return testsupport::elementMessages(builtinFixtures + QLatin1Char('/') + script, arguments);
}

} // namespace

// A warning does not fail the load, hence exit code 0. Comparing the complete list is what proves
// that the warning is posted only once.
TEST(builtin_load_path, AValueDefinedTwiceIsWarnedAboutOnce)
{
    const Load run = loadBuiltins(QStringLiteral("twice.vtx"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("Text\t\t\t<values> "),
                                      QStringLiteral("ScriptWarning\tvalues\tx\tThe value 'x' is defined more than once."),
                                      QStringLiteral("ScriptBold\t\t\tResults... ")}))
        << run.lines.join(QLatin1Char('|')).toStdString();
}

// The error does not cut the build short, since the results line still follows it. The two tabs
// after "variables" leave the property column empty.
TEST(builtin_load_path, ANonNumericSubjectIdFailsTheLoad)
{
    const Load run = loadBuiltins(QStringLiteral("groups.vtx"), {QStringLiteral("-s"), QStringLiteral("abc")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines,
              (QStringList{QStringLiteral("Text\t\t\t<variables> "),
                           QStringLiteral("ScriptError\tvariables\t\tInvalid Subject ID 'abc'. The group assignment "
                                          "method requires a numeric ID."),
                           QStringLiteral("ScriptBold\t\t\tResults... ")}));

    // The same script loads with a numeric ID, so the failure above comes from the ID and not from
    // the script.
    const Load numeric = loadBuiltins(QStringLiteral("groups.vtx"), {QStringLiteral("-s"), QStringLiteral("3")});
    EXPECT_EQ(numeric.exitCode, 0) << numeric.lines.join(QLatin1Char('|')).toStdString();
}

// The subject ID is numeric here, which leaves the unassigned group as the only error.
TEST(builtin_load_path, AGroupWithoutATableIsReported)
{
    const Load run = loadBuiltins(QStringLiteral("unassigned.vtx"), {QStringLiteral("-s"), QStringLiteral("1")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("Text\t\t\t<variables> "),
                                      QStringLiteral("ScriptError\tvariables\t\tGroup 2 is unassigned."),
                                      QStringLiteral("ScriptBold\t\t\tResults... ")}));
}
