/*
 * Reads, writes and prints one property of a script element through the PropertyBag that owns it.
 * The typed getters go through getValue, which has the owner fill a cache made on first use,
 * reports a refused read and, for properties that hold a path, replaces the cached text by the
 * location to show. value() hands out that cache without asking the owner. setValue passes a write
 * on to the owner and does not refresh the cache itself, so a getValue has to follow before
 * value() can be relied on.
 */
#include "runtime/model/Property.h"

#include "runtime/base/Path.h"
#include "runtime/model/Element.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/PropertyBag.h"
#include "runtime/model/Script.h"

#include <QVector>

namespace vortelan {

int Property::s_openCount = 0;
// Grows by one for each read that the owner refuses and is not reset here, so a change across an
// evaluation shows that a read in it failed.
unsigned Property::s_failedReads = 0;

const QString& Property::builtInName(int propertyId)
{
    // Every element registers dozens of properties; one shared text per name saves an allocation
    // for each of them, which adds up to millions in a large script.
    static const QString empty;
    // Built once, on the first call. Copying an entry into m_name shares its text, since QString
    // is copied only on write.
    static const QVector<QString> names = [] {
        QVector<QString> table;
        table.reserve(propertyNameCount);
        for (int id = 0; id < propertyNameCount; ++id)
            table.append(QString::fromLatin1(propertyNames[id]));
        return table;
    }();
    // Id 349 yields the table's own empty name; ids from 350 on fall outside the table and get the
    // static empty text.
    if (propertyId < 0 || propertyId >= propertyNameCount)
        return empty;
    return names.at(propertyId);
}

Property::Property(PropertyBag* owner, int propertyId, int readOnly, int index)
    : m_id(propertyId), m_index(index), m_owner(owner), m_readOnly(readOnly), m_name(builtInName(propertyId))
{
    if (m_owner)
        m_owner->qualifyPropertyName(m_name, m_index, m_localName, m_fullName);
}

Property::Property(PropertyBag* owner, int propertyId, int readOnly, int index, const QString& name,
                   const QString& localName, const QString& fullName)
    : m_id(propertyId), m_index(index), m_owner(owner), m_readOnly(readOnly), m_name(name), m_fullName(fullName),
      m_localName(localName)
{
}

// For a property whose name is given as text: customPropertyId has only the empty name in the
// table, so the name cannot come from the id. Such a property is writable and has index -1.
Property::Property(PropertyBag* owner, const QString& name, int propertyId)
    : m_id(propertyId), m_index(-1), m_owner(owner), m_readOnly(0), m_name(name)
{
    if (m_owner)
        m_owner->qualifyPropertyName(m_name, m_index, m_localName, m_fullName);
}

Property::~Property() = default;

std::int64_t Property::getInt64()
{
    return getValue().toInt64();
}

QString Property::getText()
{
    return getValue().toText();
}

double Property::getDouble()
{
    return getValue().toDouble();
}

ExpressionValue& Property::cache()
{
    if (!m_value)
        m_value = std::make_unique<ExpressionValue>();
    return *m_value;
}

const ExpressionValue& Property::value() const
{
    static const ExpressionValue empty;
    return m_value ? *m_value : empty;
}

ExpressionValue& Property::getValue()
{
    // Each read fills the same object, so a caller that keeps the returned reference sees its
    // value change at the next getValue; copy it to keep an older value.
    ExpressionValue& value = cache();
    if (!m_owner)
        return value;
    // Messages of the read name the property as the attribute. While the script is built they are
    // collected per attribute; during the run the name is only set for the read's own failure, since
    // setting it at every read costs a fair part of an evaluation.
    const bool building = currentScript && currentScript->isBuilding;
    if (building)
        nameAttribute();
    if (!m_owner->getProperty(*this, value)) {
        ++s_failedReads;
        nameAttribute();
        m_owner->reportProblem(QStringLiteral("Failed to get the value of property '%1' on element '%2'.")
                                   .arg(m_localName, m_owner->qualifiedName()));
    }
    if (value.kind() == ExpressionValue::KindString
        && holdsLocation(m_id, m_owner->isElement() ? static_cast<const Element*>(m_owner) : nullptr)) {
        // Some owners give the path in quotes; the quotes stay as they were.
        const QString location = value.toString();
        const QString shown = shownLocation(location);
        if (shown.size() != location.size()) {
            if (value.text().startsWith(QLatin1Char('"')))
                value.setQuotedString(shown);
            else
                value.setString(shown);
        }
    }
    return value;
}

bool Property::holdsLocation(int propertyId, const Element* owner)
{
    if (propertyId == PropertyId::fullpath)
        return true;
    if ((propertyId != PropertyId::currentitem && propertyId != PropertyId::item) || !owner)
        return false;
    switch (owner->typeId()) {
    case ElementType::html:
    case ElementType::picture:
    case ElementType::sound:
    case ElementType::video:
        return true;
    default:
        return false;
    }
}

void Property::nameAttribute()
{
    if (!m_owner || !m_owner->isElement())
        return;
    QString& attribute = static_cast<Element*>(m_owner)->currentAttribute;
    if (!attribute.isSharedWith(m_localName))
        attribute = m_localName;
}

// Returns true on every path, so the result does not tell whether the value was taken; a refusal
// shows only as the owner's scriptError. While the debug window is open, or without an owner, the
// write is dropped with no message.
bool Property::setValue(const ExpressionValue& value)
{
    if (isDebugWindowOpen() || !m_owner)
        return true;
    if (m_readOnly) {
        m_owner->scriptError(QStringLiteral("Unable to set the value of readonly property '%1' on element '%2'.")
                                 .arg(m_localName, m_owner->qualifiedName()));
        return true;
    }
    if (!m_owner->setProperty(*this, value)) {
        m_owner->scriptError(QStringLiteral("Failed to set the value of property '%1' on element '%2'.")
                                 .arg(m_localName, m_owner->qualifiedName()));
    }
    return true;
}

QString Property::displayText(int propertyId, const QString& text)
{
    // The mask has eight asterisks whatever the length of the text, while an empty value stays
    // empty and can be told from one that is set.
    if ((propertyId == PropertyId::password || propertyId == PropertyId::encryptionkey) && !text.isEmpty())
        return QStringLiteral("********");
    return text;
}

// Goes through getValue, so printing a line asks the owner anew and can itself report a failed
// read.
void Property::writeDiagnosticLine(QString& out)
{
    const QString typeName = m_owner ? m_owner->typeName() : QString();
    const QString ownerName = m_owner ? m_owner->displayName() : QString();
    out += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
               .arg(typeName, ownerName, m_localName, displayText(m_id, getValue().toString()),
                    QString::number(m_index), QString::number(m_id));
}

} // namespace vortelan
