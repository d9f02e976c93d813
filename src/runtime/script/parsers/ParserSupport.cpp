/*
 * Cuts attribute values into pieces for the parsers: bracket pairs, list items, port numbers and
 * quoted port names. Most helpers hand back positions in the caller's string, so a parser can go
 * on where a helper stopped. Script mistakes are reported on the element passed in, while a
 * missing object goes through parserInternalFailure, which reports an assertion.
 */
#include "runtime/script/parsers/ParserSupport.h"

#include "runtime/model/Element.h"
#include "runtime/input/InputDeviceSetting.h"
#include "runtime/input/Manager.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Script.h"
#include "runtime/expressions/VariableManager.h"

namespace vortelan {

QString groupSubstitutedName(Script* script, const QString& name)
{
    return substituteGroupName(script, name);
}

// Must see each character once and in order, because the answer depends on the state left by those
// before it. An opening quote or parenthesis answers false, its closing one may answer true;
// cutListItems is unaffected, as neither is a separator.
bool ListNesting::atTopLevel(QChar c)
{
    // Toggling lets a tilde escape a tilde: in ~~" the second clears the flag, so the quote
    // counts.
    if (c == QLatin1Char('~')) {
        m_escaped = !m_escaped;
        return false;
    }
    if (c == QLatin1Char('"') && !m_escaped)
        m_inQuote = !m_inQuote;
    m_escaped = false;
    if (m_inQuote)
        return false;
    if (c == QLatin1Char('('))
        ++m_depth;
    else if (c == QLatin1Char(')'))
        --m_depth;
    return m_depth == 0;
}

QStringList cutListItems(const QString& text, int open, int close, bool trackQuotes)
{
    QStringList items;
    int start = open + 1;
    ListNesting nesting;
    for (int i = open + 1; i < close; ++i) {
        const QChar c = text.at(i);
        if (trackQuotes && !nesting.atTopLevel(c))
            continue;
        // In (a, b) the comma at 2 ends "a" and sets start to 3; the blank at 3 finds no item
        // begun and moves start to 4. In (a , b) the blank has already ended "a", so the comma
        // adds an empty item.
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

bool findParentheses(Element& element, const QString& value, int from, int& open, int& close)
{
    open = findUnquotedChar(value, from, QLatin1Char('('));
    if (open < 0) {
        element.scriptErrorArg(parsertext::missing(), QStringLiteral("("));
        return false;
    }
    close = findUnquotedChar(value, open + 1, QLatin1Char(')'));
    if (close < 0) {
        element.scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
        return false;
    }
    return true;
}

bool findBrackets(Element& element, const QString& value, int& open, int& close)
{
    open = value.indexOf(QLatin1Char('['));
    if (open < 0) {
        element.scriptErrorArg(parsertext::missing(), QStringLiteral("["));
        return false;
    }
    close = value.indexOf(QLatin1Char(']'), open + 1);
    if (close < 0) {
        element.scriptErrorArg(parsertext::missing(), QStringLiteral("]"));
        return false;
    }
    return true;
}

SerialPort* managerSerialPort(const InputDeviceSetting& setting)
{
    Manager* manager = Manager::instance();
    if (!manager) {
        parserInternalFailure(QStringLiteral("Manager::serialPort(%1)").arg(setting.portName), __LINE__);
        return nullptr;
    }
    return manager->serialPort(setting);
}

int readPortNumber(const QString& word, int from, bool& hasDigits)
{
    int number = 0;
    const int end = readInteger(word, from, number);
    // The last character consumed must be a digit, so a lone "-" is no number; com12 read from 3
    // ends at 5 and gives 12. The size test comes before at() to keep the index in range.
    hasDigits = end > from && end <= word.size() && word.at(end - 1).isDigit();
    return hasDigits ? number : 0;
}

int readQuotedPortName(const QString& value, int open, int close, QString& name)
{
    const int firstQuote = value.indexOf(QLatin1Char('"'), open + 1);
    const int secondQuote = firstQuote < 0 ? -1 : value.indexOf(QLatin1Char('"'), firstQuote + 1);
    if (secondQuote < 0)
        return close;
    name = value.mid(firstQuote + 1, secondQuote - firstQuote - 1);
    return secondQuote + 1;
}

int parserInternalFailure(const QString& call, int line)
{
    reportAssertion(QStringLiteral("%1 failed").arg(call), line, QStringLiteral("Parsers"));
    return -1;
}

} // namespace vortelan
