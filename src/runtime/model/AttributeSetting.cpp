/*
 * Walks the text of attribute values piece by piece. A reader takes a start position, stores what
 * it found in its out argument and returns where it stopped, so that calls can be chained. The
 * number readers share the clamping helpers, and the token readers share one delimiter table,
 * built on first use. The searches and readUntil answer -1 when nothing is found, whereas the
 * token, quote and number readers turn a start of -1 into the text's length and leave out alone.
 */
#include "runtime/model/AttributeSetting.h"

#include <cstdint>
#include <limits>

namespace vortelan {

namespace {

// A start position: -1 (and anything else before the text) means the end, as does a position past it.
int startPosition(const QString& text, int from)
{
    return (from < 0 || from > text.size()) ? text.size() : from;
}

// The punctuation is the same as for tokens, but only ASCII white space counts here: a no-break
// space ends a token and yet stays inside a name.
bool isNameDelimiter(QChar c)
{
    switch (c.unicode()) {
    case ' ': case ';': case '"': case '\'': case ',': case ')': case '(': case ':': case ']': case '[':
    case '>': case '=': case '/': case '*': case '\t': case '\n': case '\v': case '\f': case '\r':
        return true;
    default:
        return false;
    }
}

// Indexed by code unit below 128; the white space test covers the rest.
struct TokenDelimiters
{
    bool table[128] = {};
    TokenDelimiters()
    {
        // '<' is not in the list, so "a<b" is one token although '>' would end it.
        for (const char* c = "\"'()*,/:;=>[]"; *c; ++c)
            table[static_cast<unsigned char>(*c)] = true;
    }
};

bool isTokenDelimiter(QChar c)
{
    static const TokenDelimiters delimiters;
    const ushort code = c.unicode();
    // The range test has to come first, since the table has only 128 entries.
    return (code < 128 && delimiters.table[code]) || c.isSpace();
}

// Magnitudes are kept in 64 bits and stop growing just past the 32-bit range, so that neither the
// accumulation nor the sign can overflow; the result is then clamped.
constexpr std::int64_t magnitudeLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;

// The limit is 2147483648, the magnitude of the smallest 32-bit integer, so "-2147483648" is still
// read exactly while "2147483648" is clamped to 2147483647 by saturated. Digits after the limit is
// reached change nothing, however many follow.
void accumulate(std::int64_t& magnitude, int base, int digit)
{
    if (magnitude < magnitudeLimit)
        magnitude = magnitude * base + digit;
    if (magnitude > magnitudeLimit)
        magnitude = magnitudeLimit;
}

int saturated(std::int64_t magnitude, bool negative)
{
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return int(value);
}

// The digit's value; a character that counts as a digit or number without a decimal value adds 0.
int decimalDigit(QChar c)
{
    const int value = c.digitValue();
    return value < 0 ? 0 : value;
}

} // namespace

int readAttributeName(const QString& text, int from, QString& name)
{
    const int start = skipWhiteSpace(text, from);
    int end = start;
    while (end < text.size() && !isNameDelimiter(text.at(end)))
        ++end;
    name = text.mid(start, end - start).toLower();
    return end;
}

int findTokenEnd(const QString& text, int from)
{
    int pos = startPosition(text, from);
    while (pos < text.size() && !isTokenDelimiter(text.at(pos)))
        ++pos;
    return pos;
}

// Steps over any run of blanks, commas and semicolons, so empty list entries vanish. In "red,
// blue" readToken stops at 3, this moves on to 5, and the next readToken gives "blue" and 9.
int skipSeparators(const QString& text, int from)
{
    int pos = startPosition(text, from);
    while (pos < text.size()) {
        const QChar c = text.at(pos);
        if (!c.isSpace() && c != QLatin1Char(',') && c != QLatin1Char(';'))
            break;
        ++pos;
    }
    return pos;
}

int skipWhiteSpace(const QString& text, int from)
{
    int pos = startPosition(text, from);
    while (pos < text.size() && text.at(pos).isSpace())
        ++pos;
    return pos;
}

// Only blanks are skipped before the token. At another delimiter, such as a comma, out becomes
// empty and the position does not move past it, so a loop must step over delimiters itself.
int readToken(const QString& text, int from, QString& out)
{
    if (from < 0)
        return text.size();
    const int start = skipWhiteSpace(text, from);
    const int end = findTokenEnd(text, start);
    out = text.mid(start, end - start);
    return end;
}

// Anything before the opening quote is passed over, and a tilde does not escape here. For x "a b"
// y the result is a b and position 7, just after the closing quote. If either quote is missing,
// out is unchanged and the length is returned.
int readQuoted(const QString& text, int from, QString& out)
{
    if (from < 0)
        return text.size();
    const int open = text.indexOf(QLatin1Char('"'), from);
    if (open < 0)
        return text.size();
    const int close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return text.size();
    out = text.mid(open + 1, close - open - 1);
    return close + 1;
}

int readInteger(const QString& text, int from, int& out)
{
    if (from < 0)
        return text.size();
    int pos = skipWhiteSpace(text, from);
    bool negative = false;
    if (pos < text.size() && text.at(pos) == QLatin1Char('-')) {
        negative = true;
        ++pos;
    }
    const int digitsStart = pos;
    std::int64_t magnitude = 0;
    // isDigit accepts the decimal digits of other scripts too, and decimalDigit gives their value.
    while (pos < text.size() && text.at(pos).isDigit()) {
        accumulate(magnitude, 10, decimalDigit(text.at(pos)));
        ++pos;
    }
    // A written "-1" and a text without digits both give -1; only the returned position helps to
    // tell them apart. A lone minus sign is still consumed.
    out = pos == digitsStart ? -1 : saturated(magnitude, negative);
    return pos;
}

int readIntegerValue(const QString& text, int from, int& out)
{
    return readInteger(text, from, out);
}

int readHexInteger(const QString& text, int from, int& out)
{
    if (from < 0)
        return text.size();
    int pos = skipWhiteSpace(text, from);
    bool negative = false;
    if (pos < text.size() && text.at(pos) == QLatin1Char('-')) {
        negative = true;
        ++pos;
    }
    // The token's end is fixed before the digits are read, so a bad character still consumes the
    // whole token and the caller continues behind it.
    const int end = findTokenEnd(text, pos);
    if (end == pos) {
        out = -1;
        return end;
    }
    std::int64_t magnitude = 0;
    for (int i = pos; i < end; ++i) {
        const ushort c = text.at(i).unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else {
            out = -1;
            return end;
        }
        // "1G" gives 1 * 16 + 16 = 32.
        accumulate(magnitude, 16, digit);
    }
    out = saturated(magnitude, negative);
    return end;
}

int readNumber(const QString& text, int from, double& out)
{
    if (from < 0)
        return text.size();
    int pos = skipWhiteSpace(text, from);
    double sign = 1.0;
    if (pos < text.size() && text.at(pos) == QLatin1Char('-')) {
        sign = -1.0;
        ++pos;
    }
    const int runStart = pos;
    double value = 0.0;
    double divisor = 1.0;
    bool afterPoint = false;
    while (pos < text.size()) {
        const QChar c = text.at(pos);
        if (c == QLatin1Char('.')) {
            afterPoint = true;
        } else if (c.isNumber()) {
            // Digits are gathered as one whole number and divided once at the end: "-0.5" collects
            // 5 with divisor 10 and gives -0.5. A lone point counts as read and gives 0, not -1.
            value = value * 10.0 + decimalDigit(c);
            if (afterPoint)
                divisor *= 10.0;
        } else {
            break;
        }
        ++pos;
    }
    out = pos == runStart ? -1.0 : sign * value / divisor;
    return pos;
}

int findCharOutsideQuotesAndExpressions(const QString& text, int from, QChar c)
{
    if (from < 0)
        return -1;
    bool inQuote = false;
    bool escaped = false;
    bool inExpression = false;
    for (int i = from; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // Tested before the quote state changes, so a search for a double quote finds an opening
        // one.
        if (ch == c && !inQuote && !escaped && !inExpression)
            return i;
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (ch == QLatin1Char('~')) {
            // Toggling makes a doubled tilde cancel out, so the character after "~~" is not
            // escaped.
            escaped = !escaped;
            continue;
        }
        if (ch == QLatin1Char('"')) {
            if (!escaped && !inExpression)
                inQuote = !inQuote;
        } else if (ch == QLatin1Char('<') && next == QLatin1Char('%')) {
            // An expression counts only inside quotes. While it lasts, double quotes do not end
            // the outer string, so "<% "a" %>/" remains one quoted part and its slash is not
            // found.
            if (inQuote && !escaped)
                inExpression = true;
        } else if (ch == QLatin1Char('%') && next == QLatin1Char('>')) {
            if (inExpression && !escaped)
                inExpression = false;
        }
        escaped = false;
    }
    return -1;
}

// Quotes and tildes are consumed as syntax before the comparison, so neither can be found. A slash
// searched for in "a/b"/c, quotes included, is found at 5, not at 2.
int findUnquotedChar(const QString& text, int from, QChar c)
{
    if (from < 0 || c.isNull())
        return -1;
    bool inQuote = false;
    bool escaped = false;
    for (int i = from; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('"')) {
            if (escaped)
                escaped = false;
            else
                inQuote = !inQuote;
        } else if (ch == QLatin1Char('~')) {
            escaped = !escaped;
        } else {
            if (ch == c && !inQuote && !escaped)
                return i;
            escaped = false;
        }
    }
    return -1;
}

int readUntil(const QString& text, int from, QString& out, const QString& delimiter)
{
    // Unlike the token readers, this refuses a start past the end instead of moving it to the end.
    if (from < 0 || from > text.size())
        return -1;
    const int at = text.indexOf(delimiter, from, Qt::CaseInsensitive);
    if (at < 0)
        return -1;
    out = text.mid(from, at - from).trimmed();
    return at;
}

bool readToNextAttribute(const QString& text, int from, QString& out, int limit)
{
    const int pos = skipWhiteSpace(text, from);
    // Blanks are skipped before the test, so a remainder of only white space up to limit counts as
    // nothing left.
    if (pos >= limit) {
        out.clear();
        return false;
    }
    readUntil(text, pos, out, QStringLiteral("/"));
    return true;
}

} // namespace vortelan
