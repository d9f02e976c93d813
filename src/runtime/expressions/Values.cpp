/*
 * Holds the named values of a script element and answers reads and assignments of them as
 * properties. Values::parseAttributes turns each setting into a Value, evaluates its text once and
 * files it in valueMap under the lower-cased full property name; getProperty and setProperty then
 * find it there by that key. Each Value also enters the value list of the script current at its
 * construction, and copyValuesFrom carries results from one element to another by name.
 */
#include "runtime/expressions/Values.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

namespace vortelan {

Value::Value(Values* owner) : m_owner(owner), m_script(currentScript)
{
    if (m_script)
        m_script->valueList.append(this);
}

Value::~Value()
{
    // Deleted by anyone but its Script, it must not stay in the list the Script deletes.
    if (m_script)
        m_script->valueList.removeOne(this);
}

const ExpressionValue& Value::value() const
{
    return m_value;
}

QString Value::toText() const
{
    return m_value.toText();
}

double Value::toDouble() const
{
    return m_value.toDouble();
}

bool Value::setDouble(double number)
{
    m_value.setDouble(number);
    return true;
}

bool Value::setFromText(const QString& text)
{
    // The result goes straight into m_value and the text is not kept, so a later read does not
    // evaluate it again.
    auto* expression = new Expression(m_owner, text, -1);
    return expression->evaluate(m_value);
}

bool Value::setValue(const ExpressionValue& value)
{
    m_value = value;
    return true;
}

Values* Value::owner() const
{
    return m_owner;
}

Values::Values(int type) : Element(QString(), QString(), type) {}

Values::~Values() = default;

bool Values::getProperty(const Property& property, ExpressionValue& out)
{
    if (property.id() != customPropertyId)
        return Element::getProperty(property, out);
    Value* value = findValue(property.fullName());
    if (!value)
        return false;
    out = value->value();
    return true;
}

bool Values::setProperty(const Property& property, const ExpressionValue& value)
{
    if (property.id() != customPropertyId)
        return Element::setProperty(property, value);
    Value* target = findValue(property.fullName());
    return target && target->setValue(value);
}

bool Values::parseAttributes()
{
    for (AttributeSetting* setting : qAsConst(attributes)) {
        // Set before registration, so that the duplicate warning and the expression's own messages
        // name this setting.
        currentAttribute = setting->name;
        Property* property = registerCustomProperty(setting->name, customPropertyId);
        if (!property) {
            // The first definition stays in force.
            reportMessage(this, QStringLiteral("The value '%1' is defined more than once.").arg(setting->name),
                          DiagnosticMessage::ScriptWarning);
            continue;
        }
        auto* value = new Value(this);
        // A failed expression reports itself and leaves the value empty.
        value->setFromText(setting->value);
        // Filed only after evaluation: an expression that names its own value finds no entry in
        // valueMap yet, and getProperty answers false.
        valueMap.insert(property->fullName().toLower(), value);
    }
    currentAttribute.clear();
    clearAttributeRecords(attributes);
    return true;
}

Value* Values::findValue(const QString& fullName) const
{
    return valueMap.value(fullName.toLower());
}

bool Values::copyValuesFrom(Values* other)
{
    if (!other)
        return true;
    bool complete = true;
    // With a and b here and only a in other, a is copied, b keeps its value and the result is
    // false; names found only in other are ignored.
    for (auto it = valueMap.cbegin(); it != valueMap.cend(); ++it) {
        const Value* source = other->findValue(it.key());
        if (!source) {
            complete = false;
            continue;
        }
        it.value()->setValue(source->value());
    }
    return complete;
}

void clearAttributeRecords(QList<AttributeSetting*>& records)
{
    qDeleteAll(records);
    records.clear();
}

} // namespace vortelan
