/*
 * Splits parenthesized pairs such as sizes, positions, ratios and ranges into two halves and
 * stores them as expressions, numbers or alignment codes. Sizes, positions and drop positions go
 * through splitPair, which hands back trimmed text, and nothing of the caller's is written until
 * both halves have been found. Ratios and ranges read their parts directly from the text between
 * the parentheses. Expressions keep their source text, so units and formulas are left for them to
 * interpret.
 */
#include "runtime/model/Element.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/VTExtent.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

namespace {

// These values are compared directly with the index findKeyword returns for dropPositionNames, so
// the enum and that table must keep the same order.
enum DropPosition { DropAnywhere = 0, DropBottom = 1, DropCenter = 2, DropLeft = 3, DropRight = 4, DropTop = 5 };

} // namespace

// The two halves of a parenthesized pair whose halves a comma separates (for sizes also a blank);
// close is the pair's ")" found outside quotes. Returns the position of the ")" that ends the second
// half, or -1 after reporting.
static int splitPair(Element& element, const QString& value, bool blankSeparates, QString& first, QString& second,
                     int& close)
{
    int open = -1;
    if (!findParentheses(element, value, 0, open, close))
        return -1;
    // A comma wins over a blank: "(10, 20)" splits at the comma, and the blank counts only for
    // "(10 20)" when the caller allows it.
    int separator = value.indexOf(QLatin1Char(','), open + 1);
    if (separator < 0 && blankSeparates)
        separator = value.indexOf(QLatin1Char(' '), open + 1);
    if (separator < 0) {
        element.scriptErrorArg(parsertext::missing(), QStringLiteral(","));
        return -1;
    }
    first = value.mid(open + 1, separator - open - 1).trimmed();
    // Starts on the separator itself, so the comma and the blanks behind it are both passed. For
    // "(50%, 20%)" the comma is at 4, the second half starts at 6 and ends at the ")" at 9.
    const int secondStart = skipSeparators(value, separator);
    const int end = value.indexOf(QLatin1Char(')'), secondStart);
    if (end < 0) {
        element.scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
        return -1;
    }
    second = value.mid(secondStart, end - secondStart).trimmed();
    return end;
}

int Element::parseSize(const QString& value, Expression*& first, Expression*& second, int defaultUnit)
{
    QString width;
    QString height;
    int close = -1;
    const int end = splitPair(*this, value, true, width, height, close);
    if (end < 0)
        return -1;
    // An expression made earlier (by /width or /height) keeps its own default unit.
    for (auto half : {std::make_pair(&first, &width), std::make_pair(&second, &height)}) {
        // A reference to the caller's own pointer, so an expression made below reaches the caller.
        Expression*& expression = *half.first;
        if (expression)
            expression->setText(*half.second);
        else
            expression = new Expression(this, *half.second, defaultUnit);
    }
    return checkTrailingText(value, end + 1, -1);
}

int Element::parsePosition(const QString& value, Expression*& x, Expression*& y)
{
    QString horizontal;
    QString vertical;
    int close = -1;
    const int end = splitPair(*this, value, false, horizontal, vertical, close);
    if (end < 0)
        return -1;
    // An axis without an expression first gets one at 0 with unit Pct; an existing one only has
    // its text replaced. Both steps come after the split, so a malformed pair changes neither
    // axis.
    if (!x)
        x = new Expression(this, 0.0, VTExtent::Pct);
    if (!y)
        y = new Expression(this, 0.0, VTExtent::Pct);
    x->setText(horizontal);
    y->setText(vertical);
    return checkTrailingText(value, end, close);
}

int Element::parseDropPosition(const QString& value, int& hAlign, int& vAlign, ExpressionValue*& hValue,
                               ExpressionValue*& vValue)
{
    QString horizontal;
    QString vertical;
    int close = -1;
    const int end = splitPair(*this, value, false, horizontal, vertical, close);
    if (end < 0)
        return -1;

    // Each half is a keyword or a value; the keywords of the other axis are refused.
    const auto readHalf = [&](const QString& text, int refused, int alsoRefused, int& align, ExpressionValue*& number) {
        // The index goes straight into the caller's alignment. A negative one tells that the half
        // was a value instead: "(left, 50%)" sets hAlign to DropLeft, makes vAlign negative and
        // parses "50%" into vValue.
        align = findKeyword(text, dropPositionNames, dropPositionNameCount);
        if (align == refused || align == alsoRefused) {
            scriptErrorArg(parsertext::notValidSetting(), text);
        } else if (align < 0) {
            // Made on first use, so a half given as a keyword allocates nothing.
            if (!number)
                number = new ExpressionValue;
            number->parse(text);
        }
    };
    // The horizontal half refuses bottom and top, the vertical half left and right; DropAnywhere
    // and DropCenter pass on both axes.
    readHalf(horizontal, DropBottom, DropTop, hAlign, hValue);
    readHalf(vertical, DropLeft, DropRight, vAlign, vValue);
    return checkTrailingText(value, end, close);
}

int Element::parseAspectRatio(const QString& value, double& width, double& height)
{
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    int pos = readNumber(value, open + 1, width);
    // -1.0 marks a number that could not be read, so a written -1 is refused too.
    if (width == -1.0) {
        scriptErrorArg(parsertext::invalidSyntax(), value);
        return -1;
    }
    // For "(4, 3)" the comma and blank are passed and height becomes 3. Width is already stored if
    // this half fails.
    pos = readNumber(value, skipSeparators(value, pos), height);
    if (height == -1.0) {
        scriptErrorArg(parsertext::invalidSyntax(), value);
        return -1;
    }
    return checkTrailingText(value, pos, close);
}

int Element::parseRange(const QString& value, Expression*& minimum, Expression*& maximum)
{
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    QString low;
    QString high;
    int pos = readToken(value, open + 1, low);
    pos = readToken(value, skipSeparators(value, pos), high);
    // The bounds remain unevaluated text, so their order cannot be compared at this point.
    minimum = new Expression(this, low, -1);
    maximum = new Expression(this, high, -1);
    return checkTrailingText(value, pos, close);
}

} // namespace vortelan
