#pragma once

#include "runtime/model/Element.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Function.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/selection/Selector.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <ostream>

// Stands in for the values element until the built-in one exists: an element whose custom
// properties hold what is assigned to them, plus optionally read-only ones.
class TestValues : public vortelan::Element
{
public:
    // Without a name it is the script's one values element, named by its type alone.
    explicit TestValues(const QString& name = QString()) : Element(name, QString(), vortelan::ElementType::values)
    {
    }

    vortelan::Property* add(const QString& name, const vortelan::ExpressionValue& initial = vortelan::ExpressionValue(0))
    {
        vortelan::Property* property = registerCustomProperty(name, vortelan::customPropertyId);
        if (property)
            stored.insert(property->localName().toLower(), initial);
        return property;
    }

    vortelan::Property* addReadOnly(int propertyId, const vortelan::ExpressionValue& value)
    {
        registerProperty(propertyId, true, -1, -1);
        vortelan::Property* property = findOwnProperty(propertyId);
        if (property)
            stored.insert(property->localName().toLower(), value);
        return property;
    }

    vortelan::ExpressionValue get(const QString& name) const { return stored.value(name.toLower()); }

    bool getProperty(const vortelan::Property& property, vortelan::ExpressionValue& out) override
    {
        const auto found = stored.constFind(property.localName().toLower());
        if (found == stored.constEnd())
            return Element::getProperty(property, out);
        ++reads;
        out = found.value();
        return true;
    }

    bool setProperty(const vortelan::Property& property, const vortelan::ExpressionValue& value) override
    {
        const QString key = property.localName().toLower();
        if (!stored.contains(key) || refuseWrites)
            return false;
        ++writes;
        stored.insert(key, value);
        return true;
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const vortelan::DiagnosticMessage& message : messages)
            texts << message.text();
        return texts;
    }

    QHash<QString, vortelan::ExpressionValue> stored;
    bool refuseWrites = false;
    int reads = 0;
    int writes = 0;
};

// A selector that hands out 1, 2, 3 ... and counts its draws.
class TestSelector : public vortelan::Selector
{
public:
    explicit TestSelector(const QString& name) : Selector(name, QString(), vortelan::ElementType::counter) {}

    vortelan::ExpressionValue selectNext(bool) override { return vortelan::ExpressionValue(++draws); }

    int draws = 0;
};

// Test stand-ins for built-in functions.
namespace testfunctions {

// concat(a, b): the two texts joined.
inline int concat(vortelan::Expression*, vortelan::ExpressionNode*, const QList<vortelan::ExpressionValue>& arguments,
                  vortelan::ExpressionValue& result)
{
    if (arguments.size() != 2)
        return vortelan::ExpressionWrongArgumentCount;
    result.setQuotedString(arguments.at(0).toString() + arguments.at(1).toString());
    return vortelan::ExpressionOk;
}

// count(...): the number of arguments.
inline int count(vortelan::Expression*, vortelan::ExpressionNode*, const QList<vortelan::ExpressionValue>& arguments,
                 vortelan::ExpressionValue& result)
{
    result.setInt(arguments.size());
    return vortelan::ExpressionOk;
}

} // namespace testfunctions

// A Script with a test values element, a selector named "pick" and the test functions.
struct ExpressionWorld
{
    ExpressionWorld()
    {
        script = std::make_unique<vortelan::Script>();
        values = new TestValues;
        script->registerFunction(vortelan::FunctionId::concat, &testfunctions::concat, true);
        script->registerFunction(vortelan::FunctionId::count, &testfunctions::count, true);
    }
    ~ExpressionWorld() { script.reset(); }

    TestSelector* addSelector(const QString& name)
    {
        auto* selector = new TestSelector(name);
        script->selectorLookup.insert(name, selector);
        script->selectorLookup.insert(selector->qualifiedName(), selector);
        return selector;
    }

    // A new expression of the Script, owned by it.
    vortelan::Expression* expression(const QString& text, vortelan::PropertyBag* owner = nullptr)
    {
        return new vortelan::Expression(owner, text, -1);
    }

    vortelan::ExpressionValue evaluate(const QString& text, bool* ok = nullptr, vortelan::PropertyBag* owner = nullptr)
    {
        vortelan::ExpressionValue result;
        const bool succeeded = expression(text, owner)->evaluate(result);
        if (ok)
            *ok = succeeded;
        return result;
    }

    // The code of a failed compilation (0 when it compiled).
    int compileCode(const QString& text, vortelan::PropertyBag* owner = nullptr)
    {
        return expression(text, owner)->compile();
    }

    testsupport::MessageRecorder recorder;
    std::unique_ptr<vortelan::Script> script;
    TestValues* values = nullptr; // owned by the Script
};
