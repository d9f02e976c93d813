#include "runtime/events/GroupAssignment.h"

#include "runtime/model/Element.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/model/Script.h"

namespace vortelan {

IGroupAssigned::~IGroupAssigned() = default;

namespace {

// The group settings of an expt; null for one without them (its class is not built yet).
SubjectGroups* groupsOfExpt(Element* expt)
{
    auto* assigned = dynamic_cast<IGroupAssigned*>(expt);
    return assigned ? &assigned->subjectGroups() : nullptr;
}

} // namespace

int Script::randomGroupCode()
{
    if (groupCode == -1) {
        RandomGenerator generator;
        groupCode = generator.uniform(0, 32767) + 1;
    }
    return groupCode;
}

int Script::assignGroupNumber(const QString& groupId, const QString& subjectId, int randomCode, int groupCount,
                              int method)
{
    if (groupCount <= 0)
        return 0;
    qint64 v = randomCode;
    if (method != SubjectGroups::Random) {
        const QString& id = method == SubjectGroups::SubjectNumber ? subjectId : groupId;
        bool ok = false;
        v = id.toLongLong(&ok, 10);
        if (!ok) {
            postExecutionErrorWith(method == SubjectGroups::SubjectNumber
                                       ? QStringLiteral("Invalid Subject ID '%1'. The group assignment method requires a numeric ID.")
                                       : QStringLiteral("Invalid Group ID '%1'. The group assignment method requires a numeric ID."),
                                   id);
            return 0;
        }
    }
    const qint64 n = groupCount;
    if (v > 0)
        return int((v - 1) % n + 1);
    if (v == 0)
        return groupCount;
    // -1 - v cannot overflow: v is at least the smallest 64-bit integer, so -1 - v is at most the largest.
    return int((-1 - v) % n + 1);
}

bool Script::checkGroups()
{
    QList<Element*> expts;
    int m = 0;
    for (Element* expt : qAsConst(exptMap)) {
        if (!expt || expt == defaultExpt || expts.contains(expt))
            continue;
        expts.append(expt);
        if (const SubjectGroups* groups = groupsOfExpt(expt))
            m = qMax(m, groups->groupCount);
    }
    if (m == 0)
        return true;
    // An expt without /subjects serves every group; so does one whose settings cannot be read yet.
    for (Element* expt : qAsConst(expts)) {
        const SubjectGroups* groups = groupsOfExpt(expt);
        if (!groups || groups->groups.isEmpty())
            return true;
    }

    // Each run of unassigned groups is reported once, as a range: a script of a million groups and
    // one expt would otherwise print a line per group.
    bool allServed = true;
    int firstUnserved = 0;
    auto reportRun = [&](int last) {
        const QString groups = firstUnserved == last ? QString::number(last)
                                                     : QStringLiteral("%1-%2").arg(firstUnserved).arg(last);
        scriptWarning(QStringLiteral(" /%1: Between-subjects group %2 is unassigned.").arg(QStringLiteral("subjects"), groups));
        firstUnserved = 0;
    };
    for (int g = 1; g <= m; ++g) {
        bool served = false;
        for (Element* expt : qAsConst(expts)) {
            const SubjectGroups* groups = groupsOfExpt(expt);
            if (groups->groupCount > 0 && groups->groups.contains((g - 1) % groups->groupCount + 1)) {
                served = true;
                break;
            }
        }
        if (!served) {
            if (firstUnserved == 0)
                firstUnserved = g;
            allServed = false;
        } else if (firstUnserved != 0) {
            reportRun(g - 1);
        }
    }
    if (firstUnserved != 0)
        reportRun(m);
    return allServed;
}

} // namespace vortelan
