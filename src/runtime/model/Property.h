#pragma once

#include "runtime/model/ExpressionValue.h"

#include <QString>

#include <memory>

namespace vortelan {

class Element;
class PropertyBag;

// A script-visible property of an object. It holds no value of its own: reads and writes go through
// the owner's getProperty and setProperty, and the last value read is cached here. Its names are
// fixed at construction: the full name keys Script::propertyMap, the local name the owner's own map.
class Property
{
public:
    // Named propertyNames[propertyId].
    Property(PropertyBag* owner, int propertyId, int readOnly, int index);
    // Named by a text: not read-only, index -1.
    Property(PropertyBag* owner, const QString& name, int propertyId);
    virtual ~Property();

    // propertyNames[propertyId] as a text made once and shared by every property of that id; empty
    // for an id outside the table.
    static const QString& builtInName(int propertyId);

    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    virtual std::int64_t getInt64();
    // The literal form: strings keep their double quotes.
    virtual QString getText();
    virtual double getDouble();
    // Reads the current value into the cache and returns it; a failed read is reported on the owner
    // and leaves whatever the owner wrote.
    virtual ExpressionValue& getValue();
    // Reads that failed so far, of every property: an assignment whose right side read one has no
    // value to assign.
    static unsigned failedReads() { return s_failedReads; }
    // Refused writes (read-only, or refused by the owner) are reported on the owner; the result is
    // true all the same.
    virtual bool setValue(const ExpressionValue& value);
    virtual const QString& fullName() const { return m_fullName; }
    virtual const QString& localName() const { return m_localName; }
    // The names are not rebuilt.
    virtual void setIndex(int index) { m_index = index; }

    // Appends the property's line of the diagnostics dump: owner type, owner name, name, value,
    // index and id, tab-separated.
    void writeDiagnosticLine(QString& out);

    PropertyBag* owner() const { return m_owner; }
    int id() const { return m_id; }
    int index() const { return m_index; }
    bool isReadOnly() const { return m_readOnly != 0; }
    const QString& name() const { return m_name; }
    // The cached value, without reading.
    ExpressionValue& value() { return cache(); }
    const ExpressionValue& value() const;

    // The text that inspection shows of a property's value: secrets (passwords and encryption keys)
    // are masked, an empty value stays empty. The dump and the debug window both show this.
    static QString displayText(int propertyId, const QString& text);

    // Whether the property of the id on the owner holds a location (a media element's item, or a
    // script's or file's path). Such a property gives the location without its account, so that no
    // copy a script makes (a value, a text, a data column) can carry a password; the element itself
    // still reaches the location as written.
    static bool holdsLocation(int propertyId, const Element* owner);

    // Marks the debug window as open for as long as it lives. While it is open, inspecting values
    // never changes them: every assignment to a property is ignored.
    class DebugWindowScope
    {
    public:
        DebugWindowScope() { ++s_openCount; }
        ~DebugWindowScope() { --s_openCount; }
        DebugWindowScope(const DebugWindowScope&) = delete;
        DebugWindowScope& operator=(const DebugWindowScope&) = delete;
    };
    static bool isDebugWindowOpen() { return s_openCount > 0; }

private:
    // The registering bag has already qualified the names; they are shared, not built again.
    friend class PropertyBag;
    Property(PropertyBag* owner, int propertyId, int readOnly, int index, const QString& name, const QString& localName,
             const QString& fullName);

    // The owner's messages name this property as the attribute.
    void nameAttribute();
    ExpressionValue& cache();

    // Made at the first read: most of the dozens of properties every element registers are never read,
    // and a value is larger than the rest of the property.
    std::unique_ptr<ExpressionValue> m_value;
    int m_id;
    int m_index;
    PropertyBag* m_owner;
    int m_readOnly;
    QString m_name;
    QString m_fullName;
    QString m_localName;

    static int s_openCount;
    static unsigned s_failedReads;
};

} // namespace vortelan
