/*
 * Keeps a script's registry of elements and answers lookups of properties and functions by the
 * names a script writes. registerElement fills the maps; findProperty and findFunction try what is
 * already made, then ask the elements whose names could begin the key to make the member, and turn
 * to the caller's bag last. The rest tracks the file being read, the budget of generated entries,
 * the run time and the keys that identify running scripts. Map keys are lower-cased before they
 * are used.
 */
#include "runtime/model/Script.h"

#include "platform/system/Clock.h"
#include "runtime/model/CurrentScriptAtomic.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/model/Element.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <atomic>

namespace vortelan {

Script* currentScript = nullptr;
std::atomic<Script*> currentScriptAtomic{nullptr};
Element* defaultExpt = nullptr;
Element* defaultBlock = nullptr;
Element* defaultTrial = nullptr;
QSet<QString> runningScripts;

namespace {

// Built on the first call and kept for the process, because the name methods below return
// references to it.
const QString& scriptName()
{
    static const QString name = QString::fromLatin1(elementTypeNames[ElementType::script]);
    return name;
}

} // namespace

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
    // Only collects the text, as one indented line; errorCount is not changed here.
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
        // Elements with serial 0 are passed over. Several prefixes can lead to the same element,
        // which must be asked only once.
        if (element && element->registrationSerial() && !candidates.contains(element))
            candidates.append(element);
    };
    // For "list.fruits.items.2" this tries "list", "list.list", "list.fruits" and
    // "list.fruits.items"; the whole key follows after the loop. A key without a point, or with a
    // leading one, skips the loop.
    for (int point = lowerKey.indexOf(QLatin1Char('.')); point > 0;
         point = lowerKey.indexOf(QLatin1Char('.'), point + 1)) {
        const QString prefix = lowerKey.left(point);
        consider(prefix);
        if (!prefix.contains(QLatin1Char('.')))
            consider(prefix + QLatin1Char('.') + prefix);
    }
    consider(lowerKey);
    // The callers take the first element that can make the member, so this order decides which one
    // wins when a key fits several.
    std::sort(candidates.begin(), candidates.end(), [](const Element* a, const Element* b) {
        return a->registrationSerial() < b->registrationSerial();
    });
    return candidates;
}

} // namespace

Property* Script::findProperty(const QString& qualifiedName, PropertyBag* bag) const
{
    // The lookup is const for its callers, yet an element may make the property during it and
    // needs a Script it can change.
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
        // Position 6 is just past "trial.". For "trial.rate.correct" the next point is at 10, so
        // the name is "rate", and mid(5) keeps ".rate.correct" to follow the type name "likert".
        // The name ends at the first point, so one that itself holds points is not found by this
        // retry.
        const int second = lower.indexOf(QLatin1Char('.'), 6);
        if (second > 0) {
            if (Element* element = findElement(trialLookup, self, lower.mid(6, second - 6))) {
                if (Property* property = lookUp(element->typeName().toLower() + lower.mid(5)))
                    return property;
            }
        }
    }
    // Reached only when no qualified name matched, so a local name cannot hide an element's
    // property. The bag gets the name as written, not lower-cased.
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
    // The same search as for properties, but without the retry of "trial." names under the
    // element's own type.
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
    // An element can be in the lookup under more than one key. Sorting by serial puts its repeats
    // side by side, which std::unique needs to remove them, and makes the properties in
    // registration order.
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
    // Cleared before the early return, or a file without a second location would keep the folder
    // of the file before it.
    currentFile.secondFolder.clear();
    if (secondLocation.isEmpty())
        return found;
    // The call stands before found so that the second folder is worked out even when the first
    // location failed.
    return directoryOfLocation(secondLocation, currentFile.secondFolder) && found;
}

bool Script::registerElement(Element* element)
{
    if (!element)
        return false;
    // Each name is lower-cased once for all the maps it goes in.
    const QString key = element->qualifiedName().toLower();
    // Runs whether or not the qualified name is already taken; the result is true in both cases.
    registerTypeEntries(element, element->name().toLower(), key);
    // elementLookup is filled only when elementMap accepted the key, so a later element of the
    // same name cannot replace the first in one map alone.
    if (elementMap.tryInsertLower(key, element))
        elementLookup.insertLower(key, element);
    return true;
}

bool Script::addMediaFile(const QString& resolvedPath)
{
    return appendUnique(mediaFiles, resolvedPath);
}

bool Script::chargeGeneratedEntries(std::int64_t count)
{
    // Comparing with what is left, instead of adding first, cannot overflow on a huge count. With
    // 999990 entries used, 10 more are accepted and 11 are refused.
    if (count < 0 || count > maxGeneratedEntries - generatedEntries)
        return false;
    generatedEntries += count;
    return true;
}

int Script::maxSurveyPageHeight() const
{
    int largest = 0;
    // Once the script has surveys, only their pages count, and survey pages in trialMap are not
    // looked at. With neither, the height is 0.
    if (!surveys.isEmpty()) {
        for (Element* survey : surveys) {
            if (survey)
                largest = qMax(largest, survey->maxSurveyPageHeight());
        }
        return largest;
    }
    for (auto it = trialMap.cbegin(); it != trialMap.cend(); ++it) {
        if (it.value() && it.value()->typeId() == ElementType::surveypage)
            largest = qMax(largest, it.value()->surveyPageHeight(nullptr));
    }
    return largest;
}

std::int64_t Script::elapsedMs() const
{
    if (!runTimer)
        return 0;
    runTimer->lastReading = platform::clockTicks();
    // Multiplied before dividing to keep the fraction of a second: 25000 ticks at 10000000 per
    // second give 2 ms, rounded down. Each call also moves the timer's lastReading.
    return (runTimer->lastReading - runTimer->startReading) * 1000 / runTimer->frequency;
}

QString Script::dateTimeText(const QString& format) const
{
    // ASCII digits in every locale: the texts go into data files and their names.
    return QLocale::c().toString(QDateTime::currentDateTime(), format);
}

namespace {
std::atomic<qint64> s_keyResolutions{0};
} // namespace

qint64 runningScriptKeyResolutions()
{
    // Relaxed order is enough, as the number is only a count and no other data is published
    // through it.
    return s_keyResolutions.load(std::memory_order_relaxed);
}

QString runningScriptKey(const QString& resolvedPath)
{
    if (locationType(resolvedPath) != LocationType::LocalPath)
        return resolvedPath;
    s_keyResolutions.fetch_add(1, std::memory_order_relaxed);
    const QString canonical = QFileInfo(resolvedPath).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist; the key is then the path with "."
    // and ".." parts resolved as text, without following symbolic links.
    return canonical.isEmpty() ? QDir::cleanPath(resolvedPath) : canonical;
}

QString currentScriptLocation()
{
    return currentScript ? currentScript->scriptLocation : QString();
}

} // namespace vortelan
