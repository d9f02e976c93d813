/*
 * Reads the building blocks of settings: keywords, numbers, whole expressions, ranged integers,
 * legacy conditions and latency distributions. The position-based readers take a place in the text
 * and return where they stopped, so a caller can chain them, and -1 tells it to stop. The
 * condition and distribution parsers are built this way from readKeywordSetting and the number
 * readers, after findParentheses has marked the limits.
 */
#include "runtime/model/Element.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/LatencyDistribution.h"
#include "runtime/model/Script.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/script/parsers/ValueReaders.h"

namespace vortelan {

namespace {

// The tables kept in id order rather than alphabetically.
bool isIdOrderTable(const char* const* table)
{
    // Compares addresses, not contents, so callers must pass these very tables. Another table kept
    // in id order has to be added here to get the linear search.
    return table == monkeyModeNames || table == mouseEventNames || table == xidProductNames;
}

} // namespace

int Element::readKeywordSetting(const QString& value, int position, const char* const* table, int count, int& index)
{
    QString word;
    const int end = readToken(value, position, word);
    // A stop beyond the end of the text is refused before any lookup, and index then keeps the
    // caller's value.
    if (end > value.size()) {
        scriptErrorArg(parsertext::notValidSetting(), value);
        return -1;
    }
    // The index is stored even when the word is unknown, so a caller may test it for a negative
    // value instead of looking at the returned position.
    index = isIdOrderTable(table) ? findKeywordLinear(word, table, count) : findKeyword(word, table, count);
    if (index < 0) {
        scriptErrorArg(parsertext::notValidSetting(), word);
        return -1;
    }
    return end;
}

int Element::readNumberSetting(const QString& value, int position, double& number)
{
    const int end = readNumber(value, position, number);
    if (end > value.size()) {
        scriptErrorArg(parsertext::notValidSetting(), value);
        return -1;
    }
    return end;
}

int Element::parseValue(const QString& value, ExpressionValue& result)
{
    QString word;
    const int end = readToken(value, 0, word);
    // Only the first token becomes the value. Whatever follows it is left to checkTrailingText.
    if (result.parse(word) == ExpressionValue::KindEmpty) {
        scriptErrorArg(parsertext::notValidSetting(), value);
        return -1;
    }
    return checkTrailingText(value, end, -1);
}

// Treats the whole text as one expression and stores the low 32 bits of its 64-bit result, so
// 4294967297 is stored as 1. The end of the text is returned even when the evaluation fails.
int Element::parseIntegerExpression(const QString& value, int& result)
{
    auto* expression = new Expression(this, value, -1);
    ExpressionValue evaluated;
    // A failed evaluation reports itself; the field keeps what it held.
    if (expression->evaluate(evaluated))
        result = int(std::uint32_t(std::uint64_t(evaluated.toInt64())));
    return value.size();
}

// Rebuilds a parenthesised property, comparison and number as expression text in condition, which
// is written only when all three were read.
int Element::readLegacyCondition(const QString& value, QString& condition)
{
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;

    QString property;
    int pos = readToken(value, open + 1, property);
    // An unknown property or comparison is reported, yet the position after ")" is returned, so
    // the caller can go on with condition unchanged. An unreadable number gives -1 instead.
    if (!findProperty(currentScript, property, nullptr)) {
        scriptErrorArg(parsertext::notValidSetting(), property);
        return close + 1;
    }

    int comparison = -1;
    pos = readKeywordSetting(value, skipSeparators(value, pos), comparisonNames, comparisonNameCount, comparison);
    if (pos < 0) {
        scriptErrorArg(parsertext::notValidSetting(), value);
        return close + 1;
    }

    double number = 0.0;
    pos = readNumberSetting(value, skipSeparators(value, pos), number);
    if (pos < 0)
        return -1;
    // The index found in comparisonNames picks the operator, so comparisonOperators must keep the
    // same order.
    condition = QStringLiteral("%1 %2 %3")
                    .arg(property, QLatin1String(comparisonOperators[comparison]), fixedSixDecimals(number));
    // This position is where the number ended, while the error returns above point past the
    // closing parenthesis.
    return pos;
}

int Element::readIntegerInRange(const QString& value, int position, int minimum, int maximum, int& target)
{
    // A position of -1 means there is nothing to read: target is untouched, and the end of the
    // text is returned without a report.
    if (position == -1)
        return value.size();
    // The number goes straight into target, so a value out of range is still there after -1 is
    // returned.
    const int end = readInteger(value, position, target);
    if (minimum <= target && target <= maximum)
        return end;
    // The largest int as maximum means no upper limit, so that message names only the minimum.
    if (maximum == 2147483647)
        scriptErrorNumbers(QStringLiteral("%1 is invalid. Value must greater than %2."), target, minimum);
    else
        scriptErrorThreeNumbers(QStringLiteral("%1 is invalid. Value must be an integer from %2 to %3."), target,
                                minimum, maximum);
    return -1;
}

int Element::parseLatencyDistribution(const QString& value, LatencyDistribution& distribution)
{
    int kind = -1;
    const int afterWord = readKeywordSetting(value, 0, latencyDistributionNames, latencyDistributionNameCount, kind);
    if (afterWord < 0)
        return -1;
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, afterWord, open, close))
        return -1;

    int pos = open + 1;
    switch (kind) {
    case 0: // constant
        pos = readInteger(value, pos, distribution.meanLatency);
        break;
    case 2: // normal
        pos = readInteger(value, pos, distribution.meanLatency);
        pos = readInteger(value, skipSeparators(value, pos), distribution.sdLatency);
        break;
    case 4: // uniform
        pos = readInteger(value, pos, distribution.minLatency);
        pos = readInteger(value, skipSeparators(value, pos), distribution.maxLatency);
        break;
    default: // exponential and poisson are named but not drawn
        scriptErrorArg(parsertext::notValidSetting(), value);
        return -1;
    }
    // The kind is stored only after a supported one has been read, so a refused kind leaves the
    // distribution unchanged.
    distribution.kind = kind;
    return checkTrailingText(value, pos, close);
}

// Returns the index of the first unescaped "]" and puts the text before it in text. Without one,
// text gets the whole rest and the result is -1.
int readToCloseBracket(const QString& value, int position, QString& text)
{
    // A position outside the text is moved to its nearest end, so one past the end gives an empty
    // text and -1.
    const int from = qBound(0, position, value.size());
    bool escaped = false;
    for (int i = from; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char(']') && !escaped) {
            text = value.mid(from, i - from);
            return i;
        }
        // A tilde escapes only the next character, and a second tilde cancels the first: the
        // bracket in ~] is passed over, while the one in ~~] closes. The tildes stay in the text.
        escaped = c == QLatin1Char('~') ? !escaped : false;
    }
    text = value.mid(from);
    return -1;
}

} // namespace vortelan
