#include "runtime/model/Element.h"

#include "runtime/expressions/Expression.h"

namespace vortelan {

int Element::parseExpression(const QString& value, Expression*& result)
{
    const int open = value.indexOf(QLatin1Char('['));
    if (open < 0) {
        scriptError(QStringLiteral("Missing '%1'").arg(QLatin1String("[")));
        return -1;
    }
    // A tilde escapes the next character only; a double quote protects nothing, so a "]" inside a
    // quoted string still ends the expression.
    bool escape = false;
    int close = -1;
    for (int i = open + 1; i < value.size() && close < 0; ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char(']') && !escape)
            close = i;
        else if (c == QLatin1Char('~'))
            escape = !escape;
        else
            escape = false;
    }
    if (close < 0) {
        scriptError(QStringLiteral("Missing '%1'").arg(QLatin1String("]")));
        return -1;
    }
    result = new Expression(this, value.mid(open + 1, close - open - 1), -1);
    return checkTrailingText(value, close + 1, -1);
}

int Element::parseExpressionList(const QString& value, QList<Expression*>& list)
{
    Expression* expression = nullptr;
    const int pos = parseExpression(value, expression);
    if (expression)
        list.append(expression);
    return pos;
}

} // namespace vortelan
