#pragma once

#include "runtime/model/Element.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

namespace vortelan {

class Script;
class VariableList;

// The variables element: between-subjects groups by name substitution. Each /group setting gives a
// table of element names and their replacements for some group numbers; when the script is built the
// participant is assigned one group (by the group id, the subject id or at random), and from then on
// every lookup of an element by name takes that group's replacement. A script has at most one.
class VariableManager : public Element
{
public:
    // The ids of groupAssignmentNames.
    enum GroupAssignment : int { AssignmentNotSet = -1, ByGroupNumber = 0, Random = 1, BySubjectNumber = 2 };

    VariableManager();
    ~VariableManager() override;

    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Parses and validates, then assigns the group.
    void parse() override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;

    // "(1, 3 of 4) (name = replacement, ...)" and "(name = replacement, ...)"; -1 after a reported
    // error, else where the trailing-text check stopped.
    int parseGroup(const QString& value);
    int parseDefault(const QString& value);
    // Chooses currentGroupNumber and currentList once the settings are read; a failure is reported and
    // leaves no table in force.
    void assignGroup();

    // The table in force after assignment (one of groups, or defaultList); null when none.
    VariableList* currentList = nullptr;
    // One per /group setting, in definition order; owned.
    QList<VariableList*> groups;
    // The /default table; owned, null until given.
    VariableList* defaultList = nullptr;
    // The total of the last /group read; 0 without groups.
    std::int32_t groupCount = 0;
    std::int32_t groupAssignment = AssignmentNotSet;
    // 0 until a group is assigned. Writing the property changes only this number, not the table.
    std::int32_t currentGroupNumber = 0;

private:
    // Reads "name = value" entries from from up to end into list; -1 after a reported error, else the
    // position reached.
    int readEntries(const QString& value, int from, int end, VariableList& list);
    // The group number a numeric id stands for.
    std::int32_t groupFromId(std::int64_t id) const;
};

// The replacement of name in a group's table, or fallback when the table (may be null) has none.
QString lookupGroupVariable(const QHash<QString, QString>* variables, const QString& name, const QString& fallback);

// The name an element lookup continues with: when the script's variables element has a table in
// force, the current group's replacement of the name (as the table gives it), else the name; either
// lower-cased when looked up in a table, since the lookup takes the lower-cased name.
QString substituteGroupName(const Script* script, const QString& name);

} // namespace vortelan
