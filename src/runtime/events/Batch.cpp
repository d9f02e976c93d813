/*
 * Collects the script files of a batch and hands them out one at a time. Parsing the settings
 * fills the file and directory lists; validate() then appends the files found in the directories
 * and gives the selector one item per file, its index in scriptFiles. nextScriptFile() draws such
 * an index and returns the entry at it, so no draw can come before validate(). What was drawn is
 * kept in the batch, as a count that ends the drawing and as a set that tells which files are
 * left.
 */
#include "runtime/events/Batch.h"

#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/selection/List.h"
#include "runtime/base/Path.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

#include <QSet>

#include <algorithm>

namespace vortelan {

namespace {

// Shared by the whole process; while it is null, make() builds a plain Batch.
Batch::Maker installedMaker = nullptr;

// What a /directory search takes as a script file, whatever the case of the name.
const QStringList& scriptFileSuffixes()
{
    static const QStringList suffixes{QStringLiteral(".vrt"), QStringLiteral(".exp"), QStringLiteral(".vtx"),
                                      QStringLiteral(".vtxc")};
    return suffixes;
}

} // namespace

Batch::Batch(const QString& name) : Element(name, QString(), ElementType::batch)
{
    initialize();
}

Batch::Batch() : Element(nullptr, QString(), BatchCounterName, ElementType::batch)
{
    initialize();
}

// The selector belongs to the Script's element map, which deletes it.
Batch::~Batch() = default;

void Batch::initialize()
{
    selector = new List(this, QStringLiteral("selector"));
    selector->setSelectionKind(List::KindSequence);
    // Runs from the constructors, where a derived class's override would not be reached; the
    // qualified name makes that plain.
    Batch::registerProperties();
}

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

int Batch::setDefinition(const QString& text, int begin, int end)
{
    // Out-of-range limits are clamped, and an end before the beginning gives an empty text: with
    // 10 characters, 4 to 50 keeps characters 4 to 9, and 4 to 2 keeps none. The base class still
    // gets the limits as they came.
    const int from = qBound(0, begin, text.size());
    const int to = qBound(from, end, text.size());
    m_definitions.append(text.mid(from, to - from));
    return Element::setDefinition(text, begin, end);
}

// ---- Settings ----

int Batch::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::directory:
        return parseDirectory(value, directories);
    case AttributeId::file:
        return parseBatchFile(value);
    case AttributeId::groupassignment: {
        int index = -1;
        const int end = readKeywordSetting(value, 0, groupAssignmentNames, groupAssignmentNameCount, index);
        if (end < 0)
            return -1;
        m_groups.method = index;
        // Lets validate() tell a method that was set from one left out, which it replaces with
        // SubjectNumber.
        m_groupAssignmentSet = true;
        return checkTrailingText(value, end, -1);
    }
    case AttributeId::onscriptbegin:
        return parseExpressionList(value, onScriptBegin);
    case AttributeId::onscriptend:
        return parseExpressionList(value, onScriptEnd);
    case AttributeId::selectionmode:
        return parseSelectionMode(selector, value);
    case AttributeId::subjects:
        return parseSubjects(value, m_groups.groups, m_groups.groupCount);
    default:
        return Element::parseAttribute(setting);
    }
}

void Batch::validate()
{
    Element::validate();
    if (!m_groupAssignmentSet)
        m_groups.method = SubjectGroups::SubjectNumber;
    // Must come before the loop, which gives files from directories their property and selector
    // item too.
    collectDirectoryFiles();
    for (int i = 0; i < scriptFiles.size(); ++i) {
        // Properties count from 1, selector items from 0: three files give properties 1 to 3 and
        // items 0 to 2.
        registerProperty(PropertyId::file, true, i + 1, -1);
        if (selector)
            selector->appendItem(ExpressionValue(i));
    }
    for (int j = 0; j < directories.size(); ++j)
        registerProperty(PropertyId::directory, false, j + 1, -1);
}

void Batch::addScriptFile(const QString& path)
{
    ScriptFile file;
    if (!vortelan::currentScript || resolveFileLocation(path, file.path, &file.secondLocation))
        scriptFiles.append(file);
}

void Batch::collectDirectoryFiles()
{
    for (const QString& directory : qAsConst(directories)) {
        QStringList found;
        findFilesRecursive(directory, scriptFileSuffixes(), found);
        // Names that differ only in case are ordered by a second, exact comparison, so that equal
        // paths end up side by side, as std::unique needs: "a.exp", "A.exp", "a.exp" sorts to
        // "A.exp", "a.exp", "a.exp" and keeps two. Duplicates go only within one directory's
        // result.
        std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
            const int order = QString::compare(a, b, Qt::CaseInsensitive);
            return order != 0 ? order < 0 : a < b;
        });
        // The search lists a file once per suffix it ends with.
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (const QString& file : qAsConst(found))
            scriptFiles.append(ScriptFile{file, file});
    }
}

std::optional<Batch::ScriptFile> Batch::nextScriptFile()
{
    if (!hasMoreScriptFiles())
        return std::nullopt;
    // Counted before the draw, so that one giving no usable index still brings the end nearer.
    ++m_drawCount;
    const std::int64_t index = selector->selectNext(true).toInt64();
    if (index < 0 || index >= scriptFiles.size())
        return std::nullopt;
    m_drawn.insert(int(index));
    return scriptFiles.at(int(index));
}

// Goes by the set, not the count: if three draws from three files gave 0, 0 and 2, the file at 1
// is returned.
QList<Batch::ScriptFile> Batch::undrawnScriptFiles() const
{
    QList<ScriptFile> files;
    for (int i = 0; i < scriptFiles.size(); ++i) {
        if (!m_drawn.contains(i))
            files.append(scriptFiles.at(i));
    }
    return files;
}

bool Batch::hasMoreScriptFiles() const
{
    // The count caps the draws at the number of files, even while the selector still reports
    // unselected items.
    return selector && selector->unselectedCount() >= 1 && m_drawCount < scriptFiles.size();
}

// ---- Properties ----

void Batch::registerProperties()
{
    Element::registerProperties();
    registerProperty(PropertyId::currentgroupnumber, true, -1, -1);
    registerProperty(PropertyId::currentscript, true, -1, -1);
    registerProperty(PropertyId::groupcount, true, -1, -1);
}

bool Batch::getProperty(const Property& property, ExpressionValue& out)
{
    const int index = property.index();
    switch (property.id()) {
    case PropertyId::currentgroupnumber:
        out.setInt(m_groups.assignedGroup);
        return true;
    case PropertyId::currentscript:
        out.setQuotedString(currentScriptName);
        return true;
    case PropertyId::groupcount:
        out.setInt(m_groups.groupCount);
        return true;
    case PropertyId::file:
        // The index counts from 1; outside the list, false is returned and the output is left
        // alone.
        if (index < 1 || index > scriptFiles.size())
            return false;
        out.setQuotedString(scriptFiles.at(index - 1).secondLocation);
        return true;
    case PropertyId::directory:
        if (index < 1 || index > directories.size())
            return false;
        out.setQuotedString(directories.at(index - 1));
        return true;
    default:
        return Element::getProperty(property, out);
    }
}

bool Batch::setProperty(const Property& property, const ExpressionValue& value)
{
    const int index = property.index();
    if (property.id() == PropertyId::directory) {
        if (index < 1 || index > directories.size())
            return false;
        // The files were collected at validation: a new folder changes no file list.
        directories[index - 1] = value.toString();
        return true;
    }
    return Element::setProperty(property, value);
}

} // namespace vortelan
