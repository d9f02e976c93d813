/*
 * Fixes a property's names at construction: the plain name comes from the id table or the given
 * text, and the owner derives the local and full names from it. With a null owner both stay empty.
 */
#include "runtime/Property.h"

#include "runtime/KeywordTables.h"
#include "runtime/PropertyBag.h"

namespace vortelan {

namespace {

QString builtInPropertyName(int propertyId)
{
    // An id of -1 or propertyNameCount gives an empty name instead of reading outside the table.
    if (propertyId < 0 || propertyId >= propertyNameCount)
        return QString();
    return QString::fromLatin1(propertyNames[propertyId]);
}

} // namespace

Property::Property(PropertyBag* owner, int propertyId, int readOnly, int index)
    : m_owner(owner), m_id(propertyId), m_index(index), m_readOnly(readOnly), m_name(builtInPropertyName(propertyId))
{
    if (m_owner)
        m_owner->qualifyPropertyName(m_name, m_index, m_localName, m_fullName);
}

Property::Property(PropertyBag* owner, const QString& name, int propertyId)
    : m_owner(owner), m_id(propertyId), m_index(-1), m_readOnly(0), m_name(name)
{
    if (m_owner)
        m_owner->qualifyPropertyName(m_name, m_index, m_localName, m_fullName);
}

Property::~Property() = default;

} // namespace vortelan
