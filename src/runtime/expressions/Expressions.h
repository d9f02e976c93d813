#pragma once

#include "runtime/model/Element.h"

#include <QHash>
#include <QString>

namespace vortelan {

class Expression;

// The script's expressions element: every setting "/name = expression" defines expressions.name,
// evaluated afresh at every read. Assigning a value makes the expression that constant. A script has
// one; every definition adds to it.
class Expressions : public Element
{
public:
    Expressions();
    ~Expressions() override;

    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    bool parseAttributes() override;

    // Keyed by the lower-cased full property name; the Script owns the expressions.
    QHash<QString, Expression*> expressionMap;
};

} // namespace vortelan
