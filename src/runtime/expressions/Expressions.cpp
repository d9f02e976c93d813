#include "runtime/expressions/Expressions.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/expressions/Values.h"

namespace vortelan {

Expressions::Expressions() : Element(QString(), QString(), ElementType::expressions) {}

Expressions::~Expressions() = default;

bool Expressions::getProperty(const Property& property, ExpressionValue& out)
{
    if (property.id() != customPropertyId)
        return Element::getProperty(property, out);
    Expression* expression = expressionMap.value(property.fullName().toLower());
    if (!expression)
        return false;
    const unsigned limitsMet = Expression::nestingLimitsMet();
    // A nesting limit met below has been said where it was met and fails every read on the way out;
    // each link of a long chain adds nothing to it.
    return expression->evaluate(out) || Expression::nestingLimitsMet() != limitsMet;
}

bool Expressions::setProperty(const Property& property, const ExpressionValue& value)
{
    if (property.id() != customPropertyId)
        return Element::setProperty(property, value);
    Expression* expression = expressionMap.value(property.fullName().toLower());
    return expression && expression->setValue(value);
}

bool Expressions::parseAttributes()
{
    for (AttributeSetting* setting : qAsConst(attributes)) {
        // A name defined before keeps its first expression, without a word.
        Property* property = registerCustomProperty(setting->name, customPropertyId);
        if (!property)
            continue;
        // Each expression's messages name its own setting, whichever was read before it.
        currentAttribute = property->localName();
        expressionMap.insert(property->fullName().toLower(), new Expression(this, setting->value, -1));
    }
    currentAttribute.clear();
    clearAttributeRecords(attributes);
    return true;
}

} // namespace vortelan
