/*
 * Helpers for the parsers: one cuts a list into item texts, one substitutes group names, and one
 * reports an internal failure and returns -1 for the caller to pass on.
 */
#include "runtime/parsers/ParserSupport.h"

#include "runtime/MessagePosting.h"
#include "runtime/Script.h"
#include "runtime/VariableManager.h"

namespace vortelan {

QString groupSubstitutedName(Script* script, const QString& name)
{
    return substituteGroupName(script, name);
}

// Cuts what lies between the indexes open and close at commas and blanks: (a,b c) gives a, b and
// c. With trackQuotes, separators inside quotes or nested parentheses do not cut, so f(1,2) stays
// whole. The last item is added even when empty, so an empty list gives one empty item.
QStringList cutListItems(const QString& text, int open, int close, bool trackQuotes)
{
    QStringList items;
    int start = open + 1;
    bool inQuote = false;
    bool escaped = false;
    int depth = 0;
    for (int i = open + 1; i < close; ++i) {
        const QChar c = text.at(i);
        if (trackQuotes) {
            if (c == QLatin1Char('~')) {
                escaped = !escaped;
                continue;
            }
            if (c == QLatin1Char('"') && !escaped)
                inQuote = !inQuote;
            escaped = false;
            if (inQuote)
                continue;
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')'))
                --depth;
            if (depth != 0)
                continue;
        }
        if (c == QLatin1Char(',')) {
            items.append(text.mid(start, i - start));
            start = i + 1;
        } else if (c.isSpace()) {
            if (i > start)
                items.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    items.append(text.mid(start, close - start));
    return items;
}

int parserInternalFailure(const QString& call, int line)
{
    reportAssertion(QStringLiteral("%1 failed").arg(call), line, QStringLiteral("Parsers"));
    return -1;
}

} // namespace vortelan
