/*
 * Checks how a variables element picks one of its groups for a subject and how the names listed in
 * that group are then replaced. A test hands attribute text and ids to
 * VariablesWorld::variables(), which parses them on the script's own variables element; the group
 * is chosen during that parse, so the ids have to be in place first. The outcome is read back from
 * the current group number, the current list, the messages in their order, and lookups through
 * substituteGroupName() or the element finders. One test calls assignGroup() and another
 * parseGroup() directly, to reach failures without a full definition.
 */
#include "BuiltinTestSupport.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/script/PlaceholderElement.h"
#include "runtime/expressions/VariableList.h"
#include "runtime/expressions/VariableManager.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

struct VariablesWorld : BuiltinWorld
{
    VariablesWorld()
    {
        script->createBuiltInElements();
        // Definitions are parsed with this flag set; the Properties test clears it before it
        // evaluates expressions.
        script->isBuilding = true;
    }

    // The variables element of one definition, parsed (and its group assigned) with the ids given.
    VariableManager* variables(const char* body, const char* groupId = "", const char* subjectId = "")
    {
        // Parsing reads both ids when it assigns the group, so setting them after parse() would
        // come too late. An empty id counts as not specified.
        script->groupId = QString::fromUtf8(groupId);
        script->subjectId = QString::fromUtf8(subjectId);
        Element* element = script->createElement(ElementType::variables, QString());
        EXPECT_NE(element, nullptr);
        // The tests inspect script->variables rather than this local pointer, so the two must be
        // the same element.
        EXPECT_EQ(element, static_cast<Element*>(script->variables));
        const QString text = QString::fromUtf8(body);
        element->setDefinition(text, 0, text.size());
        element->parse();
        return script->variables;
    }

    // The type name goes in front of the text so that severity is compared too: "ScriptWarning:
    // Missing ')'" and "ScriptError: Missing ')'" differ only there.
    static QStringList messageTexts(const Element* element)
    {
        QStringList texts;
        for (const DiagnosticMessage& message : element->messages)
            texts.append(message.typeName() + QLatin1String(": ") + message.text());
        return texts;
    }
};

// Both groups define the same name with different values, so the text substituted for target tells
// which group is current.
const char* const twoGroups = "/group = (1 of 2) (target = t1) /group = (2 of 2) (target = t2) "
                              "/groupassignment = groupnumber";

} // namespace

// Ids outside 1 to 2 wrap round instead of failing: 3 comes back to group 1, 0 steps back to 2 and
// -1 to 1. The last case is the lowest signed 64-bit number, which cannot be negated or lowered by
// one without overflow.
TEST(variable_groups, GroupIdsMapOntoTheGroups)
{
    const struct
    {
        const char* groupId;
        int group;
        const char* target;
    } cases[] = {{"1", 1, "t1"}, {"2", 2, "t2"}, {"3", 1, "t1"}, {"0", 2, "t2"}, {"-2", 2, "t2"},
                 {"-1", 1, "t1"}, {"-9223372036854775808", 2, "t2"}};
    for (const auto& c : cases) {
        VariablesWorld world;
        VariableManager* variables = world.variables(twoGroups, c.groupId);
        EXPECT_TRUE(variables->messages.isEmpty()) << c.groupId;
        EXPECT_EQ(variables->currentGroupNumber, c.group) << c.groupId;
        ASSERT_NE(variables->currentList, nullptr) << c.groupId;
        // The definition spells the name target; asking for Target shows that case does not
        // matter.
        EXPECT_EQ(substituteGroupName(world.script.get(), QStringLiteral("Target")), QString::fromLatin1(c.target))
            << c.groupId;
    }
}

TEST(variable_groups, SubjectIdsAndRandomAssignment)
{
    {
        // By subject id, also when /groupassignment is not given.
        VariablesWorld world;
        // Subject 7 goes once round the four groups and three further, which gives group 3.
        VariableManager* variables = world.variables(
            "/group = (1 of 4) (a = x1) /group = (2 of 4) (a = x2) /group = (3 of 4) (a = x3) /group = (4 of 4) (a = x4)",
            "", "7");
        EXPECT_EQ(variables->currentGroupNumber, 3);
        EXPECT_EQ(variables->groupCount, 4);
        EXPECT_EQ(substituteGroupName(world.script.get(), QStringLiteral("A")), QStringLiteral("x3"));
    }
    // The draw is not fixed, so it is repeated and only its range is checked. Both ids stay empty,
    // as random assignment needs neither.
    for (int run = 0; run < 20; ++run) {
        VariablesWorld world;
        VariableManager* variables = world.variables(
            "/groupassignment = random /group = (1 of 3) (a = x) /group = (2 of 3) (a = y) /group = (3 of 3) (a = z)");
        EXPECT_GE(variables->currentGroupNumber, 1);
        EXPECT_LE(variables->currentGroupNumber, 3);
        EXPECT_NE(variables->currentList, nullptr);
    }
}

// After a failed assignment the number is 0, the list is null and a name comes back unchanged. The
// rows with a missing id supply the other one, which must not be used in its place.
TEST(variable_groups, FailedAssignmentsSubstituteNothing)
{
    const struct
    {
        const char* assignment;
        const char* groupId;
        const char* subjectId;
        const char* message;
    } cases[] = {
        {"", "", "abc", "Invalid Subject ID 'abc'. The group assignment method requires a numeric ID."},
        {"subjectnumber", "1", "", "Subject ID was not specified."},
        {"groupnumber", "x1", "1", "Invalid Group ID 'x1'. The group assignment method requires a numeric ID."},
        {"groupnumber", "", "1", "Group ID was not specified."},
    };
    for (const auto& c : cases) {
        VariablesWorld world;
        QByteArray body = "/group = (1 of 2) (target = t1) /group = (2 of 2) (target = t2)";
        // The first row leaves the attribute out altogether, and its message shows that the
        // subject id is then used.
        if (*c.assignment)
            body += QByteArray(" /groupassignment = ") + c.assignment;
        VariableManager* variables = world.variables(body.constData(), c.groupId, c.subjectId);
        EXPECT_EQ(VariablesWorld::messageTexts(variables),
                  QStringList{QStringLiteral("ScriptError: ") + QString::fromUtf8(c.message)})
            << c.message;
        EXPECT_EQ(variables->currentGroupNumber, 0);
        EXPECT_EQ(variables->currentList, nullptr);
        EXPECT_EQ(substituteGroupName(world.script.get(), QStringLiteral("target")), QStringLiteral("target"));
    }

    VariablesWorld world;
    VariableManager* variables = world.variables("/group = (1 of 2) (target = t1)", "1", "1");
    // The definition names only group 1 of 2, so parsing has already reported group 2 as
    // unassigned. Clearing leaves just what assignGroup() adds.
    variables->messages.clear();
    variables->groupAssignment = 7;
    variables->assignGroup();
    EXPECT_EQ(VariablesWorld::messageTexts(variables),
              QStringList{QStringLiteral(
                  "ScriptError: Unknown groupassignment. Please specify random, groupnumber, or subjectnumber")});
}

TEST(variable_groups, ValidationOfGroupNumbers)
{
    {
        VariablesWorld world;
        // Subject 2 lands on the one group that neither setting names, so there is no list to make
        // current besides the error.
        VariableManager* variables = world.variables("/group = (1 of 3) (a = x) /group = (3 of 3) (a = z)", "", "2");
        EXPECT_EQ(VariablesWorld::messageTexts(variables), QStringList{QStringLiteral("ScriptError: Group 2 is unassigned.")});
        EXPECT_EQ(variables->currentList, nullptr);
    }
    {
        // A non-empty default serves the groups no /group names.
        VariablesWorld world;
        VariableManager* variables =
            world.variables("/group = (1 of 3) (a = x) /group = (3 of 3) (a = z) /default = (a = d)", "", "2");
        EXPECT_TRUE(variables->messages.isEmpty());
        EXPECT_EQ(variables->currentList, variables->defaultList);
        EXPECT_EQ(substituteGroupName(world.script.get(), QStringLiteral("a")), QStringLiteral("d"));
        // The default is not consulted for a name that the current group lacks.
        EXPECT_EQ(substituteGroupName(world.script.get(), QStringLiteral("b")), QStringLiteral("b"));
    }
    {
        VariablesWorld world;
        // Group 1 appears in both settings and 5 exceeds the total of 2. Both faults are reported,
        // yet the first setting keeps group 1, so subject 1 still gets its value.
        VariableManager* variables =
            world.variables("/group = (1, 2 of 2) (a = first) /group = (1 5 of 2) (a = second)", "", "1");
        EXPECT_EQ(VariablesWorld::messageTexts(variables),
                  (QStringList{QStringLiteral("ScriptError: Group 1 was specified more than once."),
                               QStringLiteral("ScriptError: Group number 5 is greater than the total number of groups.")}));
        EXPECT_EQ(substituteGroupName(world.script.get(), QStringLiteral("a")), QStringLiteral("first"));
    }
}

// However large the count, the first hundred unassigned groups are named, in order, walking the gaps
// between the numbers given, and the rest are counted in one message; a lone one left over is named.
TEST(variable_groups, UnassignedGroupsAreNamedUpToAHundredAndTheRestCounted)
{
    // With 102 groups and one assigned, 101 remain: a hundred names would leave a single group, so
    // it is named as well. With 103, 102 remain: 2 to 101 are named and the other 2 are counted.
    const struct
    {
        const char* groups;
        QVector<QPair<int, int>> named; // ranges of the named groups, in order
        qint64 more;                    // the count in the closing message; 0 for none
    } cases[] = {
        {"(1 of 101)", {{2, 101}}, 0},
        {"(1 of 102)", {{2, 102}}, 0},
        {"(1 of 103)", {{2, 101}}, 2},
        {"(101 of 103)", {{1, 100}}, 2},
        {"(2, 50 of 2147483647)", {{1, 1}, {3, 49}, {51, 102}}, 2147483647LL - 2 - 100},
        {"(1 of 100000000)", {{2, 101}}, 100000000LL - 1 - 100},
    };
    for (const auto& c : cases) {
        VariablesWorld world;
        const QByteArray body = QByteArray("/group = ") + c.groups + " (a = x)";
        VariableManager* variables = world.variables(body.constData(), "", "1");
        QStringList expected;
        // In the row that assigns 2 and 50, the ranges hold 1 + 47 + 52 = 100 names.
        for (const auto& range : c.named) {
            for (int number = range.first; number <= range.second; ++number)
                expected << QStringLiteral("ScriptError: Group %1 is unassigned.").arg(number);
        }
        if (c.more > 0)
            expected << QStringLiteral("ScriptError: %1 more groups are unassigned.").arg(c.more);
        // A list can hold 101 texts, so a failure prints just its first and last three.
        const QStringList texts = VariablesWorld::messageTexts(variables);
        EXPECT_EQ(texts, expected) << c.groups << ": " << texts.mid(0, 3).join(QLatin1Char('|')).toStdString() << " ... "
                                   << texts.mid(texts.size() - 3).join(QLatin1Char('|')).toStdString();
    }
}

TEST(variable_groups, GroupSettingsAreRead)
{
    VariablesWorld world;
    // Group numbers may be separated by a comma or a semicolon, and name-value pairs by a comma or
    // just a blank.
    VariableManager* variables = world.variables(
        "/group = (1, 3 of 4) (targetA = red, targetB = green) /group = (2;4 of 4) (A = x a = y) "
        "/default = (z = q)", "", "1");
    // This must stop the test on failure, because at(0) and at(1) below need two entries.
    ASSERT_EQ(variables->groups.size(), 2);
    const VariableList* first = variables->groups.at(0);
    EXPECT_EQ(first->groupNumbers, (QList<std::int32_t>{1, 3}));
    EXPECT_EQ(first->groupTotal, 4);
    // A name written as targetA is found under its lower-case spelling.
    EXPECT_EQ(first->variables.value(QStringLiteral("targeta")), QStringLiteral("red"));
    const VariableList* second = variables->groups.at(1);
    EXPECT_EQ(second->groupNumbers, (QList<std::int32_t>{2, 4}));
    // Names are matched without case: the later of A and a stays.
    EXPECT_EQ(second->variables.size(), 1);
    EXPECT_EQ(second->variables.value(QStringLiteral("a")), QStringLiteral("y"));
    ASSERT_NE(variables->defaultList, nullptr);
    EXPECT_EQ(variables->defaultList->variables.value(QStringLiteral("z")), QStringLiteral("q"));
    EXPECT_TRUE(variables->messages.isEmpty()) << VariablesWorld::messageTexts(variables).join(QLatin1Char('|')).toStdString();
}

TEST(variable_groups, BadGroupSettingsAreReported)
{
    const struct
    {
        const char* value;
        // The expected messages are in order: the complaint about a number comes before the one
        // about the setting. A total that is not a number, such as x, is reported as -1.
        QStringList messages;
    } cases[] = {
        {"(1, 2) (a = b)", {"ScriptError: Missing 'of' keyword."}},
        {"", {"ScriptError: Missing '('"}},
        {"1 of 2 (a = b)", {"ScriptError: Missing 'of' keyword."}},
        {"(0 of 2) (a = b)",
         {"ScriptError: 0 is invalid. Value must greater than 1.", "ScriptError: Invalid group number specified."}},
        {"( of 2) (a = b)", {"ScriptError: No group numbers were specified."}},
        {"(1 of x) (a = b)",
         {"ScriptError: -1 is invalid. Value must greater than 1.", "ScriptError: Invalid number of groups specified."}},
        {"(1 of 2) a = b", {"ScriptError: Missing '('"}},
        {"(1 of 2) (a = b]", {"ScriptWarning: Missing ')'", "ScriptError: Missing ')'"}},
        {"(1 of 2) (a b)", {"ScriptError: Missing '='"}},
        {"(1 of 2) (a = b", {"ScriptError: Missing ')'"}},
    };
    for (const auto& c : cases) {
        auto world = std::make_unique<VariablesWorld>();
        VariableManager* variables = world->variables("");
        variables->messages.clear();
        // parseGroup() is called here without a running parse, so the attribute name that its
        // messages carry is set by hand.
        variables->currentAttribute = QStringLiteral("group");
        EXPECT_EQ(variables->parseGroup(QString::fromUtf8(c.value)), -1) << c.value;
        EXPECT_EQ(VariablesWorld::messageTexts(variables), c.messages) << c.value;
        // last() must not be called on an empty list, which a failed comparison above could leave.
        if (!variables->messages.isEmpty()) {
            EXPECT_EQ(variables->messages.last().attributeName(), QStringLiteral("group"));
        }
    }

    VariablesWorld world;
    // The first default is kept and the second only reported. Without any /group, the missing ids
    // cause no message.
    VariableManager* variables = world.variables("/default = (a = x) /default = (a = y)");
    EXPECT_EQ(VariablesWorld::messageTexts(variables),
              QStringList{QStringLiteral("ScriptError: The default group is specified more than once.")});
    EXPECT_EQ(variables->defaultList->variables.value(QStringLiteral("a")), QStringLiteral("x"));
}

TEST(variable_groups, ElementLookupsTakeTheCurrentGroupsNames)
{
    VariablesWorld world;
    // The elements are not added to the script by hand, yet the lookups below find them through
    // trialLookup and trialMap.
    auto* t1 = new PlaceholderElement(QStringLiteral("T1"), QString(), ElementType::trial);
    auto* t2 = new PlaceholderElement(QStringLiteral("t2"), QString(), ElementType::trial);
    world.variables("/group = (1 of 2) (Target = T1) /group = (2 of 2) (target = t2) /groupassignment = groupnumber",
                    "2");
    EXPECT_EQ(findElement(world.script->trialLookup, world.script.get(), QStringLiteral("TARGET")), t2);
    // A name that is no variable of the current group is looked up as it stands, so the other
    // group's element remains reachable.
    EXPECT_EQ(findElement(world.script->trialLookup, world.script.get(), QStringLiteral("t1")), t1);
    // Substitution applies to the part after the prefix: trial.target leads to target and from
    // there to t2.
    EXPECT_EQ(findElementWithPrefix(world.script->trialMap, world.script.get(), QStringLiteral("trial.target"),
                                    QStringLiteral("trial.")),
              t2);
}

TEST(variable_groups, Properties)
{
    VariablesWorld world;
    world.variables(twoGroups, "2");
    world.script->isBuilding = false;
    EXPECT_EQ(world.evaluate(QStringLiteral("variables.currentgroupnumber")).intValue(), 2);
    EXPECT_EQ(world.evaluate(QStringLiteral("variables.groupcount")).intValue(), 2);
    // Writing the number changes only what it reports.
    world.evaluate(QStringLiteral("variables.currentgroupnumber = 1"));
    EXPECT_EQ(world.evaluate(QStringLiteral("variables.currentgroupnumber")).intValue(), 1);
    EXPECT_EQ(substituteGroupName(world.script.get(), QStringLiteral("target")), QStringLiteral("t2"));
    // Starting from true ensures that only evaluate() can make this false, which shows that
    // writing groupcount is refused.
    bool ok = true;
    world.evaluate(QStringLiteral("variables.groupcount = 5"), &ok);
    EXPECT_FALSE(ok);
}
