/*
 * Turns participant ids or a random code into between-subjects group numbers and checks which
 * groups no expt serves. The first tests call assignGroupNumber() directly with an id, a group
 * count and a method. The later ones fill a script with small expts that carry nothing but their
 * /subjects settings, then compare the result of checkGroups() with the warnings it leaves in the
 * script. Both sides rest on the same wrap-around rule, ((n - 1) mod count) + 1, where group 0
 * means that none was assigned.
 */
#include "runtime/events/GroupAssignment.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/script/PlaceholderElement.h"
#include "runtime/model/Script.h"

#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// An expt with its /subjects settings, as the expt class will give them.
class GroupedExpt : public PlaceholderElement, public IGroupAssigned
{
public:
    // Takes the settings ready-made instead of parsing /subjects. The element type must be expt,
    // because the group check is about expts.
    GroupedExpt(const QString& name, int groupCount, const QList<int>& groups)
        : PlaceholderElement(name, QString(), ElementType::expt)
    {
        m_groups.groupCount = groupCount;
        m_groups.groups = groups;
    }
    // Returns the stored settings themselves, so a caller can also write to them.
    SubjectGroups& subjectGroups() override { return m_groups; }

private:
    SubjectGroups m_groups;
};

} // namespace

// The sign is dropped before the wrap-around: -5 counts as 5, and ((5 - 1) mod 4) + 1 = 1. An id
// of 0 gives the last group. The lowest 64-bit number has no positive counterpart in its own type;
// its size is a multiple of 4, so it must give group 4.
TEST(GroupAssignment, GroupNumbersFromIds)
{
    Script script;
    const struct {
        const char* id;
        int method;
        int count;
        int group;
    } cases[] = {
        {"5", SubjectGroups::GroupNumber, 4, 1},  {"0", SubjectGroups::GroupNumber, 4, 4},
        {"-1", SubjectGroups::GroupNumber, 4, 1}, {"-2", SubjectGroups::GroupNumber, 4, 2},
        {"4", SubjectGroups::GroupNumber, 4, 4},  {"-5", SubjectGroups::GroupNumber, 4, 1},
        {"6", SubjectGroups::SubjectNumber, 4, 2}, {"9223372036854775807", SubjectGroups::GroupNumber, 4, 3},
        {"-9223372036854775808", SubjectGroups::GroupNumber, 4, 4},
        // No groups: nothing to assign.
        {"3", SubjectGroups::GroupNumber, 0, 0},  {"3", SubjectGroups::GroupNumber, -2, 0},
    };
    // Lives across the whole loop: no row may report anything, not even those with a zero or
    // negative group count.
    testsupport::MessageRecorder recorder;
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        // The method decides which of the two ids counts.
        const QString groupId = c.method == SubjectGroups::GroupNumber ? id : QStringLiteral("x");
        // The id that doesn't count is "x". Reading it by mistake would raise a message and give
        // group 0.
        const QString subjectId = c.method == SubjectGroups::SubjectNumber ? id : QStringLiteral("x");
        EXPECT_EQ(script.assignGroupNumber(groupId, subjectId, 1, c.count, c.method), c.group) << c.id;
    }
    EXPECT_TRUE(recorder.texts().isEmpty());
}

// Both ids are non-numeric and differ from each other, so the text of the message shows which one
// was read.
TEST(GroupAssignment, ANonNumericIdIsReportedAndGivesNoGroup)
{
    Script script;
    // The message names the id the method reads.
    const struct {
        int method;
        const char* text;
    } cases[] = {{SubjectGroups::GroupNumber, "Invalid Group ID 'abc'. The group assignment method requires a numeric ID."},
                 {SubjectGroups::SubjectNumber, "Invalid Subject ID 'xyz'. The group assignment method requires a numeric ID."}};
    for (const auto& c : cases) {
        // A new recorder for each case, so exactly one message is expected every time.
        testsupport::MessageRecorder recorder;
        EXPECT_EQ(script.assignGroupNumber(QStringLiteral("abc"), QStringLiteral("xyz"), 1, 4, c.method), 0);
        ASSERT_EQ(recorder.messages().size(), 1u);
        EXPECT_EQ(recorder.messages().front().typeName(), QStringLiteral("ExecutionError"));
        EXPECT_EQ(recorder.texts().first(), QString::fromLatin1(c.text));
    }
}

// The first call draws a code from 1 to 32768, and later calls must return the same one, or a
// participant's group could change within a session.
TEST(GroupAssignment, TheRandomCodeIsDrawnOncePerScript)
{
    Script script;
    const int code = script.randomGroupCode();
    EXPECT_GE(code, 1);
    EXPECT_LE(code, 32768);
    EXPECT_EQ(script.randomGroupCode(), code);
    // The random method uses the code and leaves the ids alone, so "abc" does no harm: ((32768 -
    // 1) mod 4) + 1 = 4.
    EXPECT_EQ(script.assignGroupNumber(QStringLiteral("abc"), QString(), 32768, 4, SubjectGroups::Random), 4);
    // script.groupassignmentcode = 7 before the run.
    script.groupCode = 7;
    // A code set beforehand takes the place of a drawn one: ((7 - 1) mod 4) + 1 = 3.
    EXPECT_EQ(script.assignGroupNumber(QString(), QString(), script.randomGroupCode(), 4, SubjectGroups::Random), 3);
}

// Groups are checked up to the largest count among the expts, and a smaller expt serves a higher
// group by wrap-around. Neighbouring gaps are joined: with group 2 of 4 served, 1 stands alone and
// 3-4 share a warning. The case with a million groups still gives just two.
TEST(GroupAssignment, UnservedGroupsAreWarnedAbout)
{
    const struct {
        QList<QPair<int, QList<int>>> expts; // group count, groups
        QStringList warnings;
    } cases[] = {
        {{{2, {1}}, {2, {2}}}, {}},
        {{{2, {1}}}, {QStringLiteral("  /subjects: Between-subjects group 2 is unassigned.\n")}},
        // Group 3 of 3 is served by the first expt: ((3 - 1) mod 2) + 1 = 1.
        {{{2, {1}}, {3, {1, 2, 3}}}, {}},
        // A run of unassigned groups is one warning.
        {{{4, {2}}},
         {QStringLiteral("  /subjects: Between-subjects group 1 is unassigned.\n"),
          QStringLiteral("  /subjects: Between-subjects group 3-4 is unassigned.\n")}},
        {{{1000000, {1, 500000}}},
         {QStringLiteral("  /subjects: Between-subjects group 2-499999 is unassigned.\n"),
          QStringLiteral("  /subjects: Between-subjects group 500001-1000000 is unassigned.\n")}},
        // An expt without /subjects serves every group.
        {{{4, {2}}, {0, {}}}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        Script script;
        script.createBuiltInElements();
        // Numbers the expts e1, e2 and so on, so that their names stay distinct within a script.
        int number = 0;
        for (const auto& expt : c.expts)
            new GroupedExpt(QStringLiteral("e%1").arg(++number), expt.first, expt.second);
        // The return value and the list go together: true exactly when there is no warning.
        EXPECT_EQ(script.checkGroups(), c.warnings.isEmpty());
        EXPECT_EQ(script.warningTexts, c.warnings);
    }
}

// The first expt alone would leave group 2 unassigned. The second carries no group settings that
// the check can read, so it counts as serving everyone and the warning goes away.
TEST(GroupAssignment, AnExptWhoseSettingsCannotBeReadServesEveryGroup)
{
    Script script;
    new GroupedExpt(QStringLiteral("grouped"), 2, {1});
    script.createElement(ElementType::expt, QStringLiteral("plain"));
    EXPECT_TRUE(script.checkGroups());
    EXPECT_TRUE(script.warningTexts.isEmpty());
}
