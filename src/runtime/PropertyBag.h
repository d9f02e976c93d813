#pragma once

#include "runtime/Function.h"
#include "runtime/VTHash.h"

#include <QList>
#include <QString>

class QDebug;

namespace vortelan {

class ExpressionValue;
class Property;

// Base of every object a script can name in an expression: elements, the Script, the computer
// object, the display. It registers the object's properties and functions in the current Script's
// maps, which own them; the bag's own maps only refer to them.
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

    Property* registerProperty(int propertyId, bool readOnly, int index, int aliasId);
    Property* registerCustomProperty(const QString& name, int propertyId);
    bool unregisterProperty(int propertyId, int index, int aliasId);
    Function* registerFunction(Function* function);
    Function* registerFunction(int functionId, FunctionCallback callback, bool global);

    // The two names of a property of this object: the local one (the property name, or the object's
    // name for an empty property name) and the qualified one ("type.name.property" for a named object
    // whose name is not its type name, and for every expt; "type.property" otherwise); an index of 1
    // or more is appended to both.
    void qualifyPropertyName(const QString& propertyName, int index, QString& localName, QString& fullName) const;
    void qualifyFunctionName(const QString& functionName, QString& localName, QString& fullName) const;

    VTHash<Property*> propertyMap;
    VTHash<Function*> functionMap;

private:
    QString aliasKey(const QString& qualifiedName, const QString& propertyName) const;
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

} // namespace vortelan
