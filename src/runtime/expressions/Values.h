#pragma once

#include "runtime/model/Element.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"

#include <QHash>
#include <QList>
#include <QString>

namespace vortelan {

class Script;
class Values;

// One variable of a values or parameters element. Its value is computed once, when the script is
// built, and after that changes only by assignment. The Script's value list owns it.
class Value
{
public:
    explicit Value(Values* owner);
    virtual ~Value();

    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    virtual const ExpressionValue& value() const;
    // The literal form.
    virtual QString toText() const;
    virtual double toDouble() const;
    virtual bool setDouble(double number);
    // Evaluates the text as a new expression of the owner; false when that fails.
    virtual bool setFromText(const QString& text);
    virtual bool setValue(const ExpressionValue& value);
    virtual Values* owner() const;

private:
    ExpressionValue m_value;
    Values* m_owner;
    Script* m_script;
};

// The script's values element: every setting "/name = expression" defines the variable values.name,
// computed in definition order when the script is built, so that a value can use the ones before it.
// A script has one; every definition adds to it.
class Values : public Element
{
public:
    // Unnamed, of the given type (values, or parameters for the subclass).
    explicit Values(int type = ElementType::values);
    ~Values() override;

    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    bool parseAttributes() override;

    // Case-insensitive, by the full property name ("values.name").
    virtual Value* findValue(const QString& fullName) const;
    // Gives every value of this element the value of the same name in other (null: nothing to copy).
    // false when other lacks one of the names; the others are copied all the same.
    bool copyValuesFrom(Values* other);

    // Keyed by the lower-cased full property name; the Script owns the values.
    QHash<QString, Value*> valueMap;
};

// Deletes every record of the list and leaves it empty.
void clearAttributeRecords(QList<AttributeSetting*>& records);

} // namespace vortelan
