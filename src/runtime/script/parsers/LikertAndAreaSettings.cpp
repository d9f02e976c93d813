/*
 * Turns three attribute values into settings: a Likert scale's anchors and button values, written
 * as a list in brackets, and a text area's width and height, written in parentheses. Both list
 * parsers cast the element to Likert and pass a setter to one shared loop, which calls it once for
 * each complete entry. A parser gives back -1 when its brackets or quotes are missing, otherwise
 * what checkTrailingText makes of the rest of the value.
 */
#include "runtime/model/Element.h"

#include "runtime/expressions/Expression.h"
#include "runtime/events/Likert.h"
#include "runtime/model/VTExtent.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

namespace {

// "[" entries "]", each a scale point and a quoted text, handed to take in order.
template <typename Take>
int parseScaleEntries(Element& element, const QString& value, Take take)
{
    int open = -1;
    int close = -1;
    if (!findBrackets(element, value, open, close))
        return -1;
    int pos = open + 1;
    // For [1="low" 5="high"] take gets ("low", 1), then ("high", 5); with [] the loop does not
    // run. Entries already taken stay set when a later one fails.
    while (pos < close) {
        int point = -1;
        pos = readInteger(value, pos, point);
        const int textOpen = value.indexOf(QLatin1Char('"'), pos);
        const int textClose = textOpen < 0 ? -1 : value.indexOf(QLatin1Char('"'), textOpen + 1);
        if (textClose < 0) {
            element.scriptErrorArg(parsertext::missing(), QStringLiteral("\""));
            return -1;
        }
        pos = skipSeparators(value, textClose + 1);
        take(value.mid(textOpen + 1, textClose - textOpen - 1), point);
    }
    return element.checkTrailingText(value, pos, close);
}

} // namespace

int Element::parseAnchors(const QString& value)
{
    auto* likert = dynamic_cast<Likert*>(this);
    if (!likert)
        return parserInternalFailure(QStringLiteral("Likert %1").arg(qualifiedName()), __LINE__);
    return parseScaleEntries(*this, value, [likert](const QString& text, int point) { likert->setAnchor(text, point); });
}

int Element::parseButtonValues(const QString& value)
{
    auto* likert = dynamic_cast<Likert*>(this);
    if (!likert)
        return parserInternalFailure(QStringLiteral("Likert %1").arg(qualifiedName()), __LINE__);
    return parseScaleEntries(*this, value,
                             [likert](const QString& text, int point) { likert->setButtonValue(text, point); });
}

int Element::parseTextArea(const QString& value, Expression*& width, Expression*& height)
{
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    QString widthText;
    QString heightText;
    // The second read starts after the first token and its separators, so the order is fixed:
    // (400, 200) gives width 400 and height 200.
    const int afterWidth = readToken(value, open + 1, widthText);
    const int afterHeight = readToken(value, skipSeparators(value, afterWidth), heightText);
    // Compiled on first use: a text that is no expression is reported when the stimulus reads it.
    width = new Expression(this, widthText, VTExtent::Px);
    height = new Expression(this, heightText, VTExtent::Px);
    return checkTrailingText(value, afterHeight, close);
}

} // namespace vortelan
