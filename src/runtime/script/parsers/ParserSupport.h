#pragma once

// Helpers shared by the attribute-value parsers; not for use outside runtime/parsers.

#include <QList>
#include <QString>
#include <QStringList>

namespace vortelan {

class Element;
class Script;
class SerialPort;
struct InputDeviceSetting;

namespace parsertext {
// The texts script authors see; the parsers fill them with QString::arg.
inline QString notValidSetting() { return QStringLiteral("'%1' is not a valid setting."); }
inline QString missing() { return QStringLiteral("Missing '%1'"); }
inline QString couldNotLocate() { return QStringLiteral("Could not locate %1 '%2'."); }
inline QString invalidSyntax() { return QStringLiteral("Invalid syntax '%1'."); }
} // namespace parsertext

// Numbers that become expression text: fixed-point with six decimals and a decimal point, whatever
// the locale, since the expression language reads them back.
inline QString fixedSixDecimals(double number)
{
    return QString::number(number, 'f', 6);
}

// A name as the element lookups saw it, for messages: after the current group's substitution.
QString groupSubstitutedName(Script* script, const QString& name);

// Follows a list's text one character at a time: double quotes (a tilde escapes the next character)
// and nested parentheses hide what stands inside them.
class ListNesting
{
public:
    // Whether c, the next character, stands outside quotes and nested parentheses.
    bool atTopLevel(QChar c);

private:
    bool m_inQuote = false;
    bool m_escaped = false;
    int m_depth = 0;
};

// The items between the parenthesis at open and the one at close: a comma always ends an item (even
// an empty one); white space ends an item that has begun and is skipped before one; the text before
// close is the last item, even when empty. With trackQuotes, commas and white space inside double
// quotes (a tilde escapes the next character) and inside nested parentheses do not separate.
QStringList cutListItems(const QString& text, int open, int close, bool trackQuotes);

// The first "(" at or after from and the first ")" after it, both outside double quotes (a tilde
// escapes the next character). False after reporting "Missing '('" or "Missing ')'" on element.
bool findParentheses(Element& element, const QString& value, int from, int& open, int& close);

// The first "[" and the first "]" after it; double quotes do not hide either. False after reporting
// "Missing '['" or "Missing ']'" on element.
bool findBrackets(Element& element, const QString& value, int& open, int& close);

// The Manager's device for a com or xid setting (made on first use, never opened); null after
// reporting "Manager::serialPort failed" when there is no Manager.
SerialPort* managerSerialPort(const InputDeviceSetting& setting);

// The decimal number after the first `from` characters of a port word: blanks skipped, an optional
// "-", then digits; hasDigits says whether there were any (the number is 0 without).
int readPortNumber(const QString& word, int from, bool& hasDigits);

// A port named in double quotes after the "(" at open: the name between the first pair of quotes
// (left as it was without a pair) and the position after it, or close without a pair.
int readQuotedPortName(const QString& value, int open, int close, QString& name);

// Reports an internal failure ("<call> failed") where an object of a later class is missing or is
// not yet of its class; returns -1.
int parserInternalFailure(const QString& call, int line);

} // namespace vortelan
