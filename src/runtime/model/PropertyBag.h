#pragma once

#include "runtime/model/Function.h"
#include "runtime/model/RegisteredEntries.h"
#include "runtime/base/VTHash.h"

#include <QList>
#include <QString>

#include <cstdint>

class QDebug;

namespace vortelan {

class ExpressionValue;
class Property;

class Script;

// Base of every object a script can name in an expression: elements, the Script, the computer
// object, the display. It registers the object's properties and functions in the current Script's
// maps, which own them; the bag's own maps only refer to them.
//
// An element registers its built-in properties and member functions by id only: a script of tens of
// thousands of elements registers millions of them and reads a few hundred. The Property or Function
// object is made, and entered in both maps, the first time a lookup names it (Script::findProperty,
// Script::findFunction, findOwnProperty, findOwnFunction). Every other object, and every custom
// property, is entered at once.
class PropertyBag
{
public:
    PropertyBag();
    virtual ~PropertyBag();

    PropertyBag(const PropertyBag&) = delete;
    PropertyBag& operator=(const PropertyBag&) = delete;

    virtual bool getProperty(const Property& property, ExpressionValue& out) = 0;
    virtual bool setProperty(const Property& property, const ExpressionValue& value) = 0;
    // Returns an ExpressionError code; objects without functions answer "Item not found.".
    virtual int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result);
    virtual const QString& name() const = 0;
    virtual const QString& qualifiedName() const = 0;
    virtual const QString& displayName() const = 0;
    virtual const QString& typeName() const = 0;
    virtual int typeId() const = 0;
    virtual bool isImplicit() const;
    virtual bool isElement() const;
    virtual bool isNamed() const = 0;
    virtual void registerProperties() = 0;
    virtual void scriptError(const QString& text);
    virtual void scriptWarning(const QString& text);
    // An error while the script is built, a warning afterwards.
    virtual void reportProblem(const QString& text);
    virtual bool isStimulus() const;
    virtual bool isVisualStimulus() const;

    // Returns the property made at once; an element's property is made at its first lookup, so
    // nothing is returned for it. The first registration under a name keeps it.
    Property* registerProperty(int propertyId, bool readOnly, int index, int aliasId);
    Property* registerCustomProperty(const QString& name, int propertyId);
    bool unregisterProperty(int propertyId, int index, int aliasId);
    Function* registerFunction(Function* function);
    Function* registerFunction(int functionId, FunctionCallback callback, bool global);
    // A member function, evaluated by callFunction; an element's is made at its first lookup.
    void registerMemberFunction(int functionId);

    // This object's property or function under its local name ("latency", "items.2"), made now if it
    // was registered by id only.
    Property* findOwnProperty(const QString& localName);
    Property* findOwnProperty(int propertyId);
    Function* findOwnFunction(const QString& localName);
    // The property or function that the qualified name (its lower-cased key in the Script's map)
    // names among what this object registered by id only, made now; null when there is none. An
    // alias key ("list.fruits.2") yields the alias.
    Property* makeRegisteredProperty(Script* script, const QString& lowerKey);
    Function* makeRegisteredFunction(Script* script, const QString& lowerKey);
    // Makes every property registered by id only (the diagnostics dump lists them all).
    void makeAllRegisteredProperties(Script* script);
    // The order in which objects first registered by id: on a name two objects claim, the first wins.
    std::uint32_t registrationSerial() const { return m_registrationSerial; }

    // The two names of a property of this object: the local one (the property name, or the object's
    // name for an empty property name) and the qualified one ("type.name.property" for a named object
    // whose name is not its type name, and for every expt; "type.property" otherwise); an index of 1
    // or more is appended to both.
    void qualifyPropertyName(const QString& propertyName, int index, QString& localName, QString& fullName) const;
    void qualifyFunctionName(const QString& functionName, QString& localName, QString& fullName) const;

    VTHash<Property*> propertyMap;
    VTHash<Function*> functionMap;

protected:
    // Elements register by id only.
    virtual bool registersById() const;

private:
    QString aliasKey(const QString& qualifiedName, const QString& propertyName) const;
    void takeSerial(Script* script);
    // The length of the prefix of this object's qualified names ("trial.t1." or "trial.") when the key
    // begins with it, else -1.
    int qualifiedPrefixLength(const QString& lowerKey) const;
    // The first property registered by id whose local name is lowerName; alias asks for the alias key's
    // suffix (the index alone) instead.
    const RegisteredEntry* registeredProperty(const QString& lowerName, bool alias) const;
    Property* makeProperty(Script* script, const RegisteredEntry& registered, bool wantAlias);

    RegisteredEntries m_registered;
    std::uint32_t m_registrationSerial = 0;
};

// The integer rectangle of the layout code.
struct Rect
{
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    Rect& unite(const Rect& other);
    bool contains(const Rect& other) const;
    QString toString() const;
};

QDebug operator<<(QDebug stream, const Rect& rect);

// The smallest rectangle holding target and other, into target. Unlike Rect::unite, a rectangle whose
// width or height is not above 0 counts as empty and is ignored: two empty ones leave target as it is.
void uniteRects(Rect& target, const Rect& other);

} // namespace vortelan
