#pragma once

#include "runtime/model/Element.h"
#include "runtime/events/GroupAssignment.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vortelan {

class Expression;
class List;

// A batch of a batch script: the script files it runs one after another, each as a run of its own
// Script, the order it draws them in, the groups it serves and what it evaluates around each file.
// The Script loads the batches and runs their files; this element holds what those steps read.
class Batch : public Element, public IGroupAssigned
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
    ~Batch() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    int setDefinition(const QString& text, int begin, int end) override;
    int parseAttribute(AttributeSetting& setting) override;
    // Collects the /directory files, then registers file.n and directory.n and fills the selector.
    void validate() override;

    SubjectGroups& subjectGroups() override { return m_groups; }

    // A new batch of that name (empty: unnamed), as the batch pass makes it. Tests install their own
    // maker (null restores this one).
    static Batch* make(const QString& name);
    using Maker = Batch* (*)(const QString& name);
    static void setMaker(Maker maker);

    // One /file: the path resolved against the current file's folder and against its second base,
    // kept together as one entry.
    void addScriptFile(const QString& path);
    // Every script file below each /directory folder, appended in path order (without case), so that
    // the run order does not depend on how the file system lists a folder.
    void collectDirectoryFiles();
    // The next file the selector draws; none once every file was drawn. Each file runs once a batch,
    // so no more files are drawn than there are: a selection by index would otherwise draw for ever.
    std::optional<ScriptFile> nextScriptFile();
    // Whether the selector has a file left to draw.
    bool hasMoreScriptFiles() const;
    // The files not drawn yet, in the order they were given.
    QList<ScriptFile> undrawnScriptFiles() const;
    // The body of each definition given, in order.
    const QStringList& definitions() const { return m_definitions; }

    QList<ScriptFile> scriptFiles;
    // The folders given by /directory, resolved, in order.
    QStringList directories;
    QList<Expression*> onScriptBegin;
    QList<Expression*> onScriptEnd;
    // File name (without folder) of the script file being run (property currentscript).
    QString currentScriptName;
    // The hidden list "selector" that draws the indexes of scriptFiles; in sequence unless
    // /selectionmode says otherwise. The Script owns it, as every element.
    List* selector = nullptr;

private:
    void initialize();

    SubjectGroups m_groups;
    QStringList m_definitions;
    // Files drawn so far.
    int m_drawCount = 0;
    // The indexes of scriptFiles drawn so far.
    QSet<int> m_drawn;
    // /groupassignment was given; without it the subject id decides, as for an expt.
    bool m_groupAssignmentSet = false;
};

} // namespace vortelan
