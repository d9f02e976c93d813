/*
 * Gives scriptable objects their names and enters their properties and functions in two maps: the
 * current Script's, keyed by full name, and the object's own, keyed by local name. Registration
 * first derives both names, then tries the Script's map, and only a success there reaches the
 * object's map. Removal derives the same names again, so an object's name and type must not change
 * in between. Error reporting and the integer rectangle used for layout are here too.
 */
#include "runtime/PropertyBag.h"

#include "runtime/ExpressionError.h"
#include "runtime/KeywordTables.h"
#include "runtime/MessagePosting.h"
#include "runtime/Property.h"
#include "runtime/Script.h"

#include <QDebug>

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
    QHash<QString, T>& hash = map;
    // operator[] of QHash inserts a default value for a missing key, so a grown size marks a new
    // key. Testing the slot for null instead would take a stored null for a free key.
    const int before = hash.size();
    T& slot = hash[lower];
    if (hash.size() == before)
        return T();
    // slot refers into the map, so make() must not insert into this map or remove from it.
    slot = make();
    return slot;
}

} // namespace

PropertyBag::PropertyBag() = default;

PropertyBag::~PropertyBag() = default;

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
    // Without a current Script there is nothing being built, so the problem is posted as a
    // warning.
    if (currentScript && currentScript->isBuilding)
        scriptError(text);
    else
        scriptWarning(text);
}

void PropertyBag::qualifyPropertyName(const QString& propertyName, int index, QString& localName,
                                      QString& fullName) const
{
    qualifyFunctionName(propertyName, localName, fullName);
    if (propertyName.isEmpty())
        localName = name();
    // Only indexes from 1 up are written into the names; 0 and -1 leave them alone. Property items
    // with index 2 on list.fruits gives the local name items.2 and the full name
    // list.fruits.items.2.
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
    // The added 2 or 1 counts the points. For list.fruits.items that is 4 + 5 + 6 + 2 = 17
    // characters, the exact length.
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
    // Covers a name that was not found (-1) and one at position 0, which has no point before it to
    // remove.
    if (at < 1)
        return QString();
    QString key = qualifiedName;
    // In list.fruits.items.2 the name items starts at 12, so 6 characters go from position 11 and
    // list.fruits.2 remains.
    key.remove(at - 1, propertyName.size() + 1);
    return key;
}

// Returns null when there is no current Script or when the full name is empty or taken; the first
// registration of a name wins.
Property* PropertyBag::registerProperty(int propertyId, bool readOnly, int index, int aliasId)
{
    Script* script = currentScript;
    if (!script)
        return nullptr;
    const QString& propertyName = Property::builtInName(propertyId);
    QString localName;
    QString fullName;
    qualifyPropertyName(propertyName, index, localName, fullName);
    const int readOnlyFlag = readOnly ? 1 : 0;
    // Runs once for the main key and once more for a free alias key, so the alias is a separate
    // Property with the same id, index and names. Each map entry then owns its own object, and
    // removal must delete both.
    const auto make = [&] {
        return new Property(this, propertyId, readOnlyFlag, index, propertyName, localName, fullName);
    };

    // The owning map comes first: if it refuses the name, no Property has been created and the
    // object's own map stays untouched.
    Property* property = enterIfAbsent(script->propertyMap, fullName, make);
    if (!property)
        return nullptr;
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
    qualifyPropertyName(name, -1, localName, fullName);
    Property* property = enterIfAbsent(script->propertyMap, fullName, [&] {
        return new Property(this, propertyId, 0, -1, name, localName, fullName);
    });
    if (property)
        enterIfAbsent(propertyMap, localName, [property] { return property; });
    return property;
}

// The result tells whether an alias was removed as well. It is false when nothing was found, but
// also when only the property itself was removed.
bool PropertyBag::unregisterProperty(int propertyId, int index, int aliasId)
{
    Script* script = currentScript;
    if (!script)
        return false;
    const QString& propertyName = Property::builtInName(propertyId);
    QString localName;
    QString fullName;
    qualifyPropertyName(propertyName, index, localName, fullName);
    Property* property = script->propertyMap.take(fullName);
    if (!property)
        return false;
    // The object's own map does not own the property, so its entry has to go too, or it would
    // point to a deleted object.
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

// Takes over the function in every case: when it is refused it is deleted here and null comes
// back, so the caller may go on only with the returned pointer.
Function* PropertyBag::registerFunction(Function* function)
{
    if (!function)
        return nullptr;
    Script* script = currentScript;
    const bool entered = script && !function->fullName().isEmpty()
                         && enterIfAbsent(script->functionMap, function->fullName(), [function] { return function; });
    // A missing Script or a taken full name refuses the function. An empty full name does not:
    // such a function skips the Script's map and is offered only to the object's own.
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

Rect& Rect::unite(const Rect& other)
{
    // A rectangle of height 0 counts as empty and takes over other whole, so a union can start
    // from a default Rect without pulling in the point 0, 0.
    if (h == 0) {
        *this = other;
        return *this;
    }
    if (other.w == 0 || other.h == 0)
        return *this;
    const int left = qMin(x, other.x);
    const int top = qMin(y, other.y);
    // Right and bottom edges are compared, not sizes: x 0, w 10 united with x 5, w 10 gives the
    // edges 0 and 15, so w becomes 15.
    const int right = qMax(x + w, other.x + other.w);
    const int bottom = qMax(y + h, other.y + other.h);
    x = left;
    y = top;
    w = right - left;
    h = bottom - top;
    return *this;
}

bool Rect::contains(const Rect& other) const
{
    // The edges belong to the rectangle, so it contains itself. Testing two opposite corners is
    // enough as long as the sizes of other are not negative.
    const auto inside = [this](int px, int py) { return px >= x && px <= x + w && py >= y && py <= y + h; };
    return inside(other.x, other.y) && inside(other.x + other.w, other.y + other.h);
}

QString Rect::toString() const
{
    return QStringLiteral("(x:%1, y:%2, w:%3, h:%4)").arg(x).arg(y).arg(w).arg(h);
}

QDebug operator<<(QDebug stream, const Rect& rect)
{
    stream << rect.toString();
    return stream;
}

} // namespace vortelan
