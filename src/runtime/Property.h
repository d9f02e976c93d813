#pragma once

#include "runtime/ExpressionValue.h"

#include <QString>

namespace vortelan {

class PropertyBag;

// A script-visible property of an object. Its names are fixed at construction: the full name keys
// Script::propertyMap, the local name the owner's own map.
class Property
{
public:
    // Named propertyNames[propertyId].
    Property(PropertyBag* owner, int propertyId, int readOnly, int index);
    // Named by a text: not read-only, index -1.
    Property(PropertyBag* owner, const QString& name, int propertyId);
    virtual ~Property();

    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    PropertyBag* owner() const { return m_owner; }
    int id() const { return m_id; }
    int index() const { return m_index; }
    bool isReadOnly() const { return m_readOnly != 0; }
    const QString& name() const { return m_name; }
    const QString& fullName() const { return m_fullName; }
    const QString& localName() const { return m_localName; }
    ExpressionValue& value() { return m_value; }
    const ExpressionValue& value() const { return m_value; }

private:
    PropertyBag* m_owner;
    int m_id;
    int m_index;
    int m_readOnly;
    QString m_name;
    QString m_fullName;
    QString m_localName;
    ExpressionValue m_value;
};

} // namespace vortelan
