/*
 * Fills lists, counters and other selectors from the text of their item settings. Bracketed text
 * is split at semicolons into expressions, while parenthesised text is cut by cutListItems and may
 * hold number ranges. A range is measured against maxNumberRangeSpan, and against the current
 * script's allowance of generated entries, before it is expanded. Items read before an error stay
 * in the selector, because nothing here takes them back. Exclusions of a counter must be parsed
 * after its items, since parseNot compares their number with itemCount.
 */
#include "runtime/model/Element.h"

#include "runtime/selection/Counter.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/selection/List.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/script/parsers/ValueReaders.h"

#include <cmath>
#include <limits>

namespace vortelan {

namespace {

// Splits the inside of a bracketed list at ";" outside double quotes (a tilde escapes the next
// character) and outside () and {} nesting.
QStringList splitBracketedItems(const QString& text)
{
    // Cuts only where depth is 0 and no quote is open: a; f(1;2); "x;y" gives three parts, because
    // the semicolons inside f(1;2) and "x;y" do not count.
    QStringList parts;
    int start = 0;
    int depth = 0;
    bool inQuote = false;
    bool escaped = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The character after a tilde is passed over before the other tests, so an escaped quote,
        // bracket or semicolon changes neither the state nor the split. The tilde itself stays in
        // the part.
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == QLatin1Char('~')) {
            escaped = true;
        } else if (c == QLatin1Char('"')) {
            inQuote = !inQuote;
        } else if (!inQuote) {
            if (c == QLatin1Char('(') || c == QLatin1Char('{'))
                ++depth;
            else if (c == QLatin1Char(')') || c == QLatin1Char('}'))
                --depth;
            else if (c == QLatin1Char(';') && depth == 0) {
                parts.append(text.mid(start, i - start));
                start = i + 1;
            }
        }
    }
    // What follows the last semicolon is added even when empty, so an empty text gives one empty
    // part. parseListItems skips such parts.
    parts.append(text.mid(start));
    return parts;
}

// readInteger over a whole part of a range item: true when it took up at least one character.
bool readRangeEnd(const QString& text, int& number)
{
    return readInteger(text, 0, number) > 0;
}

// A list item "a-b" whose two parts both read as integers: the numbers from a to b.
bool readItemRange(const QString& text, int& first, int& last)
{
    // Three characters is the shortest range, as in 1-2. A text that opens with a quote is an
    // ordinary item, even with a dash inside.
    if (text.size() < 3 || text.startsWith(QLatin1Char('"')))
        return false;
    // The search starts at the second character so that a leading minus belongs to the first
    // number: in -3-2 the dash found is at index 2, which gives -3 and 2. The outputs count only
    // when the result is true, as the first may be written before the second fails.
    const int dash = text.indexOf(QLatin1Char('-'), 1);
    return dash >= 1 && readRangeEnd(text.left(dash), first) && readRangeEnd(text.mid(dash + 1), last);
}

// Must hold before a range end is turned into a 64-bit integer. A NaN fails both comparisons and
// is refused as well.
bool inIntRange(double number)
{
    return number >= double(std::numeric_limits<int>::min()) && number <= double(std::numeric_limits<int>::max());
}

} // namespace

int Element::parseCounterItems(const QString& value)
{
    auto* selector = dynamic_cast<Selector*>(this);
    if (!selector)
        return parserInternalFailure(QStringLiteral("Selector %1").arg(m_qualifiedName), __LINE__);
    const int open = value.indexOf(QLatin1Char('('));
    if (open < 0) {
        scriptErrorArg(parsertext::missing(), QStringLiteral("("));
        return -1;
    }
    // Parentheses inside quotes are passed over here, so a quoted item may contain ")".
    const int close = findUnquotedChar(value, open + 1, QLatin1Char(')'));
    if (close < 0) {
        scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
        return -1;
    }
    const QStringList items = cutListItems(value, open, close, true);
    for (const QString& item : items) {
        // The counter keeps the values the items have while the script is parsed.
        auto* expression = new Expression(this, item, -1);
        ExpressionValue itemValue;
        expression->evaluate(itemValue);
        selector->appendValue(itemValue);
    }
    return value.size();
}

// Chooses the form by the first character: "(" goes to parseParenthesizedItems, "[" is split here,
// and anything else is reported as a missing "[". The kind tells whether the entries become items,
// exclusions or probabilities.
int Element::parseListItems(const QString& value, int kind)
{
    auto* list = dynamic_cast<List*>(this);
    if (!list)
        return parserInternalFailure(QStringLiteral("List %1").arg(m_qualifiedName), __LINE__);
    // Errors are reported through this element rather than through the list directly, and the
    // bracketed expressions are made with it too.
    Element* reporter = list->selectorElement();
    const QString trimmed = value.trimmed();
    if (trimmed.startsWith(QLatin1Char('('))) {
        if (trimmed.endsWith(QLatin1Char(')')))
            return parseParenthesizedItems(trimmed, kind);
        reporter->scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
        return -1;
    }
    if (!trimmed.startsWith(QLatin1Char('['))) {
        reporter->scriptErrorArg(parsertext::missing(), QStringLiteral("["));
        return -1;
    }
    if (!trimmed.endsWith(QLatin1Char(']'))) {
        reporter->scriptErrorArg(parsertext::missing(), QStringLiteral("]"));
        return -1;
    }
    const QStringList parts = splitBracketedItems(trimmed.mid(1, trimmed.size() - 2));
    for (const QString& part : parts) {
        const QString text = part.trimmed();
        // Empty parts are dropped without a report, so [a; ; b;] gives two items.
        if (text.isEmpty())
            continue;
        auto* expression = new Expression(reporter, text, -1);
        // Probabilities are evaluated now and stored as values. Items and exclusions are stored as
        // expressions.
        if (kind == List::ItemProbabilities) {
            ExpressionValue probability;
            expression->evaluate(probability);
            list->addItemProbability(probability);
        } else if (kind == List::Exclusions) {
            list->addNotExpression(expression);
        } else {
            list->addItem(expression, false);
        }
    }
    return value.size();
}

int Element::parseParenthesizedItems(const QString& trimmedValue, int kind)
{
    auto* list = dynamic_cast<List*>(this);
    if (!list)
        return parserInternalFailure(QStringLiteral("List %1").arg(m_qualifiedName), __LINE__);
    Element* reporter = list->selectorElement();
    int open = -1;
    int close = -1;
    if (!findParentheses(*reporter, trimmedValue, 0, open, close))
        return -1;
    const QStringList items = cutListItems(trimmedValue, open, close, true);
    // Each range is bounded by addItemText; the value's ranges together are bounded here.
    std::int64_t expanded = 0;
    // Ranges are only added up in this loop; addItemText reads the same text again and does the
    // expanding. A total past the limit stops at the range that exceeds it, with the items before
    // it already in the list.
    for (const QString& item : items) {
        int first = -1;
        int last = -1;
        if (kind != List::ItemProbabilities && readItemRange(item, first, last)) {
            expanded += numberRangeSpan(first, last);
            if (expanded > maxNumberRangeSpan) {
                reporter->scriptErrorArg(parsertext::notValidSetting(), item);
                return -1;
            }
        }
        // Probabilities are never treated as ranges: a text such as 3-1 is evaluated as one
        // expression.
        if (kind == List::ItemProbabilities) {
            auto* expression = new Expression(reporter, item, -1);
            ExpressionValue probability;
            expression->evaluate(probability);
            list->addItemProbability(probability);
        } else if (!list->addItemText(item, kind)) {
            // addItemText has already reported the refusal, so no second message is given.
            return -1;
        }
    }
    return trimmedValue.size();
}

// Adds one item, or each number of a range, as items or exclusions. All expressions are made
// before the first is handed to the list.
bool List::addItemText(const QString& text, int kind)
{
    QList<Expression*> expressions;
    int first = -1;
    int last = -1;
    if (readItemRange(text, first, last)) {
        // Refused whole, before any item is made.
        const std::int64_t span = numberRangeSpan(first, last);
        // The order of the tests matters: a range over the limit is refused before
        // chargeGeneratedEntries is called, so it uses up none of the script's allowance. Without
        // a current script only the limit applies.
        if (span > maxNumberRangeSpan
            || (currentScript && !currentScript->chargeGeneratedEntries(span * Script::listItemEntryWeight))) {
            selectorElement()->scriptErrorArg(parsertext::notValidSetting(), text);
            return false;
        }
        // A range may run downwards: 5-3 gives 5, 4 and 3.
        const std::int64_t step = last >= first ? 1 : -1;
        // The end test comes after the append, so last is included and a range such as 4-4 gives
        // one number.
        for (std::int64_t n = first;; n += step) {
            expressions.append(new Expression(this, QString::number(n), -1));
            if (n == last)
                break;
        }
    } else {
        expressions.append(new Expression(this, text, -1));
    }
    for (Expression* expression : qAsConst(expressions)) {
        if (kind == Exclusions)
            addNotExpression(expression);
        else
            addItem(expression, false);
    }
    return true;
}

// Reads the names in parentheses from start on and excludes each named counter or stimulus. It
// stops at the first name that cannot be found, but exclusions added before that remain.
int Element::parseNot(const QString& value, int start)
{
    auto* counter = dynamic_cast<Counter*>(this);
    if (!counter)
        return parserInternalFailure(QStringLiteral("Counter %1").arg(m_qualifiedName), __LINE__);
    Element* reporter = counter->selectorElement();
    Script* script = currentScript;
    int open = -1;
    int close = -1;
    if (!findParentheses(*reporter, value, start, open, close))
        return -1;

    int pos = skipSeparators(value, open + 1);
    int count = 0;
    while (pos < close) {
        QString name;
        const int end = readToken(value, pos, name);
        Element* selector = script ? findElement(script->selectorLookup, script, name) : nullptr;
        Element* stimulus = script ? findElement(script->stimulusLookup, script, name) : nullptr;
        // A counter takes precedence over a stimulus of the same name. A selector of another type
        // does not count, and the name is then tried as a stimulus.
        if (selector && selector->typeId() == ElementType::counter) {
            auto* other = dynamic_cast<Counter*>(selector);
            if (!other)
                return parserInternalFailure(QStringLiteral("Counter %1").arg(selector->qualifiedName()), __LINE__);
            counter->addNotSelector(other);
        } else if (stimulus) {
            auto* other = dynamic_cast<Stimulus*>(stimulus);
            if (!other)
                return parserInternalFailure(QStringLiteral("Stimulus %1").arg(stimulus->qualifiedName()), __LINE__);
            counter->addNotElement(other);
        } else {
            reporter->scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("element"),
                                      groupSubstitutedName(script, name));
            return -1;
        }
        // Counts names as written, so a name given twice counts twice in the check below.
        ++count;
        pos = skipSeparators(value, end);
    }
    // At least one item has to remain: with 4 items, 3 exclusions pass and 4 are refused. A
    // counter without items is refused even when the parentheses are empty.
    if (count >= counter->itemCount()) {
        reporter->scriptError(QStringLiteral("Selection pool size must be greater than number of excluded items."));
        return -1;
    }
    return checkTrailingText(value, pos, close);
}

// Replaces the selector's values with the numbers and ranges between the first "(" at or after
// start and the next ")". A negative start counts as 0.
int Element::parseSelectionValues(const QString& value, int start)
{
    auto* selector = dynamic_cast<Selector*>(this);
    if (!selector)
        return parserInternalFailure(QStringLiteral("Selector %1").arg(m_qualifiedName), __LINE__);
    Element* reporter = selector->selectorElement();
    const int open = value.indexOf(QLatin1Char('('), qMax(0, start));
    // Without "(" there is no report, and the former values stay because they are cleared only
    // afterwards.
    if (open < 0)
        return -1;
    // From here on the former values are gone, even when the rest of the text is refused.
    selector->clearItems();
    const int close = value.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0) {
        reporter->scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
        return -1;
    }
    const QString numbers = value.mid(open + 1, close - open - 1).trimmed();

    double number = -1.0;
    std::int64_t expanded = 0;
    int pos = readNumber(numbers, 0, number);
    // The value -1.0 marks that no further number was read, so number must be refreshed at the end
    // of each pass.
    while (number != -1.0) {
        pos = skipWhiteSpace(numbers, pos);
        const QChar c = pos < numbers.size() ? numbers.at(pos) : QChar();
        // A null character stands for the end of the text, so the last number is stored the same
        // way as one before a comma.
        if (c.isNull() || c == QLatin1Char(',')) {
            selector->appendValue(ExpressionValue(number));
            if (!c.isNull())
                ++pos;
        } else if (c == QLatin1Char('-')) {
            double last = -1.0;
            pos = readNumber(numbers, pos + 1, last);
            // The start of a range loses its fraction: 2.7-5 begins at 2, has a span of 5 - 2 + 1
            // = 4 and appends 2, 3, 4 and 5.
            const double first = std::trunc(number);
            // Refused whole before anything is appended: a missing end, an end that is no 32-bit
            // integer, or more numbers than the value's ranges together may hold.
            const bool bounded = last != -1.0 && inIntRange(first) && inIntRange(last);
            // The end is rounded down for the count: 1-3.5 has a span of 3, matching the loop,
            // which stops because 4 is above 3.5. An end below the start gives span 0 and appends
            // nothing, unlike addItemText, which counts down.
            const std::int64_t span = bounded && last >= first ? std::int64_t(std::floor(last) - first) + 1 : 0;
            if (!bounded || expanded + span > maxNumberRangeSpan
                || (currentScript && !currentScript->chargeGeneratedEntries(span))) {
                reporter->scriptErrorArg(parsertext::notValidSetting(), value);
                return -1;
            }
            expanded += span;
            for (std::int64_t n = std::int64_t(first); double(n) <= last; ++n)
                selector->appendValue(ExpressionValue(std::int64_t(n)));
            pos = skipWhiteSpace(numbers, pos);
            if (pos < numbers.size() && numbers.at(pos) == QLatin1Char(','))
                ++pos;
        } else if (c.isDigit() || c == QLatin1Char('.')) {
            selector->appendValue(ExpressionValue(number));
        } else {
            reporter->scriptErrorArg(parsertext::notValidSetting(), value);
            return -1;
        }
        pos = readNumber(numbers, pos, number);
    }
    return value.size();
}

} // namespace vortelan
