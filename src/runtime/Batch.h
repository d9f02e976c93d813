#pragma once

#include "runtime/GroupAssignment.h"
#include "runtime/PlaceholderElement.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vortelan {

// A batch of a batch script: the script files it runs, in order, and the groups it serves.
//
// Seam: the batch's settings, its file selection and its run come with the batch runner. Until then a
// batch is made and registered as the real one will be, and a defined batch reports that its type is
// not built yet when it is parsed, so a batch script never builds.
class Batch : public PlaceholderElement, public IGroupAssigned
{
public:
    // One script file: the name resolved against the script's folder, and against the second base.
    struct ScriptFile
    {
        QString path;
        QString secondLocation;
    };

    explicit Batch(const QString& name);
    // An unnamed batch, numbered by the Script's batch counter.
    Batch();

    SubjectGroups& subjectGroups() override { return m_groups; }

    // A new batch of that name (empty: unnamed), as the batch pass makes it. Tests install their own
    // maker (null restores this one).
    static Batch* make(const QString& name);
    using Maker = Batch* (*)(const QString& name);
    static void setMaker(Maker maker);

    // One /file: the path resolved against the current file's folder and against its second base,
    // kept together as one entry.
    void addScriptFile(const QString& path);

    QList<ScriptFile> scriptFiles;
    // The folders given by /directory, resolved, in order.
    QStringList directories;

private:
    SubjectGroups m_groups;
};

} // namespace vortelan
