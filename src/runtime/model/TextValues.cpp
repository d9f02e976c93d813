/*
 * Reads quoted texts from setting values and checks what follows them. parseText goes through
 * readQuotedText, which finds the quotes and unescapes what lies between them, while
 * parseQuotedString takes the text as written. Both then hand the position after the closing quote
 * to checkTrailingText. Positions are indexes into the value, and -1 means failure throughout.
 */
#include "runtime/model/Element.h"

#include "runtime/model/ElementTypeTable.h"

namespace vortelan {

// A negative pos passes straight through, so a read can be nested in this call without a check of
// its own. Leftover text brings a warning, not -1; skipAt lets one character at that index be
// passed over.
int Element::checkTrailingText(const QString& value, int pos, int skipAt)
{
    if (pos < 0)
        return -1;
    int at = skipWhiteSpace(value, pos);
    if (skipAt >= 0 && at == skipAt)
        at = skipWhiteSpace(value, at + 1);
    if (at >= value.size())
        return value.size();

    int reached = at;
    const int slash = value.indexOf(QLatin1Char('/'), at);
    if (slash >= 0) {
        QString name;
        reached = readAttributeName(value, slash + 1, name);
        const bool accepted = m_typeId >= 0 && m_typeId < elementTypeNameCount && isValidAttribute(m_typeId, name);
        if (!name.isEmpty() && !accepted) {
            currentAttribute = name;
            scriptWarning(QStringLiteral("/%1 is not a valid attribute.").arg(name));
            return value.size();
        }
    }
    scriptWarning(QStringLiteral("Setting has invalid text '%1'.").arg(value.mid(at)));
    return reached;
}

int Element::readQuotedText(const QString& value, int from, QString& text)
{
    if (from < 0)
        return -1;
    const int open = findCharOutsideQuotesAndExpressions(value, from, QLatin1Char('"'));
    const int close = open < 0 ? -1 : findCharOutsideQuotesAndExpressions(value, open + 1, QLatin1Char('"'));
    if (close < 0) {
        scriptError(QStringLiteral("Missing double quotes."));
        return -1;
    }
    // For "ab" in quotes, open is 0 and close is 3, so two characters are taken and 4 is returned.
    // On failure text is not touched.
    text = value.mid(open + 1, close - open - 1);
    unescapeText(text);
    return close + 1;
}

int Element::parseText(const QString& value, QString& text)
{
    const int pos = readQuotedText(value, 0, text);
    if (pos < 0)
        return -1;
    return checkTrailingText(value, pos, -1);
}

// The first quote after the opening one ends the text, even behind a tilde, and no escapes are
// replaced.
int Element::parseQuotedString(const QString& value, QString& text)
{
    const int open = value.indexOf(QLatin1Char('"'));
    const int close = open < 0 ? -1 : value.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0) {
        scriptError(QStringLiteral("Missing double quotes."));
        return -1;
    }
    text = value.mid(open + 1, close - open - 1);
    return checkTrailingText(value, close + 1, -1);
}

void unescapeText(QString& text)
{
    if (!text.contains(QLatin1Char('~')))
        return;
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('~') && i + 1 < text.size()) {
            QChar replacement;
            switch (text.at(i + 1).unicode()) {
            case '"': replacement = QLatin1Char('"'); break;
            case 'f': replacement = QChar(12); break;
            case 'n': replacement = QChar(10); break;
            case 'r': replacement = QChar(13); break;
            case 't': replacement = QChar(9); break;
            case '~': replacement = QLatin1Char('~'); break;
            default: break;
            }
            // A null replacement marks an unknown escape, which keeps its tilde. Skipping the
            // second character makes ~~n read as ~n, not as a line feed after a tilde.
            if (!replacement.isNull()) {
                result.append(replacement);
                ++i;
                continue;
            }
        }
        result.append(c);
    }
    text = result;
}

bool hasEmbeddedExpression(const QString& text)
{
    return !text.isEmpty() && text.contains(QLatin1String("<%")) && text.contains(QLatin1String("%>"));
}

} // namespace vortelan
