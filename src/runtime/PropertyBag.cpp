#include "runtime/PropertyBag.h"

#include "runtime/ExpressionError.h"
#include "runtime/KeywordTables.h"
#include "runtime/MessagePosting.h"
#include "runtime/Property.h"
#include "runtime/Script.h"

#include <QDebug>

namespace vortelan {

namespace {

QString propertyNameOf(int propertyId)
{
    if (propertyId < 0 || propertyId >= propertyNameCount)
        return QString();
    return QString::fromLatin1(propertyNames[propertyId]);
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
    if (index >= 1) {
        localName = QStringLiteral("%1.%2").arg(localName, QString::number(index));
        fullName = QStringLiteral("%1.%2").arg(fullName, QString::number(index));
    }
}

void PropertyBag::qualifyFunctionName(const QString& functionName, QString& localName, QString& fullName) const
{
    // An expt is always named in full: the hidden default expt shares its type's name.
    const bool withOwnerName = (isNamed() && name() != typeName()) || typeId() == ElementType::expt;
    fullName = withOwnerName ? QStringLiteral("%1.%2.%3").arg(typeName(), name(), functionName)
                             : QStringLiteral("%1.%2").arg(typeName(), functionName);
    localName = functionName;
}

QString PropertyBag::aliasKey(const QString& qualifiedName, const QString& propertyName) const
{
    // The alias drops the property name (and the point before it) from the qualified name:
    // list.fruits.items.2 is also list.fruits.2.
    const int at = propertyName.isEmpty() ? -1 : qualifiedName.lastIndexOf(propertyName);
    if (at < 1)
        return QString();
    QString key = qualifiedName;
    key.remove(at - 1, propertyName.size() + 1);
    return key;
}

Property* PropertyBag::registerProperty(int propertyId, bool readOnly, int index, int aliasId)
{
    const QString propertyName = propertyNameOf(propertyId);
    QString localName;
    QString fullName;
    qualifyPropertyName(propertyName, index, localName, fullName);
    Script* script = currentScript;
    if (!script || script->propertyMap.contains(fullName))
        return nullptr;

    auto* property = new Property(this, propertyId, readOnly ? 1 : 0, index);
    script->propertyMap.insertIfAbsent(fullName, property);
    propertyMap.insertIfAbsent(localName, property);

    if (propertyId == aliasId) {
        const QString key = aliasKey(fullName, propertyName);
        auto* alias = new Property(this, propertyId, readOnly ? 1 : 0, index);
        // An alias whose key is taken is left out; the Script owns only what its map holds.
        if (key.isEmpty() || !script->propertyMap.insertIfAbsent(key, alias))
            delete alias;
    }
    return property;
}

Property* PropertyBag::registerCustomProperty(const QString& name, int propertyId)
{
    QString localName;
    QString fullName;
    qualifyPropertyName(name, -1, localName, fullName);
    Script* script = currentScript;
    if (!script || script->propertyMap.contains(fullName))
        return nullptr;
    auto* property = new Property(this, name, propertyId);
    script->propertyMap.insertIfAbsent(fullName, property);
    propertyMap.insertIfAbsent(localName, property);
    return property;
}

bool PropertyBag::unregisterProperty(int propertyId, int index, int aliasId)
{
    Script* script = currentScript;
    if (!script)
        return false;
    const QString propertyName = propertyNameOf(propertyId);
    QString localName;
    QString fullName;
    qualifyPropertyName(propertyName, index, localName, fullName);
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

Function* PropertyBag::registerFunction(Function* function)
{
    if (!function)
        return nullptr;
    Script* script = currentScript;
    if (!script || script->functionMap.contains(function->fullName())) {
        delete function;
        return nullptr;
    }
    script->functionMap.insertIfAbsent(function->fullName(), function);
    functionMap.insertIfAbsent(function->localName(), function);
    return function;
}

Function* PropertyBag::registerFunction(int functionId, FunctionCallback callback, bool global)
{
    return registerFunction(new Function(this, functionId, callback, global));
}

Rect& Rect::unite(const Rect& other)
{
    if (h == 0) {
        *this = other;
        return *this;
    }
    if (other.w == 0 || other.h == 0)
        return *this;
    const int left = qMin(x, other.x);
    const int top = qMin(y, other.y);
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
