#include "runtime/model/Script.h"

#include "platform/system/Clock.h"
#include "platform/system/TerminationSignals.h"
#include "runtime/events/Batch.h"
#include "runtime/script/CapabilitiesReport.h"
#include "runtime/data/DataManager.h"
#include "runtime/data/SummaryData.h"
#include "runtime/events/Defaults.h"
#include "runtime/model/Element.h"
#include "runtime/script/ElementFactory.h"
#include "runtime/model/ElementNameOrder.h"
#include "runtime/expressions/Expression.h"
#include "runtime/expressions/ExpressionParser.h"
#include "runtime/script/Include.h"
#include "runtime/script/IncludeFile.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/Logger.h"
#include "runtime/input/Manager.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/ResponsiveLoad.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/script/ScriptText.h"
#include "runtime/events/TrialCodeIndex.h"
#include "runtime/base/Path_win.h"
#include "runtime/display/SplashWnd.h"
#include "platform/system/SingleRunLock.h"
#include "runtime/base/VTCrypt_win.h"

#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <new>
#include <optional>
#include <vector>

namespace vortelan {

namespace {

// The wait cursor for as long as the guard lives or until restore(); every way out restores it.
class WaitCursor
{
public:
    WaitCursor() = default;
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void set()
    {
        if (m_set || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_set = true;
    }

    void restore()
    {
        if (!m_set)
            return;
        QGuiApplication::restoreOverrideCursor();
        m_set = false;
    }

private:
    bool m_set = false;
};

void postBuildText(int type, const QString& text)
{
    postDiagnosticMessage(DiagnosticMessage::create(type, text));
}

// An exception that ends a run: logged and handed to the host directly, whatever the suppression.
void reportRunException(const QString& text)
{
    const DiagnosticMessage message = DiagnosticMessage::executionError(text);
    if (Logger* logger = Logger::instance())
        logger->logMessage(message);
    if (RuntimeHost::notifyCallback)
        RuntimeHost::notifyCallback(message);
}

// Parses the elements group by group. Where a group is a hash its order would be an accident of the
// container; its elements are taken in the order they were defined instead.
class BuildParser
{
public:
    explicit BuildParser(Script& script) : m_script(script), m_definedByType(elementTypeNameCount)
    {
        for (int i = 0; i < script.definitionOrder.size(); ++i) {
            Element* element = script.definitionOrder.at(i);
            const int type = element->typeId();
            if (type >= 0 && type < elementTypeNameCount)
                m_definedByType[type].append(Defined{i, element});
        }
    }

    void parse(Element* element)
    {
        if (element)
            element->parse();
    }

    template <typename List, typename ElementOf>
    void parseAll(const List& elements, ElementOf elementOf, bool skipClearScreens = false)
    {
        for (const auto& entry : elements) {
            Element* element = elementOf(entry);
            if (element && !(skipClearScreens && element->typeId() == ElementType::clearscreen))
                parse(element);
        }
    }

    // The built-in object of that type (found under its qualified name, the type name), when present.
    void parseBuiltIn(int type) { parse(m_script.elementLookup.value(QLatin1String(elementTypeNames[type]))); }

    // A map of the elements of these types: the defined ones in the order of definition, then any
    // without a definition by name.
    void parseHash(const VTHash<Element*>& map, std::initializer_list<int> types)
    {
        QVector<Defined> defined;
        for (int type : types)
            defined += m_definedByType[type];
        if (types.size() > 1) {
            std::sort(defined.begin(), defined.end(),
                      [](const Defined& a, const Defined& b) { return a.index < b.index; });
        }
        parseAll(defined, [](const Defined& entry) { return entry.element; });
        if (defined.size() >= map.size())
            return;
        // Each name lower-cased once, not at every comparison of the sort.
        std::vector<NamedElement> rest;
        for (Element* element : map) {
            if (element && !element->isDefined())
                rest.push_back(NamedElement{element->qualifiedName().toLower(), element});
        }
        sortByName(rest);
        parseAll(rest, [](const NamedElement& entry) { return entry.element; });
    }

    // In name order; the built-in clearscreens, which also sit under their qualified names, have a
    // pass of their own.
    void parseMap(const QMap<QString, Element*>& map)
    {
        std::vector<Element*> elements;
        elements.reserve(std::size_t(map.size()));
        for (Element* element : map)
            elements.push_back(element);
        parseAll(elements, [](Element* element) { return element; }, true);
    }

private:
    struct Defined
    {
        int index; // in definitionOrder
        Element* element;
    };

    Script& m_script;
    QVector<QVector<Defined>> m_definedByType;
};

} // namespace

// ---- The two entries ----

bool Script::execute(const QString& scriptPath, const QString& text, const QString&, const QString& groupId,
                     const QString& subjectId, const QString& runMode, const QString& password, const QString& finishPage)
{
    // The password that deciphered the script: its enciphered includes are read with it (empty: the
    // default password, as for the script).
    scriptPassword = password;
    platform::SingleRunLock::forgetRefusal();
    bool result = false;
    WaitCursor cursor;
    const auto endExecute = [this] {
        if (!runningScriptEntry.isEmpty())
            runningScripts.remove(std::exchange(runningScriptEntry, QString()));
        delete splash;
        splash = nullptr;
        monkeyMode = RunModeNone;
    };
    try {
        if (checkDirect2DSupport()) {
            monkeyMode = findKeywordLinear(runMode, monkeyModeNames, monkeyModeNameCount);
            delete Manager::instance();
            new Manager;
            cursor.set();
            // The load ends where the run begins; the loading window shows its Cancel meanwhile.
            std::optional<LoadPhase> loading(std::in_place);
            splash = new SplashWnd;
            if (splash->create()) {
                if (loadTimer)
                    loadTimer->startReading = platform::clockTicks();
                logLoadProgress(QStringLiteral("Start loading script"));
                const int errorsBeforeLoad = postedErrorCount();
                if (load(scriptPath, scriptPath, text, groupId, subjectId, QString(), finishPage)) {
                    logLoadProgress(QStringLiteral("Finished loading script"));
                    cursor.restore();
                    delete splash;
                    splash = nullptr;
                    loading.reset();
                    // The run opens data files: from here a signal ends it in order, as Ctrl+Q does.
                    platform::keepOrderOnTermination();
                    result = run(errorsBeforeLoad);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // Memory that ran out ends the program, not only the run, and its exit code says so: the
        // caller closes the data files on the way out.
        endExecute();
        throw;
    } catch (const std::exception& exception) {
        reportRunException(QString::fromLocal8Bit(exception.what()));
        result = false;
    } catch (...) {
        reportRunException(QStringLiteral("Unknown exception"));
        result = false;
    }
    endExecute();
    return result;
}

bool Script::validate(const QString& scriptPath, const QString& text, const QString& groupId,
                      const QString& subjectId, const QString& password)
{
    bool result = false;
    const LoadPhase loading;
    WaitCursor cursor;
    if (checkDirect2DSupport()) {
        this->groupId = groupId;
        this->subjectId = subjectId;
        scriptPassword = password;
        if (!Manager::instance())
            new Manager;
        cursor.set();
        if (Manager::instance()->initialize()) {
            createBuiltInElements();
            if (!expressionParser)
                expressionParser = new ExpressionParser;
            result = build(scriptPath, scriptPath, text);
        }

        if (isBatchScript) {
            // Every file of every batch, whether or not the group would run it.
            for (Batch* batch : qAsConst(batches)) {
                for (const Batch::ScriptFile& file : qAsConst(batch->scriptFiles)) {
                    QString fileText;
                    if (!readScriptFile(fileText, file.path, password, QString(), QString())) {
                        result = false;
                        continue;
                    }
                    auto* script = new Script;
                    if (!script->validate(file.path, fileText, groupId, subjectId, password))
                        result = false;
                    delete script;
                }
            }
        }
    }
    if (!runningScriptEntry.isEmpty())
        runningScripts.remove(std::exchange(runningScriptEntry, QString()));
    return result;
}

// ---- Loading ----

namespace {

QString emptyScriptText(const QString& scriptPath)
{
    return QStringLiteral("The script '%1' is empty: there is nothing to run.").arg(shownLocation(scriptPath));
}

// A file with text but not one tag (random bytes, a note, a file read in the wrong encoding) is not
// empty: calling it so would contradict the errors it is counted with.
QString noElementsText(const QString& scriptPath, const QString& text)
{
    int type = -1;
    QString name;
    bool blank = true;
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar(0xfeff)) {
            blank = false;
            break;
        }
    }
    if (blank || findElementTag(text, 0, type, name) != -1)
        return emptyScriptText(scriptPath);
    return QStringLiteral("The file '%1' is not a script's text: it holds no elements, so there is nothing to run.")
        .arg(shownLocation(scriptPath));
}

} // namespace

bool Script::load(const QString& scriptPath, const QString& secondLocation, const QString& text,
                  const QString& groupId, const QString& subjectId, const QString&, const QString& finishPage)
{
    this->groupId = groupId;
    this->subjectId = subjectId;
    this->finishPage = finishPage;
    if (!Manager::instance())
        new Manager;
    if (!finishPage.isEmpty() && !finishPage.startsWith(QLatin1String("http://"))
        && !finishPage.startsWith(QLatin1String("https://"))) {
        postBuildText(DiagnosticMessage::ScriptError,
                      QStringLiteral("The specified finish page %1 is invalid.").arg(shownLocation(finishPage)));
        return false;
    }
    const LoadPhase loading;
    WaitCursor cursor;
    cursor.set();
    return prepareBuild(scriptPath, secondLocation, text, groupId, subjectId);
}

bool Script::prepareBuild(const QString& scriptPath, const QString& secondLocation, const QString& text,
                          const QString& groupId, const QString& subjectId)
{
    if (Logger* logger = Logger::instance())
        logger->setContext(scriptPath, groupId, subjectId);
    if (scriptPath.isEmpty())
        return false;
    if (text.isEmpty()) {
        // Said, or a run of an empty file (or of one holding only a byte-order mark) would end in silence.
        postBuildText(DiagnosticMessage::ScriptError, emptyScriptText(scriptPath));
        return false;
    }
    this->groupId = groupId;
    this->subjectId = subjectId;
    Manager* manager = Manager::instance();
    if (!manager)
        manager = new Manager;
    if (!manager->initialize())
        return false;
    createBuiltInElements();
    return build(scriptPath, secondLocation, text);
}

// ---- The build ----

bool Script::build(const QString& scriptPath, const QString& secondLocation, const QString& text)
{
    errorCount = 0;
    isBuilding = true;
    reportSystemCapabilities();
    postBuildText(DiagnosticMessage::ScriptBold, QStringLiteral("Building Experiment...\n"));

    if (!setScriptPaths(scriptPath, secondLocation)) {
        isBuilding = false;
        return false;
    }
    if (!expressionParser)
        expressionParser = new ExpressionParser;
    expressionParser->initialize();

    auto compileExpressions = [this]() {
        // Compiling may make further expressions; they are compiled in the same pass.
        for (int i = 0; i < expressionList.size(); ++i) {
            Expression* expression = expressionList.at(i);
            if (expression && !expression->isCompiled())
                expression->compile();
        }
    };

    const bool batchScript = loadBatchElements(text);
    if (!batchScript)
        loadIncludes(this->scriptPath, scriptLocation, text);
    if (batchScript) {
        BuildParser batchParser(*this);
        batchParser.parseBuiltIn(ElementType::parameters);
        batchParser.parseBuiltIn(ElementType::values);
        compileExpressions();
    } else if (loadCancelled()) {
        // A cancelled load says so once, on each include it ended: what those includes would have
        // defined is not looked for, so nothing else of the script is reported missing.
        closeInternetHandles();
    } else {
        reserveForElements();
        extractElements();
        // Blanks, comments or text without a tag (a file read in the wrong encoding among them) would
        // run nothing and pass.
        if (definitionOrder.isEmpty())
            scriptError(noElementsText(this->scriptPath, text));
        postBuildText(DiagnosticMessage::ScriptBold, QStringLiteral("Parsing elements...\n"));

        BuildParser parser(*this);
        parser.parseBuiltIn(ElementType::expressions);
        parser.parseBuiltIn(ElementType::parameters);
        parser.parseBuiltIn(ElementType::values);
        parser.parseBuiltIn(ElementType::defaults);
        screenColor = defaults ? &defaults->screenColor : nullptr;
        parser.parseBuiltIn(ElementType::variables);
        parser.parseBuiltIn(ElementType::data);
        parser.parseHash(selectorMap, {ElementType::counter, ElementType::list});
        parser.parseHash(itemMap, {ElementType::item});
        parser.parseMap(stimulusMap);
        for (Element* clearScreen : qAsConst(clearScreens))
            parser.parse(clearScreen);
        parser.parseHash(tcpIpListenerMap, {ElementType::tcpiplistener});
        parser.parseHash(responseMap, {ElementType::response});
        parser.parseMap(trialMap);
        parser.parseMap(blockMap);
        parser.parseHash(surveyItemMap, {ElementType::caption, ElementType::checkboxes, ElementType::dropdown,
                                         ElementType::image, ElementType::listbox, ElementType::radiobuttons,
                                         ElementType::slider, ElementType::textbox});
        parser.parseMap(exptMap);
        parser.parseHash(pageMap, {ElementType::page, ElementType::htmlpage});
        parser.parseBuiltIn(ElementType::instruct);
        parser.parseBuiltIn(ElementType::eyetracker);
        parser.parseBuiltIn(ElementType::monkey);
        parser.parseHash(summaryDataMap, {ElementType::summarydata});
        SummaryData::separateSharedFiles(*this);

        compileExpressions();
        checkGroups();
        closeInternetHandles();
    }

    reportErrors();
    if (_defaultDataManager && _defaultDataManager->isEnabled())
        postBuildText(DiagnosticMessage::ScriptBold, QStringLiteral("Results...\n"));
    isBuilding = false;
    return errorCount == 0 && !loadCancelled();
}

void Script::reserveForElements()
{
    // The trial codes of an earlier build say nothing about this one.
    delete trialCodeIndex;
    trialCodeIndex = nullptr;

    // Every element has two tags. Growing the element maps once beforehand spares a long script the
    // rehashing of ever larger tables.
    int tags = 0;
    for (const IncludeFile* file : qAsConst(includeFiles))
        tags += file->text.count(QLatin1Char('<'));
    const int elements = tags / 2;
    if (elements <= elementMap.capacity())
        return;
    elementMap.reserve(elements);
    elementLookup.reserve(elements);
}

bool Script::setScriptPaths(const QString& scriptPath, const QString& secondLocation)
{
    // A location whose folder cannot be told names no place for the script's other files: the run
    // cannot start, and says so rather than ending in silence.
    const auto noFolder = [](const QString& location) {
        postExecutionError(unableToOpenText(shownLocation(location),
                                            QStringLiteral("The location names no folder of this computer or of a web or ftp server")));
        return false;
    };
    QString resolved;
    if (!resolvePath(scriptPath, QString(), resolved))
        return noFolder(scriptPath);
    this->scriptPath = resolved;
    const QString key = runningScriptKey(resolved);
    if (runningScripts.contains(key))
        return reportAssertion(QStringLiteral("Re-entering batch file '%1'").arg(shownLocation(resolved)), 1441, QStringLiteral("Script"));
    runningScripts.insert(key);
    runningScriptEntry = key;

    currentFile.path = resolved;
    fileNameOf(resolved, scriptFileName);
    if (!directoryOfLocation(resolved, currentFile.folder))
        return noFolder(resolved);

    QString location;
    if (!resolvePath(secondLocation, QString(), location))
        return noFolder(secondLocation);
    scriptLocation = location;
    currentFile.secondLocation = location;
    return directoryOfLocation(location, currentFile.secondFolder) || noFolder(location);
}

bool Script::loadBatchElements(const QString& text)
{
    isBatchScript = false;
    batchScan = true;
    int type = -1;
    QString name;
    int pos = findElementTag(text, 0, type, name);
    while (pos != -1) {
        Batch* batch = nullptr;
        if (type == ElementType::batch) {
            isBatchScript = true;
            if (!name.isEmpty() && batchNames.contains(name))
                scriptError(duplicateDefinitionText(ElementType::batch, name));
            else
                batch = Batch::make(name);
            if (batch)
                batch->sourcePath = currentFile.secondLocation;
        }
        pos = findCloseTag(batch, text, pos, type, name);
        if (batch)
            batches.append(batch);
        if (pos != -1)
            pos = findElementTag(text, pos, type, name);
    }
    batchScan = false;
    if (!isBatchScript)
        return false;

    pos = findElementTag(text, 0, type, name);
    while (pos != -1) {
        Element* element = nullptr;
        if (type == ElementType::values || type == ElementType::parameters)
            element = createElement(type, QString());
        pos = findCloseTag(element, text, pos, type, name);
        if (pos != -1)
            pos = findElementTag(text, pos, type, name);
    }

    for (Batch* batch : qAsConst(batches)) {
        batch->parse();
        errorCount += batch->postMessages();
        // Once an error has been counted no batch is selected: none of the script files may run.
        if (errorCount != 0)
            continue;
        SubjectGroups& groups = batch->subjectGroups();
        groups.assignedGroup = assignGroupNumber(groupId, subjectId, randomGroupCode(), groups.groupCount, groups.method);
        if (groups.serves(groups.assignedGroup))
            runList.append(batch);
    }
    return true;
}

void Script::loadIncludes(const QString& path, const QString& secondLocation, const QString& text)
{
    const CurrentFile kept = currentFile;
    const QString key = runningScriptKey(path);
    if (includedKeys.contains(key))
        return;
    includeFiles.append(new IncludeFile(path, secondLocation, text));
    includedKeys.insert(key);
    appendUnique(includedPaths, path);

    // A plain search: an include tag counts wherever it stands, inside quotes and bodies too.
    const QString tag = QStringLiteral("<include");
    int from = 0;
    for (;;) {
        const int start = text.indexOf(tag, from, Qt::CaseInsensitive);
        if (start < 0)
            break;
        const int end = text.indexOf(QLatin1Char('>'), start);
        if (end < 0)
            break;
        setCurrentFile(path, secondLocation);
        ++includeCount;
        auto* include = new Include(QStringLiteral("%1%2").arg(QStringLiteral("include"), QString::number(includeCount)));
        include->sourcePath = currentFile.secondLocation;
        const int next = findCloseTag(include, text, end + 1, ElementType::include, include->name());
        include->parse();
        if (include->checkPreconditions()) {
            for (const IncludeFile* file : include->files())
                loadIncludes(file->path, file->secondLocation, file->text);
        }
        if (next == -1)
            break;
        from = next;
    }
    setCurrentFile(kept.path, kept.secondLocation);
}

bool Script::isIncluded(const QString& path) const
{
    return includedKeys.contains(runningScriptKey(path));
}

bool Script::takesFilesFromWebOnly() const
{
    return isWebLocation(scriptLocation) || isWebLocation(scriptPath) || isWebLocation(currentFile.path)
        || isWebLocation(currentFile.secondLocation);
}

bool Script::isWebScript() const
{
    return isWebLocation(scriptLocation) || isWebLocation(scriptPath);
}

void Script::reportErrors()
{
    for (const QString& text : qAsConst(errorTexts)) {
        postBuildText(DiagnosticMessage::ScriptError, text);
        ++errorCount;
    }
    for (const QString& text : qAsConst(warningTexts))
        postBuildText(DiagnosticMessage::ScriptWarning, text);

    // Blocks in the order of definition, which is how the author reads the script. Every definition
    // of the text goes through findCloseTag, so definitionOrder holds every element with a block. The
    // batch pass posted the batches already.
    QSet<const Element*> postedBatches;
    for (const Batch* batch : qAsConst(batches))
        postedBatches.insert(batch);
    for (Element* element : qAsConst(definitionOrder)) {
        if (!postedBatches.contains(element))
            errorCount += element->postMessages();
    }
}

} // namespace vortelan
