#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

namespace vortelan {

// One table of name substitutions of the variables element: the replacement of each element name,
// and the between-subjects groups it serves. The variables element owns it.
class VariableList
{
public:
    VariableList() = default;
    virtual ~VariableList() = default;

    VariableList(const VariableList&) = delete;
    VariableList& operator=(const VariableList&) = delete;

    // Keys lower-cased on insertion; a name given twice keeps its last replacement.
    QHash<QString, QString> variables;
    // The group numbers it serves; empty for the default table.
    QList<std::int32_t> groupNumbers;
    // The number of groups written after "of".
    std::int32_t groupTotal = 0;
};

} // namespace vortelan
