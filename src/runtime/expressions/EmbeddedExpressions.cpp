#include "runtime/model/Element.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/NumberFormat.h"

namespace vortelan {

namespace {

QString embeddedValueText(const ExpressionValue& value)
{
    QString text = value.toString();
    if (value.kind() != ExpressionValue::KindDouble)
        return text;
    // Reals show at most two decimals, in the system locale, without trailing zeros.
    bool ok = false;
    const double number = readLocaleNumber(text, &ok);
    return ok ? formatNumber(number, 2) : QString();
}

} // namespace

int Element::expandEmbeddedExpressions(PropertyBag* owner, const QString& text, QString& out,
                                       QHash<QString, Expression*>& expressions)
{
    static const QString open = QStringLiteral("<%");
    static const QString close = QStringLiteral("%>");

    out = text;
    int start = out.indexOf(open);
    int end = out.indexOf(close);
    while (start >= 0 && end >= start + open.size()) {
        const QString expressionText = out.mid(start + open.size(), end - start - open.size()).trimmed();
        const QString key = expressionText.toLower();
        // Each text once, the empty one too: an expression is the Script's until the run ends, and
        // a text expanded at every presentation would otherwise leave one behind each time.
        Expression* expression = expressions.value(key);
        if (!expression) {
            expression = new Expression(owner, expressionText, -1);
            expressions.insert(key, expression);
        }

        // A section whose text does not compile was reported when it was compiled, once, and shows
        // nothing from then on: evaluated, it was reported again as a failed evaluation, and at each
        // presentation it left a message behind (the element's, the message list's) for as long as
        // the run went.
        ExpressionValue value;
        if (!expression->isCompiled())
            expression->compile();
        if (expression->compileError() == ExpressionOk)
            expression->evaluate(value);
        const QString inserted = embeddedValueText(value);
        out.replace(start, end + close.size() - start, inserted);

        // The search goes on after the inserted value and never looks into it: typed or downloaded text
        // must not run as script code, and a value holding its own markers would expand without end.
        const int from = start + inserted.size();
        start = out.indexOf(open, from);
        end = out.indexOf(close, from);
    }
    return out.size();
}

} // namespace vortelan
