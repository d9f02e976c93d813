/*
 * Ties each object's properties and functions to the names that expressions use for them. A
 * registration works out a local and a qualified name; the qualified one goes into the current
 * Script's map and the local one into the object's own, and without a current Script nothing is
 * registered. Where registersById answers true, only a small entry is noted, and a later lookup
 * rebuilds the names from it, makes the object and enters it in both maps. Both routes use the
 * same naming methods, so a change to the naming affects registration, lookup and removal
 * together. The rest passes on problem messages and does the rectangle arithmetic of the layout.
 */
#include "runtime/model/PropertyBag.h"

#include "runtime/model/ExpressionError.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

#include <QDebug>
#include <QVector>

#include <algorithm>

namespace vortelan {

namespace {

// Enters value under the lower-cased key unless the key is empty or already there, with one lookup:
// the Script's map holds every property of every element, so each extra lookup of a large script is
// a cache miss. make() is called only for a key that was free.
template <typename T, typename Make>
T enterIfAbsent(VTHash<T>& map, const QString& key, Make make)
{
    const QString lower = key.toLower();
    if (lower.isEmpty())
        return T();
    // The key is already lower-cased, so the work is done on the plain QHash underneath.
    QHash<QString, T>& hash = map;
    const int before = hash.size();
    // operator[] adds an empty slot when the key is missing, so an unchanged size means that the
    // key was taken. Its value is then left alone and an empty T tells the caller that nothing was
    // entered.
    T& slot = hash[lower];
    if (hash.size() == before)
        return T();
    // slot refers into the hash, so make() must not add to or remove from this map: a rehash would
    // leave the reference dangling.
    slot = make();
    return slot;
}

// What the objects of each element type register by id (see RegisteredEntries). Like every runtime
// object, the tables belong to the run thread. An object of no known type shares its table with none.
RegisteredEntries::Table* registeredTable(int typeId)
{
    // One table for each type id, made at the first call and kept until the program ends. A null
    // result tells the caller that the id is outside the range.
    static RegisteredEntries::Table tables[elementTypeNameCount];
    return typeId >= 0 && typeId < elementTypeNameCount ? &tables[typeId] : nullptr;
}

// A built-in property's or function's name, lower-cased once for every comparison.
const QString& lowerBuiltInName(int propertyId)
{
    // The position in the table is the id, so every id needs an entry, even one whose name is
    // empty.
    static const QVector<QString> names = [] {
        QVector<QString> table;
        table.reserve(propertyNameCount);
        for (int id = 0; id < propertyNameCount; ++id)
            table.append(Property::builtInName(id).toLower());
        return table;
    }();
    static const QString empty;
    return propertyId >= 0 && propertyId < names.size() ? names.at(propertyId) : empty;
}

const QString& lowerFunctionName(int functionId)
{
    static const QVector<QString> names = [] {
        QVector<QString> table;
        table.reserve(functionNameCount);
        for (int id = 0; id < functionNameCount; ++id)
            table.append(QString::fromLatin1(functionNames[id]).toLower());
        return table;
    }();
    static const QString empty;
    // An id outside the table gives the empty text instead of reading past the end.
    return functionId >= 0 && functionId < names.size() ? names.at(functionId) : empty;
}

// Splits a lower-cased local name into the property name and a trailing index of 1 or more
// ("items.2"); without one the index is -1.
void splitIndex(const QString& lowerName, QStringRef& name, int& index)
{
    // name only refers to the characters of lowerName, so the caller must keep that string alive
    // and unchanged while it uses name.
    name = QStringRef(&lowerName);
    index = -1;
    const int point = lowerName.lastIndexOf(QLatin1Char('.'));
    if (point < 0)
        return;
    bool ok = false;
    const int number = lowerName.midRef(point + 1).toInt(&ok);
    // A last part that is no number, or is below 1, stays in the name: "items.2" gives "items" and
    // 2, while "items.0" stays whole with index -1.
    if (!ok || number < 1)
        return;
    name = lowerName.leftRef(point);
    index = number;
}

} // namespace

PropertyBag::PropertyBag() = default;

PropertyBag::~PropertyBag() = default;

// Leaves the result untouched, so a caller has to look at the returned code first.
int PropertyBag::callFunction(int, const QList<ExpressionValue>&, ExpressionValue&)
{
    return ExpressionItemNotFound;
}

bool PropertyBag::isImplicit() const { return false; }
bool PropertyBag::isElement() const { return false; }
bool PropertyBag::isStimulus() const { return false; }
bool PropertyBag::isVisualStimulus() const { return false; }

void PropertyBag::scriptError(const QString& text)
{
    postExecutionError(text);
}

void PropertyBag::scriptWarning(const QString& text)
{
    postScriptWarning(text);
}

void PropertyBag::reportProblem(const QString& text)
{
    // With no current script the problem is a warning. Both calls are virtual, so an object that
    // overrides them also changes what is reported here.
    if (currentScript && currentScript->isBuilding)
        scriptError(text);
    else
        scriptWarning(text);
}

void PropertyBag::qualifyPropertyName(const QString& propertyName, int index, QString& localName,
                                      QString& fullName) const
{
    // Starts from the unindexed names, such as "items" and "list.fruits.items"; index 2 then makes
    // them "items.2" and "list.fruits.items.2".
    qualifyFunctionName(propertyName, localName, fullName);
    if (propertyName.isEmpty()) {
        // A property without a name of its own goes by its owner's name, so index 1 on an object
        // called p gives the local name "p.1".
        localName = name();
        // An unnamed indexed property follows its owner's name at once: "page.p.1".
        if (index >= 1 && fullName.endsWith(QLatin1Char('.')))
            fullName.chop(1);
    }
    // Indexes 0 and -1 both mean unindexed and add nothing to either name.
    if (index >= 1) {
        const QString suffix = QLatin1Char('.') + QString::number(index);
        localName += suffix;
        fullName += suffix;
    }
}

void PropertyBag::qualifyFunctionName(const QString& functionName, QString& localName, QString& fullName) const
{
    const QString& type = typeName();
    // An expt is always named in full: the hidden default expt shares its type's name.
    const bool withOwnerName = (isNamed() && name() != type) || typeId() == ElementType::expt;
    // Built in one allocation: this runs for every property and function of every element.
    QString full;
    // The extra 2 or 1 counts the points. For "list.fruits.items" that is 4 + 5 + 6 + 2 = 17
    // characters, exactly the final length.
    full.reserve(type.size() + functionName.size() + (withOwnerName ? name().size() + 2 : 1));
    full += type;
    full += QLatin1Char('.');
    if (withOwnerName) {
        full += name();
        full += QLatin1Char('.');
    }
    full += functionName;
    fullName = std::move(full);
    localName = functionName;
}

QString PropertyBag::aliasKey(const QString& qualifiedName, const QString& propertyName) const
{
    // The alias drops the property name (and the point before it) from the qualified name:
    // list.fruits.items.2 is also list.fruits.2.
    const int at = propertyName.isEmpty() ? -1 : qualifiedName.lastIndexOf(propertyName);
    // Covers an empty property name, a name that does not occur and one at the very start, which
    // has no point before it to drop. Callers take the empty key to mean that there is no alias.
    if (at < 1)
        return QString();
    QString key = qualifiedName;
    // In "list.fruits.items.2" the name is found at 12, so 6 characters go from position 11 and
    // "list.fruits.2" is left. The search runs from the end because the object may bear the same
    // name as the property, as in "list.items.items".
    key.remove(at - 1, propertyName.size() + 1);
    return key;
}

bool PropertyBag::registersById() const
{
    return false;
}

void PropertyBag::takeSerial(Script* script)
{
    // 0 means that no serial was taken yet, so the counter is raised before use and the first
    // object gets 1. Later registrations keep the serial, which preserves the object's place in
    // the order.
    if (!m_registrationSerial)
        m_registrationSerial = ++script->registrationSerials;
}

Property* PropertyBag::registerProperty(int propertyId, bool readOnly, int index, int aliasId)
{
    Script* script = currentScript;
    if (!script)
        return nullptr;
    // An id without a built-in name cannot be matched by a lookup through the name table, so it
    // takes the immediate route even on an element.
    if (registersById() && !Property::builtInName(propertyId).isEmpty()) {
        takeSerial(script);
        RegisteredEntry entry;
        entry.index = std::int32_t(index);
        entry.id = std::int16_t(propertyId);
        // The alias is only noted as a flag here; its key is worked out when the property is made
        // or removed.
        entry.flags = std::uint8_t((readOnly ? RegisteredEntry::ReadOnly : 0)
                                   | (propertyId == aliasId ? RegisteredEntry::Alias : 0));
        m_registered.append(registeredTable(typeId()), entry);
        // Null does not mean failure here: the entry is stored, but no Property exists yet.
        // Whether another object holds the name is checked only when the property is made.
        return nullptr;
    }
    const QString& propertyName = Property::builtInName(propertyId);
    QString localName;
    QString fullName;
    qualifyPropertyName(propertyName, index, localName, fullName);
    const int readOnlyFlag = readOnly ? 1 : 0;
    // May run twice, once for the property and once for its alias. The two are separate objects
    // with the same names, so each key in the Script's map has its own object to delete.
    const auto make = [&] {
        return new Property(this, propertyId, readOnlyFlag, index, propertyName, localName, fullName);
    };

    Property* property = enterIfAbsent(script->propertyMap, fullName, make);
    if (!property)
        return nullptr;
    // If the local name is taken, the property can still be reached by its qualified name.
    enterIfAbsent(propertyMap, localName, [property] { return property; });

    // An alias whose key is taken is left out; the Script owns only what its map holds.
    if (propertyId == aliasId)
        enterIfAbsent(script->propertyMap, aliasKey(fullName, propertyName), make);
    return property;
}

Property* PropertyBag::registerCustomProperty(const QString& name, int propertyId)
{
    Script* script = currentScript;
    if (!script)
        return nullptr;
    QString localName;
    QString fullName;
    // Custom properties pass index -1, but the name may itself end in a number: "items.2" is split
    // by the check below and collides with the built-in items of index 2.
    qualifyPropertyName(name, -1, localName, fullName);
    // A built-in property registered earlier under the same name keeps it.
    if (registeredProperty(localName.toLower(), false))
        return nullptr;
    Property* property = enterIfAbsent(script->propertyMap, fullName, [&] {
        return new Property(this, propertyId, 0, -1, name, localName, fullName);
    });
    if (property)
        enterIfAbsent(propertyMap, localName, [property] { return property; });
    return property;
}

// The result is about the alias, not the property: removing a property that has no alias answers
// false even though the property is gone.
bool PropertyBag::unregisterProperty(int propertyId, int index, int aliasId)
{
    Script* script = currentScript;
    if (!script)
        return false;
    const QString& propertyName = Property::builtInName(propertyId);
    QString localName;
    QString fullName;
    qualifyPropertyName(propertyName, index, localName, fullName);

    // Registered by id: the entry goes, and what was made of it.
    RegisteredEntry removed;
    const bool wasRegistered = m_registered.removeNewest(
        [&](const RegisteredEntry& entry) {
            // The index is compared exactly as registered, so the caller must pass the same value,
            // not merely another one that means unindexed.
            return !entry.isFunction() && entry.id == propertyId && entry.index == index;
        },
        removed);
    const bool hadAlias = wasRegistered && removed.hasAlias();
    if (wasRegistered) {
        // Making a property enters it in this object's own map as well, so while that map is empty
        // nothing of this object was made, and the Script's map, large and cold in a long script,
        // need not be searched.
        const bool anyMade = !propertyMap.isEmpty();
        Property* made = anyMade ? script->propertyMap.value(fullName) : nullptr;
        // The name may have gone to another object that claimed it first; that object's property
        // must stay.
        if (made && made->owner() == this) {
            script->propertyMap.remove(fullName);
            propertyMap.remove(localName);
            delete made;
        }
        // The flag stored at registration decides here, not the aliasId argument.
        const QString key = hadAlias ? aliasKey(fullName, propertyName) : QString();
        if (key.isEmpty())
            return false;
        // Nothing was made, so there is no alias object to delete, and dropping the entry was
        // enough to end the alias.
        if (!anyMade)
            return true;
        Property* alias = script->propertyMap.value(key);
        // A missing alias passes this test: the removal and the delete below then do nothing, and
        // the result is still true.
        if (alias && (alias->owner() != this || alias->id() != propertyId || alias->index() != index))
            return false;
        script->propertyMap.remove(key);
        delete alias;
        return true;
    }

    // Reached when no entry matched, as for objects that enter their properties at once.
    Property* property = script->propertyMap.take(fullName);
    if (!property)
        return false;
    propertyMap.remove(localName);
    delete property;
    if (propertyId != aliasId)
        return false;
    const QString key = aliasKey(fullName, propertyName);
    Property* alias = key.isEmpty() ? nullptr : script->propertyMap.value(key);
    // Only our own alias goes; a key that another object's property holds stays.
    if (!alias || alias->owner() != this || alias->id() != propertyId || alias->index() != index)
        return false;
    script->propertyMap.remove(key);
    delete alias;
    return true;
}

// Takes over the function in every case. When null comes back it has been deleted, so the caller
// must not use its own pointer any more.
Function* PropertyBag::registerFunction(Function* function)
{
    if (!function)
        return nullptr;
    Script* script = currentScript;
    const bool entered = script && !function->fullName().isEmpty()
                         && enterIfAbsent(script->functionMap, function->fullName(), [function] { return function; });
    if (!script || (!entered && !function->fullName().isEmpty())) {
        delete function;
        return nullptr;
    }
    enterIfAbsent(functionMap, function->localName(), [function] { return function; });
    return function;
}

Function* PropertyBag::registerFunction(int functionId, FunctionCallback callback, bool global)
{
    return registerFunction(new Function(this, functionId, callback, global));
}

void PropertyBag::registerMemberFunction(int functionId)
{
    Script* script = currentScript;
    // The id must lie within the name table, because lookups compare names taken from it. Without
    // a script the call falls through to registerFunction, which deletes the new function again.
    if (script && registersById() && functionId >= 0 && functionId < functionNameCount) {
        takeSerial(script);
        RegisteredEntry entry;
        entry.id = std::int16_t(functionId);
        entry.flags = RegisteredEntry::Function;
        m_registered.append(registeredTable(typeId()), entry);
        return;
    }
    registerFunction(new Function(this, functionId));
}

const RegisteredEntry* PropertyBag::registeredProperty(const QString& lowerName, bool alias) const
{
    // Spares objects without entries the parsing of the name.
    if (m_registered.isEmpty())
        return nullptr;
    // An index below 1 is not part of a name.
    const auto indexOf = [](const RegisteredEntry& entry) { return entry.index >= 1 ? int(entry.index) : -1; };
    if (alias) {
        // The alias key's suffix is the index alone, or nothing for an unindexed property.
        int index = -1;
        // An empty suffix asks for the alias of the unindexed property, "2" for that of index 2; a
        // text such as "items" can be no alias suffix.
        if (!lowerName.isEmpty()) {
            bool ok = false;
            index = lowerName.toInt(&ok);
            if (!ok || index < 1)
                return nullptr;
        }
        return m_registered.first([&](const RegisteredEntry& entry) {
            return !entry.isFunction() && entry.hasAlias() && indexOf(entry) == index;
        });
    }
    QStringRef name;
    int index = -1;
    splitIndex(lowerName, name, index);
    return m_registered.first([&](const RegisteredEntry& entry) {
        // The index is compared before the name, so most of the text comparisons are avoided when
        // many entries differ only by index.
        return !entry.isFunction() && indexOf(entry) == index && name == lowerBuiltInName(entry.id);
    });
}

// Also serves repeated requests: a property of this object that is already in the Script's map is
// returned as it is, not made again.
Property* PropertyBag::makeProperty(Script* script, const RegisteredEntry& registered, bool wantAlias)
{
    const QString& propertyName = Property::builtInName(registered.id);
    QString localName;
    QString fullName;
    qualifyPropertyName(propertyName, registered.index, localName, fullName);
    const auto make = [&] {
        return new Property(this, registered.id, registered.isReadOnly() ? 1 : 0, registered.index, propertyName,
                            localName, fullName);
    };
    Property* property = script->propertyMap.value(fullName);
    if (!property) {
        property = make();
        script->propertyMap.insert(fullName, property);
        propertyMap.insertIfAbsent(localName, property);
        // The alias is made together with its property, whichever of the two was asked for, so a
        // later lookup of either finds it in the Script's map.
        if (registered.hasAlias()) {
            const QString key = aliasKey(fullName, propertyName);
            if (!key.isEmpty() && !script->propertyMap.contains(key))
                script->propertyMap.insert(key, make());
        }
    } else if (property->owner() != this) {
        // Another object registered the name first.
        return nullptr;
    }
    if (!wantAlias)
        return property;
    Property* alias = script->propertyMap.value(aliasKey(fullName, propertyName));
    // The alias key may belong to another object even though the full name is ours; the request
    // then finds nothing.
    return alias && alias->owner() == this ? alias : nullptr;
}

Property* PropertyBag::findOwnProperty(const QString& localName)
{
    // Properties already made, and custom ones, are found here; only a miss leads to a search of
    // the entries.
    if (Property* property = propertyMap.value(localName))
        return property;
    Script* script = currentScript;
    const RegisteredEntry* registered = script ? registeredProperty(localName.toLower(), false) : nullptr;
    return registered ? makeProperty(script, *registered, false) : nullptr;
}

Property* PropertyBag::findOwnProperty(int propertyId)
{
    // The bare name carries no index, so this finds the unindexed property of the id.
    return findOwnProperty(Property::builtInName(propertyId));
}

Function* PropertyBag::findOwnFunction(const QString& localName)
{
    if (Function* function = functionMap.value(localName))
        return function;
    Script* script = currentScript;
    if (!script || m_registered.isEmpty())
        return nullptr;
    QString key;
    QString unused;
    // Builds the full key only so that makeRegisteredFunction can be shared with lookups by
    // qualified name; it strips the same prefix off again.
    qualifyFunctionName(localName, unused, key);
    return makeRegisteredFunction(script, key.toLower());
}

int PropertyBag::qualifiedPrefixLength(const QString& lowerKey) const
{
    QString localName;
    QString prefix;
    // An empty function name leaves just the prefix with its closing point, "list.fruits." with
    // length 12. The comparison ignores case because the prefix keeps the case of the object's
    // name while the key is lower-cased.
    qualifyFunctionName(QString(), localName, prefix);
    return lowerKey.startsWith(prefix, Qt::CaseInsensitive) ? prefix.size() : -1;
}

Property* PropertyBag::makeRegisteredProperty(Script* script, const QString& lowerKey)
{
    if (m_registered.isEmpty())
        return nullptr;
    const int prefix = qualifiedPrefixLength(lowerKey);
    if (prefix < 0) {
        // The unindexed alias key is the prefix without its point: list.veg.
        const int unindexed = qualifiedPrefixLength(lowerKey + QLatin1Char('.'));
        // For "list.fruits" the key with a point added matches all 12 characters of the prefix, 11
        // + 1, so the key is exactly the object's own name.
        const RegisteredEntry* registered =
            unindexed == lowerKey.size() + 1 ? registeredProperty(QString(), true) : nullptr;
        return registered ? makeProperty(script, *registered, true) : nullptr;
    }
    const QString suffix = lowerKey.mid(prefix);
    // A property name is tried before the alias reading. An empty suffix, from a key that ends in
    // the point, is not taken for the unindexed alias.
    if (const RegisteredEntry* registered = registeredProperty(suffix, false))
        return makeProperty(script, *registered, false);
    // list.fruits.2: the index alone.
    const RegisteredEntry* registered = suffix.isEmpty() ? nullptr : registeredProperty(suffix, true);
    return registered ? makeProperty(script, *registered, true) : nullptr;
}

Function* PropertyBag::makeRegisteredFunction(Script* script, const QString& lowerKey)
{
    const int prefix = qualifiedPrefixLength(lowerKey);
    if (prefix < 0)
        return nullptr;
    const QStringRef name = lowerKey.midRef(prefix);
    const RegisteredEntry* registered = m_registered.first(
        [&](const RegisteredEntry& entry) { return entry.isFunction() && name == lowerFunctionName(entry.id); });
    if (!registered)
        return nullptr;
    // The Function works out its own full name, so it is made before the map can be asked whether
    // that name is taken.
    auto* function = new Function(this, registered->id);
    Function* existing = script->functionMap.value(function->fullName());
    if (existing) {
        delete function;
        // An earlier function of this object is reused; one of another object keeps the name, and
        // this lookup fails.
        return existing->owner() == this ? existing : nullptr;
    }
    script->functionMap.insert(function->fullName(), function);
    functionMap.insertIfAbsent(function->localName(), function);
    return function;
}

void PropertyBag::makeAllRegisteredProperties(Script* script)
{
    // makeProperty changes the maps but not the entries, so the loop stays valid. Names held by
    // other objects are passed over, and aliases are made along the way.
    for (const RegisteredEntry& entry : m_registered.entries()) {
        if (!entry.isFunction())
            makeProperty(script, entry, false);
    }
}

Rect& Rect::unite(const Rect& other)
{
    // A target of height 0, such as a default Rect, holds no area yet and takes over the other
    // rectangle unchanged.
    if (h == 0) {
        *this = other;
        return *this;
    }
    if (other.w == 0 || other.h == 0)
        return *this;
    const int left = qMin(x, other.x);
    const int top = qMin(y, other.y);
    // All four edges are worked out before x and y change, since the right and bottom edges need
    // the old values. Uniting (0, 0, 10, 10) with (20, 5, 10, 10) gives right 30 and bottom 15, so
    // the size is 30 by 15, gap included.
    const int right = qMax(x + w, other.x + other.w);
    const int bottom = qMax(y + h, other.y + other.h);
    x = left;
    y = top;
    w = right - left;
    h = bottom - top;
    return *this;
}

void uniteRects(Rect& target, const Rect& other)
{
    const auto empty = [](const Rect& r) { return r.w <= 0 || r.h <= 0; };
    // Tested before the target, so an empty rectangle never replaces what the target holds.
    if (empty(other))
        return;
    if (empty(target)) {
        target = other;
        return;
    }
    const int left = qMin(target.x, other.x);
    const int top = qMin(target.y, other.y);
    const int right = qMax(target.x + target.w, other.x + other.w);
    const int bottom = qMax(target.y + target.h, other.y + other.h);
    target = Rect{left, top, right - left, bottom - top};
}

bool Rect::contains(const Rect& other) const
{
    // The borders count as inside, so a rectangle contains itself. Two opposite corners are enough
    // for upright rectangles whose sizes are not negative.
    const auto inside = [this](int px, int py) { return px >= x && px <= x + w && py >= y && py <= y + h; };
    return inside(other.x, other.y) && inside(other.x + other.w, other.y + other.h);
}

QString Rect::toString() const
{
    // Each arg() fills the lowest marker left, so the order of the calls must follow the
    // numbering.
    return QStringLiteral("(x:%1, y:%2, w:%3, h:%4)").arg(x).arg(y).arg(w).arg(h);
}

QDebug operator<<(QDebug stream, const Rect& rect)
{
    // QDebug puts a QString in double quotes unless the stream was set to noquote.
    stream << rect.toString();
    return stream;
}

} // namespace vortelan
