#pragma once

#include <QChar>
#include <QString>

namespace vortelan {

// One "/name = value" setting of an element's definition, kept by the element in definition order.
struct AttributeSetting
{
    int id = -1;            // index in attributeNames; -1 when the name is no attribute of the element's type
    bool mandatory = false; // the type lists it among its parse-first attributes as mandatory
    QString value;          // exactly as written, blanks and line breaks around it included
    QString name;           // lower-cased
    bool handled = false;   // given to parseAttribute during the current parse
};

// The readers with which every attribute-value parser walks its value. Positions are UTF-16 indexes;
// -1 stands for "no position" and every function accepts it. None of them reports anything: failure
// shows as an out value of -1, a position of -1 or an out text left as it was.

// The name after a slash: blanks skipped, then up to the first name delimiter; lower-cased.
int readAttributeName(const QString& text, int from, QString& name);

// First token delimiter at or after from (white space and " ' ( ) * , / : ; = > [ ]); the length when none.
int findTokenEnd(const QString& text, int from);
int skipSeparators(const QString& text, int from);
int skipWhiteSpace(const QString& text, int from);
int readToken(const QString& text, int from, QString& out);
int readQuoted(const QString& text, int from, QString& out);

// Decimal integer with an optional minus sign. Values beyond 32 bits saturate; without digits out is -1.
int readInteger(const QString& text, int from, int& out);
int readIntegerValue(const QString& text, int from, int& out);
// Hexadecimal integer whose letters count on past F (G is 16). A token holding anything but letters and
// digits gives -1, so that callers can report it; values beyond 32 bits saturate.
int readHexInteger(const QString& text, int from, int& out);
// Decimal number without exponent; points after the first are ignored ("1.2.5" reads 1.25).
int readNumber(const QString& text, int from, double& out);

// Index of c outside double-quoted parts and outside "<% %>" parts written inside them; a tilde escapes
// the next character. -1 when absent.
int findCharOutsideQuotesAndExpressions(const QString& text, int from, QChar c);
// Index of c outside double-quoted parts; a tilde escapes the next character. -1 when absent or c is 0.
int findUnquotedChar(const QString& text, int from, QChar c);

// Position of the delimiter (without case) at or after from, out = the trimmed text before it; -1 and out
// unchanged when there is none.
int readUntil(const QString& text, int from, QString& out, const QString& delimiter);
// The text up to the next slash; false with out cleared once the position has reached limit.
bool readToNextAttribute(const QString& text, int from, QString& out, int limit);

} // namespace vortelan
