#include "runtime/model/Script.h"

#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/events/Batch.h"
#include "runtime/data/DataManager.h"
#include "runtime/model/Element.h"
#include "runtime/expressions/Expression.h"
#include "runtime/expressions/ExpressionError.h"
#include "runtime/expressions/ExpressionParser.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/script/IncludeFile.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/input/Monkey.h"
#include "runtime/base/Path.h"
#include "runtime/model/Property.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/events/TrialCodeIndex.h"
#include "runtime/selection/VTSet.h"
#include "runtime/expressions/VariableManager.h"
#include "runtime/model/Computer.h"
#include "runtime/display/InterstitialWindow.h"
#include "runtime/input/Joystick.h"
#include "runtime/input/Mouse.h"
#include "runtime/model/VortelanElement.h"
#include "runtime/base/Path_win.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/SplashWnd.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <utility>
#include <vector>

namespace vortelan {

Script* currentScript = nullptr;
Element* defaultExpt = nullptr;
Element* defaultBlock = nullptr;
Element* defaultTrial = nullptr;
QSet<QString> runningScripts;
int includeCounter = 0;

namespace {

const QString& scriptName()
{
    static const QString name = QString::fromLatin1(elementTypeNames[ElementType::script]);
    return name;
}

Stopwatch* newStopwatch()
{
    auto* watch = new Stopwatch;
    watch->frequency = platform::clockFrequency();
    watch->msPerCount = 1000.0 / double(watch->frequency);
    return watch;
}

// Deletes each owned object once, whatever number of keys it sits under. Sorted, the values show any
// object under two keys next to itself, without hashing a million pointers into a set first.
template <typename Map>
void deleteValuesAndClear(Map& map)
{
    std::vector<typename Map::mapped_type> owned;
    owned.reserve(static_cast<std::size_t>(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        owned.push_back(it.value());
    map.clear();
    std::sort(owned.begin(), owned.end());
    owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
    qDeleteAll(owned);
}

// Seam: these objects are made by the element factory and the expression language, which come with
// later issues; their classes are only declared here, so none of them can exist yet. Should one
// appear before its release is written, that is reported rather than leaked quietly.
template <typename T>
void releaseUnbuilt(T*& object, const char* what)
{
    if (!object)
        return;
    reportAssertion(QStringLiteral("release of %1 failed").arg(QLatin1String(what)), __LINE__, QStringLiteral("Script"));
    object = nullptr;
}

template <typename List>
void releaseUnbuiltList(List& list, const char* what)
{
    if (list.isEmpty())
        return;
    reportAssertion(QStringLiteral("release of %1 failed").arg(QLatin1String(what)), __LINE__, QStringLiteral("Script"));
    list.clear();
}

} // namespace

Script::Script()
{
    m_previousScript = currentScript;
    currentScript = this;
    defaultExpt = nullptr;
    defaultBlock = nullptr;
    defaultTrial = nullptr;
    runTimer = newStopwatch();
    loadTimer = newStopwatch();
    // Every Script's maps hold the computer's names, so that scripts can read computer.os.
    Computer::instance()->registerProperties();
    // The display outlives Scripts: it forgets the last one's layout and registers itself in this one.
    if (currentGraphics)
        currentGraphics->reset();
}

Script::~Script()
{
    releaseElements();
    if (currentScript == this)
        currentScript = m_previousScript;
    // The interstitial window lives between the scripts of a batch; once no Script is current it goes.
    if (!currentScript)
        InterstitialWindow::release();
    closeInternetHandles();
    if (!m_previousScript)
        runningScripts.clear();
}

void Script::releaseElements()
{
    // A save that failed at the end of the run is tried once more; the data element itself is deleted
    // with elementMap below.
    if (_defaultDataManager)
        _defaultDataManager->saveFiles();
    _defaultDataManager = nullptr;
    // The variables, defaults, values, parameters and expressions elements are deleted with elementMap
    // below.
    variables = nullptr;
    defaults = nullptr;
    expressions = nullptr;
    releaseUnbuilt(eyeTracker, "the eyetracker element");
    releaseUnbuilt(instruct, "the instruct element");
    // The responder is stopped with the run; the element itself is deleted with elementMap below.
    if (monkey)
        monkey->stop();
    monkey = nullptr;
    values = nullptr;
    parameters = nullptr;
    delete mouse;
    mouse = nullptr;
    delete product;
    product = nullptr;
    delete joystick;
    joystick = nullptr;
    delete runTimer;
    runTimer = nullptr;
    delete loadTimer;
    loadTimer = nullptr;
    delete expressionParser;
    expressionParser = nullptr;

    forgetHiddenEvents();
    exptMap.clear();
    blockMap.clear();
    trialMap.clear();
    stimulusMap.clear();
    batchNames.clear();
    itemMap.clear();
    selectorMap.clear();
    pageMap.clear();
    responseMap.clear();
    surveyItemMap.clear();
    includeMap.clear();
    summaryDataMap.clear();
    tcpIpListenerMap.clear();
    stimulusLookup.clear();
    trialLookup.clear();
    blockLookup.clear();
    pageLookup.clear();
    selectorLookup.clear();
    surveyItemLookup.clear();
    elementLookup.clear();
    surveys.clear();
    clearScreens.clear();
    systemBeep = nullptr;
    placeholderObjects.clear();
    definitionOrder.clear();
    deleteAllAndClear(includeFiles);

    // The elements delete many of the expressions; the rest go last of all, in the order they were made.
    const QList<Expression*> expressionsInOrder = std::exchange(expressionList, {});
    expressionsBeingReleased.assign(expressionsInOrder.cbegin(), expressionsInOrder.cend());
    std::sort(expressionsBeingReleased.begin(), expressionsBeingReleased.end());
    expressionsBeingReleased.erase(std::unique(expressionsBeingReleased.begin(), expressionsBeingReleased.end()),
                                   expressionsBeingReleased.end());
    expressionReleased.assign(expressionsBeingReleased.size(), false);

    // Elements remove their own entry while they are deleted, so the map is emptied first.
    deleteValuesAndClear(elementMap);

    // Each set and value set takes itself out of its list while it is deleted.
    qDeleteAll(std::exchange(setList, {}));
    qDeleteAll(std::exchange(responseValuesList, {}));
    // The computer outlives this Script; its own maps must not keep pointing at what is deleted here.
    Computer::forgetScript(this);
    GraphicsBase::forgetScript(this);
    deleteValuesAndClear(propertyMap);
    deleteValuesAndClear(functionMap);
    delete trialCodeIndex;
    trialCodeIndex = nullptr;
    PropertyBag::propertyMap.clear();
    PropertyBag::functionMap.clear();
    // Last of all: a colour or a selector may still hold expressions while it is deleted above. The
    // list is emptied first, since each expression takes itself out of it.
    evaluateCallSites.clear();
    debugTraceExpressions.clear();
    std::vector<Expression*> remaining;
    remaining.reserve(expressionsBeingReleased.size());
    for (Expression* expression : expressionsInOrder) {
        const auto found = std::lower_bound(expressionsBeingReleased.cbegin(), expressionsBeingReleased.cend(), expression);
        const auto at = static_cast<std::size_t>(found - expressionsBeingReleased.cbegin());
        if (!expressionReleased[at]) {
            expressionReleased[at] = true;
            remaining.push_back(expression);
        }
    }
    expressionsBeingReleased.clear();
    expressionReleased.clear();
    qDeleteAll(remaining);
    qDeleteAll(std::exchange(expressionList, {}));
    qDeleteAll(std::exchange(valueList, {}));
}

const QString& Script::name() const { return scriptName(); }
const QString& Script::qualifiedName() const { return scriptName(); }
const QString& Script::displayName() const { return scriptName(); }
const QString& Script::typeName() const { return scriptName(); }
int Script::typeId() const { return ElementType::script; }
bool Script::isImplicit() const { return false; }
bool Script::isElement() const { return false; }
bool Script::isNamed() const { return false; }
bool Script::isStimulus() const { return false; }
bool Script::isVisualStimulus() const { return false; }

void Script::scriptError(const QString& text)
{
    errorTexts.append(QLatin1Char(' ') + text + QLatin1Char('\n'));
}

void Script::scriptWarning(const QString& text)
{
    warningTexts.append(QLatin1Char(' ') + text + QLatin1Char('\n'));
}

namespace {

// The elements whose qualified names could begin the lower-cased key, in the order they registered:
// a name may hold points, so every point of the key ends a candidate ("trial.a.b.latency" may be
// trial "a" or trial "a.b"), and the key itself is one (the alias "list.veg"). A bare type name also
// stands for the element named after its type, whose qualified names begin with the type alone.
QVector<Element*> candidateOwners(const VTHash<Element*>& map, const QString& lowerKey)
{
    QVector<Element*> candidates;
    const auto consider = [&](const QString& prefix) {
        Element* element = map.valueLower(prefix);
        if (element && element->registrationSerial() && !candidates.contains(element))
            candidates.append(element);
    };
    for (int point = lowerKey.indexOf(QLatin1Char('.')); point > 0;
         point = lowerKey.indexOf(QLatin1Char('.'), point + 1)) {
        const QString prefix = lowerKey.left(point);
        consider(prefix);
        if (!prefix.contains(QLatin1Char('.')))
            consider(prefix + QLatin1Char('.') + prefix);
    }
    consider(lowerKey);
    std::sort(candidates.begin(), candidates.end(), [](const Element* a, const Element* b) {
        return a->registrationSerial() < b->registrationSerial();
    });
    return candidates;
}

} // namespace

Property* Script::findProperty(const QString& qualifiedName, PropertyBag* bag) const
{
    auto* self = const_cast<Script*>(this);
    const auto lookUp = [self](const QString& lowerKey) -> Property* {
        if (Property* property = static_cast<const QHash<QString, Property*>&>(self->propertyMap).value(lowerKey))
            return property;
        for (Element* element : candidateOwners(self->elementLookup, lowerKey)) {
            if (Property* property = element->makeRegisteredProperty(self, lowerKey))
                return property;
        }
        return nullptr;
    };
    const QString lower = qualifiedName.toLower();
    if (Property* property = lookUp(lower))
        return property;
    // Scripts name every trial-like element as a trial: trial.rate.correct of a likert named rate is
    // likert.rate.correct.
    if (lower.startsWith(QLatin1String("trial."))) {
        const int second = lower.indexOf(QLatin1Char('.'), 6);
        if (second > 0) {
            if (Element* element = findElement(trialLookup, self, lower.mid(6, second - 6))) {
                if (Property* property = lookUp(element->typeName().toLower() + lower.mid(5)))
                    return property;
            }
        }
    }
    if (bag)
        return bag->findOwnProperty(qualifiedName);
    return nullptr;
}

Function* Script::findFunction(const QString& name, PropertyBag* bag) const
{
    auto* self = const_cast<Script*>(this);
    const QString lower = name.toLower();
    if (Function* function = static_cast<const QHash<QString, Function*>&>(functionMap).value(lower))
        return function;
    for (Element* element : candidateOwners(elementLookup, lower)) {
        if (Function* function = element->makeRegisteredFunction(self, lower))
            return function;
    }
    return bag ? bag->findOwnFunction(name) : nullptr;
}

void Script::makeAllRegisteredProperties()
{
    QVector<Element*> elements;
    for (Element* element : elementLookup) {
        if (element->registrationSerial())
            elements.append(element);
    }
    std::sort(elements.begin(), elements.end(), [](const Element* a, const Element* b) {
        return a->registrationSerial() < b->registrationSerial();
    });
    elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
    for (Element* element : qAsConst(elements))
        element->makeAllRegisteredProperties(this);
}

bool Script::setCurrentFile(const QString& path, const QString& secondLocation)
{
    currentFile.path = path;
    currentFile.secondLocation = secondLocation;
    const bool found = directoryOfLocation(path, currentFile.folder);
    currentFile.secondFolder.clear();
    if (secondLocation.isEmpty())
        return found;
    return directoryOfLocation(secondLocation, currentFile.secondFolder) && found;
}

bool Script::registerElement(Element* element)
{
    if (!element)
        return false;
    // Each name is lower-cased once for all the maps it goes in.
    const QString key = element->qualifiedName().toLower();
    registerTypeEntries(element, element->name().toLower(), key);
    if (elementMap.tryInsertLower(key, element))
        elementLookup.insertLower(key, element);
    return true;
}

void Script::logLoadProgress(const QString& text)
{
    if (!splash)
        return;
    ++splashLineCount;
    splash->setProgressText(QStringLiteral("%1 %2").arg(QString::number(splashLineCount), text));
}

bool Script::usesKeyboard() const
{
    if (!defaults)
        return false;
    // Seam: the defaults, instruct and trial input devices come with the element factory.
    return reportAssertion(QStringLiteral("Script::usesKeyboard failed"), __LINE__, QStringLiteral("Script"));
}

int Script::maxSurveyPageHeight() const
{
    if (surveys.isEmpty() && trialMap.isEmpty())
        return 0;
    // Seam: survey layout comes with the surveys.
    reportAssertion(QStringLiteral("Script::maxSurveyPageHeight failed"), __LINE__, QStringLiteral("Script"));
    return 0;
}

bool Script::batchHasMoreScripts() const
{
    for (const Script* script = this; script; script = script->m_previousScript) {
        if (script->currentBatch && script->currentBatch->hasMoreScriptFiles())
            return true;
    }
    return false;
}

void Script::useMonitor(VisualStimulus*, int monitor)
{
    if (monitor > 0) {
        // Seam: the display layer decides whether several monitors work, and each extra monitor gets a
        // built-in clearscreen; both come with the display and the stimuli.
        reportAssertion(QStringLiteral("Script::useMonitor(%1) failed").arg(monitor), __LINE__, QStringLiteral("Script"));
    }
    if (!monitorsUsed.contains(monitor))
        monitorsUsed.append(monitor);
}

std::int64_t Script::elapsedMs() const
{
    if (!runTimer)
        return 0;
    runTimer->lastReading = platform::clockTicks();
    return (runTimer->lastReading - runTimer->startReading) * 1000 / runTimer->frequency;
}

QString Script::dateTimeText(const QString& format) const
{
    return QDateTime::currentDateTime().toString(format);
}

QString runningScriptKey(const QString& resolvedPath)
{
    if (locationType(resolvedPath) != LocationType::LocalPath)
        return resolvedPath;
    const QString canonical = QFileInfo(resolvedPath).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(resolvedPath) : canonical;
}

QString currentScriptLocation()
{
    return currentScript ? currentScript->scriptLocation : QString();
}

bool pumpOneMessage()
{
    stageRunFrame();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::optional<platform::QueuedMessage> record = platform::RunThreadQueue::instance().takeFirst();
    if (!record)
        return false;
    return handleRunThreadMessage(*record);
}

namespace {

QString substitutedName(Script* script, const QString& name)
{
    return substituteGroupName(script, name).toLower();
}

Element* valueOfLower(const VTHash<Element*>& map, const QString& lowerKey)
{
    return map.valueLower(lowerKey);
}

Element* valueOfLower(const QMap<QString, Element*>& map, const QString& lowerKey)
{
    return map.value(lowerKey);
}

template <typename Map>
Element* findWithPrefix(const Map& map, Script* script, const QString& name, const QString& prefix)
{
    const QString key = substitutedName(script, name);
    if (Element* element = valueOfLower(map, key))
        return element;
    const QString lower = name.toLower();
    if (!lower.startsWith(prefix))
        return nullptr;
    return valueOfLower(map, substitutedName(script, lower.mid(prefix.size())));
}

} // namespace

Element* findElement(const VTHash<Element*>& map, Script* script, const QString& name)
{
    return map.valueLower(substitutedName(script, name));
}

Element* findElementWithPrefix(const VTHash<Element*>& map, Script* script, const QString& name,
                               const QString& prefix)
{
    return findWithPrefix(map, script, name, prefix);
}

Element* findElementWithPrefix(const QMap<QString, Element*>& map, Script* script, const QString& name,
                               const QString& prefix)
{
    return findWithPrefix(map, script, name, prefix);
}

} // namespace vortelan
