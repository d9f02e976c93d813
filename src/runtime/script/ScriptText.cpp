#include "runtime/script/ScriptText.h"

#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"

namespace vortelan {

namespace {

// The next "<" that neither a tilde escapes nor a pair of double quotes encloses; -1 when none.
int findUnquotedOpening(const QString& text, int from)
{
    return findUnquotedChar(text, from, QLatin1Char('<'));
}

// The next "<" that a tilde does not escape; quotes are ordinary characters here.
int findUnescapedOpening(const QString& text, int from)
{
    bool escaped = false;
    for (int i = qMax(from, 0); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('~')) {
            escaped = !escaped;
        } else {
            if (c == QLatin1Char('<') && !escaped)
                return i;
            escaped = false;
        }
    }
    return -1;
}

} // namespace

int findElementTag(const QString& text, int from, int& type, QString& name)
{
    type = -1;
    name.clear();
    int pos = from;
    for (;;) {
        const int open = findUnquotedOpening(text, pos);
        if (open < 0)
            return -1;
        const int wordStart = skipWhiteSpace(text, open + 1);
        const int wordEnd = findTokenEnd(text, wordStart);
        const int found = findElementType(text.mid(wordStart, wordEnd - wordStart));
        if (found < 0) {
            // "</", "<%" and any other text: the scan goes on after the word, both states reset.
            pos = wordEnd;
            continue;
        }
        const int nameStart = skipWhiteSpace(text, wordEnd);
        const int close = text.indexOf(QLatin1Char('>'), nameStart);
        if (close < 0)
            return -1;
        type = found;
        name = text.mid(nameStart, close - nameStart).trimmed();
        return close + 1;
    }
}

int findElementCloseTag(const QString& text, int from, int type, int& bodyEnd)
{
    if (from == -1)
        return -1;
    if (type == -1 || from >= text.size())
        return from;
    bodyEnd = -1;
    if (type < 0 || type >= elementTypeNameCount)
        return -1;
    const QString keyword = QString::fromLatin1(elementTypeNames[type]);

    // The first "<" of the body outside quotes; an opening tag of the element's own type only ends the
    // body there. Found once, on first need.
    int firstUnquoted = -2;
    int pos = from;
    for (;;) {
        const int open = findUnescapedOpening(text, pos);
        if (open < 0)
            return -1;
        const int q = skipWhiteSpace(text, open + 1);
        if (q >= text.size())
            return -1;
        const QChar c = text.at(q);
        if (c == QLatin1Char('/')) {
            if (q == text.size() - 1)
                return -1;
            QString word;
            const int wordEnd = readToken(text, q + 1, word);
            if (word.compare(keyword, Qt::CaseInsensitive) == 0) {
                const int gt = skipWhiteSpace(text, wordEnd);
                if (gt < text.size() && text.at(gt) == QLatin1Char('>')) {
                    bodyEnd = open;
                    return gt;
                }
            }
            pos = wordEnd;
        } else if (c.isLetter()) {
            const int wordEnd = findTokenEnd(text, q);
            if (QStringRef(&text, q, wordEnd - q).compare(keyword, Qt::CaseInsensitive) == 0) {
                if (firstUnquoted == -2)
                    firstUnquoted = findUnquotedOpening(text, from);
                if (firstUnquoted == open)
                    return -1;
            }
            pos = q;
        } else {
            pos = q;
        }
    }
}

QString missingCloseTagText(const QString& typeName, const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("<%1> missing close tag.").arg(typeName);
    return QStringLiteral("<%1 %2> missing close tag.").arg(typeName, name);
}

} // namespace vortelan
