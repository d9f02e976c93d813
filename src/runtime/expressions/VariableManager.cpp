/*
 * Assigns the participant to a between-subjects group and replaces element names by that group's
 * table. Settings are read into groups, defaultList and groupAssignment; validate reports numbers
 * that are too high, repeated or unassigned; and assignGroup, run after Element::parse, sets
 * currentGroupNumber and points currentList at the table that serves it. From then on
 * substituteGroupName looks names up in currentList. The tables belong to groups and defaultList,
 * and currentList merely borrows one of them.
 */
#include "runtime/expressions/VariableManager.h"

#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/model/Script.h"
#include "runtime/expressions/VariableList.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace vortelan {

namespace {

// The largest number that fits the std::int32_t fields the parsed group numbers and totals go
// into.
constexpr int maxGroupNumber = std::numeric_limits<std::int32_t>::max();
// Unassigned groups named one by one before the rest are only counted.
constexpr std::int64_t namedUnassignedGroups = 100;

QString missingText(const char* what)
{
    return QStringLiteral("Missing '%1'").arg(QLatin1String(what));
}

} // namespace

VariableManager::VariableManager() : Element(QString(), QString(), ElementType::variables)
{
    // A virtual call made while Element is being constructed cannot reach the override below, so
    // the constructor registers the two properties itself. The flag marks a property read-only:
    // the current group can be assigned, the count cannot.
    registerProperty(PropertyId::currentgroupnumber, false, -1, -1);
    registerProperty(PropertyId::groupcount, true, -1, -1);
}

VariableManager::~VariableManager()
{
    // currentList is not deleted: it points at one of these tables or is null.
    qDeleteAll(groups);
    delete defaultList;
}

void VariableManager::registerProperties()
{
    Element::registerProperties();
    registerProperty(PropertyId::currentgroupnumber, false, -1, -1);
    registerProperty(PropertyId::groupcount, true, -1, -1);
}

bool VariableManager::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::currentgroupnumber:
        out.setInt(currentGroupNumber);
        return true;
    case PropertyId::groupcount:
        out.setInt(groupCount);
        return true;
    default:
        return Element::getProperty(property, out);
    }
}

bool VariableManager::setProperty(const Property& property, const ExpressionValue& value)
{
    if (property.id() != PropertyId::currentgroupnumber)
        return Element::setProperty(property, value);
    // Keeps the low 32 bits of the number, so that 4294967297 becomes 1.
    currentGroupNumber = std::int32_t(std::uint32_t(std::uint64_t(value.toInt64())));
    return true;
}

void VariableManager::parse()
{
    Element::parse();
    // Needs the totals, tables and assignment method that Element::parse has just read.
    assignGroup();
}

int VariableManager::parseAttribute(AttributeSetting& setting)
{
    switch (setting.id) {
    case AttributeId::default_:
        return parseDefault(setting.value);
    case AttributeId::group:
        return parseGroup(setting.value);
    case AttributeId::groupassignment: {
        const int end = readKeywordSetting(setting.value, 0, groupAssignmentNames, groupAssignmentNameCount,
                                           groupAssignment);
        return end < 0 ? -1 : checkTrailingText(setting.value, end, -1);
    }
    default:
        return Element::parseAttribute(setting);
    }
}

// Reads "face = Face2, house = House3" entry by entry: the name runs to the end of its token, the
// next '=' is sought, and the token after it is the replacement. Only the key is lower-cased; the
// replacement keeps its case.
int VariableManager::readEntries(const QString& value, int from, int end, VariableList& list)
{
    int pos = skipSeparators(value, from);
    while (pos < end) {
        const int nameStart = skipWhiteSpace(value, pos);
        const int nameEnd = findTokenEnd(value, nameStart);
        // A token that runs to the end of the text leaves no room for the closing bracket, so the
        // list is broken off.
        if (nameEnd >= value.size()) {
            scriptError(QStringLiteral("Invalid list of names and values."));
            return -1;
        }
        const int equals = value.indexOf(QLatin1Char('='), nameEnd);
        if (equals < 0) {
            scriptError(missingText("="));
            return -1;
        }
        const int valueStart = skipWhiteSpace(value, equals + 1);
        const int valueEnd = findTokenEnd(value, valueStart);
        if (valueEnd >= value.size()) {
            scriptError(QStringLiteral("Invalid list of names and values."));
            return -1;
        }
        list.variables.insert(value.mid(nameStart, nameEnd - nameStart).toLower(),
                              value.mid(valueStart, valueEnd - valueStart));
        pos = skipSeparators(value, valueEnd);
    }
    return pos;
}

int VariableManager::parseGroup(const QString& value)
{
    const int open = findUnquotedChar(value, 0, QLatin1Char('('));
    if (open < 0) {
        scriptError(missingText("("));
        return -1;
    }
    // In "(1, 3 of 4) (face = Face2)" the "of" is at index 6: the loop below reads 1 and 3 before
    // it, and the total 4 is read from index 8.
    const int of = value.indexOf(QLatin1String("of"), open + 1, Qt::CaseInsensitive);
    if (of < 0) {
        scriptError(QStringLiteral("Missing 'of' keyword."));
        return -1;
    }

    // The list stays among the groups whatever follows, as a setting that failed half way.
    auto* list = new VariableList;
    groups.append(list);

    int pos = skipSeparators(value, open + 1);
    while (pos < of) {
        int number = 0;
        const int end = readIntegerInRange(value, pos, 1, maxGroupNumber, number);
        if (end < 0) {
            scriptError(QStringLiteral("Invalid group number specified."));
            return -1;
        }
        list->groupNumbers.append(number);
        pos = skipSeparators(value, end);
    }
    if (list->groupNumbers.isEmpty()) {
        scriptError(QStringLiteral("No group numbers were specified."));
        return -1;
    }

    int total = 0;
    pos = readIntegerInRange(value, of + 2, 1, maxGroupNumber, total);
    if (pos < 0) {
        scriptError(QStringLiteral("Invalid number of groups specified."));
        return -1;
    }
    list->groupTotal = total;
    // A later setting overwrites the count: after "1 of 2" and "2 of 4", validation and assignment
    // work with 4.
    groupCount = total;

    const int tableOpen = findUnquotedChar(value, pos, QLatin1Char('('));
    if (tableOpen < 0) {
        scriptError(missingText("("));
        return -1;
    }
    // A bracket inside quotes does not end the table.
    int tableEnd = findUnquotedChar(value, tableOpen + 1, QLatin1Char(')'));
    if (tableEnd < 0) {
        const int bracket = value.indexOf(QLatin1Char(']'), tableOpen + 1);
        if (bracket < 0) {
            scriptError(missingText(")"));
            return -1;
        }
        scriptWarning(missingText(")"));
        tableEnd = bracket;
    }

    pos = readEntries(value, tableOpen + 1, tableEnd, *list);
    if (pos < 0)
        return -1;
    const int close = value.indexOf(QLatin1Char(')'), pos);
    if (close < 0) {
        scriptError(missingText(")"));
        return -1;
    }
    return checkTrailingText(value, close + 1, -1);
}

int VariableManager::parseDefault(const QString& value)
{
    const int open = findUnquotedChar(value, 0, QLatin1Char('('));
    if (open < 0) {
        scriptError(missingText("("));
        return -1;
    }
    const int tableEnd = findUnquotedChar(value, open + 1, QLatin1Char(')'));
    if (tableEnd < 0) {
        scriptError(missingText(")"));
        return -1;
    }

    // Unlike a group's table, this one is held by a smart pointer until it is wholly read: a
    // broken setting frees it and leaves defaultList as it was.
    auto list = std::make_unique<VariableList>();
    const int pos = readEntries(value, open + 1, tableEnd, *list);
    if (pos < 0)
        return -1;
    const int close = value.indexOf(QLatin1Char(')'), pos);
    if (close < 0) {
        scriptError(missingText(")"));
        return -1;
    }
    // The first default table stays; a second one is freed with the smart pointer.
    if (defaultList)
        scriptError(QStringLiteral("The default group is specified more than once."));
    else
        defaultList = list.release();
    return checkTrailingText(value, close + 1, -1);
}

void VariableManager::validate()
{
    QSet<std::int32_t> seen;
    for (const VariableList* list : qAsConst(groups)) {
        for (std::int32_t number : list->groupNumbers) {
            if (number > groupCount)
                scriptErrorNumber(QStringLiteral("Group number %1 is greater than the total number of groups."), number);
            else if (seen.contains(number))
                scriptErrorNumber(QStringLiteral("Group %1 was specified more than once."), number);
            else
                seen.insert(number);
        }
    }
    // A default table serves every group that no /group names.
    if (defaultList && !defaultList->variables.isEmpty())
        return;
    if (seen.isEmpty() || seen.size() >= groupCount)
        return;
    // A count with a few zeros too many would name millions of groups: the first ones are named and
    // the rest counted in one message (a lone one left over is named too). The walk goes over the gaps
    // between the numbers given, never over every group.
    const std::int64_t unassigned = std::int64_t(groupCount) - seen.size();
    // Up to 101 missing groups are all named; with 102, 100 are named and 2 counted.
    const std::int64_t toName = unassigned <= namedUnassignedGroups + 1 ? unassigned : namedUnassignedGroups;
    std::vector<std::int32_t> given(seen.cbegin(), seen.cend());
    std::sort(given.begin(), given.end());
    std::int64_t named = 0;
    // With 5 groups and the numbers 2 and 4 given, the gaps are 1, 3 and 5: each given number ends
    // one gap, and groupCount + 1 ends the last. 64-bit positions keep that + 1 from overflowing
    // at the largest group count.
    std::int64_t gapStart = 1;
    for (std::size_t i = 0; i <= given.size() && named < toName; ++i) {
        const std::int64_t gapEnd = i < given.size() ? std::int64_t(given[i]) : std::int64_t(groupCount) + 1;
        for (std::int64_t number = gapStart; number < gapEnd && named < toName; ++number, ++named)
            scriptErrorNumber(QStringLiteral("Group %1 is unassigned."), number);
        gapStart = gapEnd + 1;
    }
    if (unassigned > named)
        scriptErrorNumber(QStringLiteral("%1 more groups are unassigned."), unassigned - named);
}

// Ids run round the groups: with 4 groups, 1 to 4 give themselves, 5 gives 1, and 0 gives 4. A
// negative id counts by its size, so -5 gives 1 as well. groupCount must be above 0, which
// assignGroup checks first.
std::int32_t VariableManager::groupFromId(std::int64_t id) const
{
    const auto count = std::uint64_t(groupCount);
    if (id == 0)
        return groupCount;
    // -(id + 1) cannot overflow, where -id could.
    const std::uint64_t offset = id > 0 ? std::uint64_t(id - 1) : std::uint64_t(-(id + 1));
    return std::int32_t(offset % count + 1);
}

void VariableManager::assignGroup()
{
    // Without a positive total there is nothing to divide by, and currentGroupNumber and
    // currentList stay as they are.
    if (groupCount <= 0)
        return;

    Script* script = currentScript;
    switch (groupAssignment) {
    case Random: {
        RandomGenerator generator;
        // The remainder is from 0 to groupCount - 1: a draw of 7 with 4 groups gives 3, and so
        // group 4.
        currentGroupNumber = generator.uniform(0, 32767) % groupCount + 1;
        break;
    }
    case ByGroupNumber:
    case BySubjectNumber:
    // With no method set, the subject id decides, as for BySubjectNumber.
    case AssignmentNotSet: {
        const bool byGroup = groupAssignment == ByGroupNumber;
        const QString id = script ? (byGroup ? script->groupId : script->subjectId) : QString();
        // A missing script gives an empty id too and is reported here.
        if (id.isEmpty()) {
            scriptError(byGroup ? QStringLiteral("Group ID was not specified.")
                                : QStringLiteral("Subject ID was not specified."));
            return;
        }
        bool ok = false;
        const qlonglong number = id.toLongLong(&ok, 10);
        if (!ok) {
            scriptErrorArg(byGroup ? QStringLiteral("Invalid Group ID '%1'. The group assignment method requires a numeric ID.")
                                   : QStringLiteral("Invalid Subject ID '%1'. The group assignment method requires a numeric ID."),
                           id);
            return;
        }
        currentGroupNumber = groupFromId(number);
        break;
    }
    default:
        scriptError(QStringLiteral("Unknown groupassignment. Please specify random, groupnumber, or subjectnumber"));
        return;
    }

    // The default table serves when no group's table lists the number; otherwise the first one in
    // definition order wins.
    currentList = defaultList;
    for (VariableList* list : qAsConst(groups)) {
        if (list->groupNumbers.contains(currentGroupNumber)) {
            currentList = list;
            break;
        }
    }
}

QString lookupGroupVariable(const QHash<QString, QString>* variables, const QString& name, const QString& fallback)
{
    if (!variables)
        return fallback;
    const auto found = variables->constFind(name.toLower());
    return found == variables->constEnd() ? fallback : found.value();
}

QString substituteGroupName(const Script* script, const QString& name)
{
    const VariableManager* manager = script ? script->variables : nullptr;
    if (!manager || !manager->currentList)
        return name;
    const QString lower = name.toLower();
    // The lower-cased name is the fallback too: with Face2 stored for face, "FACE" gives "Face2",
    // while an unlisted "Body" gives "body".
    return lookupGroupVariable(&manager->currentList->variables, lower, lower);
}

} // namespace vortelan
