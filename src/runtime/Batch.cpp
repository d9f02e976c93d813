/*
 * Makes batches through a replaceable factory and collects their script files; a maker given to
 * setMaker handles each later make call until another, or null, replaces it.
 */
#include "runtime/Batch.h"

#include "runtime/KeywordTables.h"
#include "runtime/Path.h"
#include "runtime/Script.h"

namespace vortelan {

Batch::Batch(const QString& name) : PlaceholderElement(name, QString(), ElementType::batch) {}

Batch::Batch() : PlaceholderElement(nullptr, QString(), BatchCounterName, ElementType::batch) {}

namespace {

Batch::Maker installedMaker = nullptr;

} // namespace

Batch* Batch::make(const QString& name)
{
    if (installedMaker)
        return installedMaker(name);
    return name.isEmpty() ? new Batch : new Batch(name);
}

void Batch::setMaker(Maker maker)
{
    installedMaker = maker;
}

void Batch::addScriptFile(const QString& path)
{
    ScriptFile file;
    // Without a current script there is no folder to resolve against, so both locations stay empty
    // and the entry is still appended.
    if (Script* script = currentScript) {
        resolvePath(path, script->currentFile.folder, file.path);
        resolvePath(path, script->currentFile.secondFolder, file.secondLocation);
    }
    scriptFiles.append(file);
}

} // namespace vortelan
