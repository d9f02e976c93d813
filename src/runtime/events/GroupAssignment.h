#pragma once

#include <QList>

namespace vortelan {

// The between-subjects settings of an expt or a batch: the groups it serves out of a number of groups
// (/subjects), how a participant's group is found (/groupassignment) and the group the Script gave it.
struct SubjectGroups
{
    // Values of method: the order of groupAssignmentNames.
    enum Method { GroupNumber = 0, Random = 1, SubjectNumber = 2 };

    int groupCount = 0;
    // Empty when /subjects is not given: the element serves every group.
    QList<int> groups;
    int method = GroupNumber;
    int assignedGroup = 0;

    bool serves(int group) const { return groups.isEmpty() || groups.contains(group); }
};

// Implemented by the elements that take part in group assignment (expts and batches).
class IGroupAssigned
{
public:
    virtual ~IGroupAssigned();
    virtual SubjectGroups& subjectGroups() = 0;
};

} // namespace vortelan
