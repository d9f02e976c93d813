#include "runtime/expressions/BuiltinFunctions.h"

#include "runtime/base/TextEncoding.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"

#include <charconv>
#include <cmath>
#include <cstdint>

// format() reads the script's format text itself and builds every conversion from checked parts, so
// that a script can neither reach the C library's printf (with %n, or more conversions than values)
// nor depend on the process's locale: numbers always use a point, and text stays Unicode throughout.

namespace vortelan {
namespace builtin {

namespace {

// Widths and precisions above this are refused: nobody formats a number that wide, and a script must
// not make us build megabytes of padding.
constexpr int maxFieldSize = 512;

struct Conversion
{
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternate = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1; // -1: none given
    char letter = 0;
};

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Digits at pos into value; false when they exceed maxFieldSize.
bool readField(const QString& format, int& pos, int& value)
{
    value = 0;
    while (pos < format.size() && isDigit(format.at(pos))) {
        value = value * 10 + (format.at(pos).unicode() - '0');
        if (value > maxFieldSize)
            return false;
        ++pos;
    }
    return true;
}

// Reads the conversion whose "%" is at start; pos ends after its letter. false for anything that is
// not one of ours: an unknown or refused letter, "*", a field too large, or the end of the text.
bool readConversion(const QString& format, int start, int& pos, Conversion& conversion)
{
    pos = start + 1;
    for (; pos < format.size(); ++pos) {
        const QChar c = format.at(pos);
        if (c == QLatin1Char('-'))
            conversion.leftAlign = true;
        else if (c == QLatin1Char('+'))
            conversion.plusSign = true;
        else if (c == QLatin1Char(' '))
            conversion.spaceSign = true;
        else if (c == QLatin1Char('#'))
            conversion.alternate = true;
        else if (c == QLatin1Char('0'))
            conversion.zeroPad = true;
        else
            break;
    }
    if (!readField(format, pos, conversion.width))
        return false;
    if (pos < format.size() && format.at(pos) == QLatin1Char('.')) {
        ++pos;
        if (!readField(format, pos, conversion.precision))
            return false;
    }
    // Length letters only matter to a C vararg list, which this never builds.
    if (pos < format.size() && (format.at(pos) == QLatin1Char('h') || format.at(pos) == QLatin1Char('l'))) {
        const QChar letter = format.at(pos);
        ++pos;
        if (pos < format.size() && format.at(pos) == letter)
            ++pos;
    } else if (pos < format.size() && format.at(pos) == QLatin1Char('L')) {
        ++pos;
    }
    if (pos >= format.size())
        return false;
    const ushort letter = format.at(pos).unicode();
    switch (letter) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c': case 'f': case 'F':
    case 'e': case 'E': case 'g': case 'G': case 's':
        conversion.letter = char(letter);
        ++pos;
        return true;
    default:
        return false;
    }
}

// Fills to the width: spaces after (left-aligned) or before the text, or zeros between the sign or
// prefix and the digits.
QString padded(const Conversion& conversion, const QString& prefix, const QString& body, bool zeros)
{
    const int length = prefix.size() + body.size();
    if (length >= conversion.width)
        return prefix + body;
    const int fill = conversion.width - length;
    if (conversion.leftAlign)
        return prefix + body + QString(fill, QLatin1Char(' '));
    if (zeros)
        return prefix + QString(fill, QLatin1Char('0')) + body;
    return QString(fill, QLatin1Char(' ')) + prefix + body;
}

QString signOf(const Conversion& conversion, bool negative)
{
    if (negative)
        return QStringLiteral("-");
    if (conversion.plusSign)
        return QStringLiteral("+");
    if (conversion.spaceSign)
        return QStringLiteral(" ");
    return QString();
}

QString digitsWithPrecision(const Conversion& conversion, std::uint64_t magnitude, int base, bool upper)
{
    QString digits;
    if (!(magnitude == 0 && conversion.precision == 0))
        digits = QString::number(qulonglong(magnitude), base);
    if (upper)
        digits = digits.toUpper();
    if (conversion.precision > digits.size())
        digits.prepend(QString(conversion.precision - digits.size(), QLatin1Char('0')));
    return digits;
}

QString formatSigned(const Conversion& conversion, std::int64_t value)
{
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? 0 - std::uint64_t(value) : std::uint64_t(value);
    const QString digits = digitsWithPrecision(conversion, magnitude, 10, false);
    return padded(conversion, signOf(conversion, negative), digits, conversion.zeroPad && conversion.precision < 0);
}

QString formatUnsigned(const Conversion& conversion, std::int64_t value)
{
    // Negative values that fit 32 bits print as their 32-bit two's complement, as they always have
    // (-1 is ffffffff); every other value prints in full.
    std::uint64_t bits = std::uint64_t(value);
    if (value < 0 && value >= -2147483648LL)
        bits = std::uint32_t(value);
    const int base = conversion.letter == 'o' ? 8 : conversion.letter == 'u' ? 10 : 16;
    QString digits = digitsWithPrecision(conversion, bits, base, conversion.letter == 'X');
    QString prefix;
    if (conversion.alternate && base == 16 && bits != 0)
        prefix = conversion.letter == 'X' ? QStringLiteral("0X") : QStringLiteral("0x");
    if (conversion.alternate && base == 8 && !digits.startsWith(QLatin1Char('0')))
        digits.prepend(QLatin1Char('0'));
    return padded(conversion, prefix, digits, conversion.zeroPad && conversion.precision < 0);
}

QString charsOf(double magnitude, std::chars_format style, int precision)
{
    // 309 integer digits, the point and up to maxFieldSize decimals fit.
    char buffer[1024];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, style, precision);
    if (written.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, int(written.ptr - buffer));
}

int decimalExponent(double magnitude, int precision)
{
    const QString text = charsOf(magnitude, std::chars_format::scientific, precision);
    const int e = text.indexOf(QLatin1Char('e'));
    return e < 0 ? 0 : text.mid(e + 1).toInt();
}

QString stripTrailingZeros(const QString& text)
{
    const int e = text.indexOf(QLatin1Char('e'));
    QString mantissa = e < 0 ? text : text.left(e);
    const QString exponent = e < 0 ? QString() : text.mid(e);
    if (mantissa.contains(QLatin1Char('.'))) {
        while (mantissa.endsWith(QLatin1Char('0')))
            mantissa.chop(1);
        if (mantissa.endsWith(QLatin1Char('.')))
            mantissa.chop(1);
    }
    return mantissa + exponent;
}

QString formatReal(const Conversion& conversion, double value)
{
    const char style = char(QChar::fromLatin1(conversion.letter).toLower().toLatin1());
    const bool upper = conversion.letter == 'F' || conversion.letter == 'E' || conversion.letter == 'G';
    const bool negative = std::signbit(value);
    const QString sign = signOf(conversion, negative);
    if (!std::isfinite(value)) {
        QString body = std::isnan(value) ? QStringLiteral("nan") : QStringLiteral("inf");
        if (upper)
            body = body.toUpper();
        return padded(conversion, sign, body, false);
    }

    const double magnitude = std::fabs(value);
    const int precision = conversion.precision < 0 ? 6 : conversion.precision;
    QString body;
    if (style == 'f') {
        body = charsOf(magnitude, std::chars_format::fixed, precision);
        if (conversion.alternate && precision == 0)
            body += QLatin1Char('.');
    } else if (style == 'e') {
        body = charsOf(magnitude, std::chars_format::scientific, precision);
        if (conversion.alternate && precision == 0)
            body.insert(body.indexOf(QLatin1Char('e')), QLatin1Char('.'));
    } else {
        // The C rule for %g: fixed notation when the exponent lies in [-4, P), scientific otherwise.
        const int significant = precision == 0 ? 1 : precision;
        const int exponent = decimalExponent(magnitude, significant - 1);
        if (exponent >= -4 && exponent < significant) {
            body = charsOf(magnitude, std::chars_format::fixed, significant - 1 - exponent);
            if (conversion.alternate && !body.contains(QLatin1Char('.')))
                body += QLatin1Char('.');
        } else {
            body = charsOf(magnitude, std::chars_format::scientific, significant - 1);
            if (conversion.alternate && !body.contains(QLatin1Char('.')))
                body.insert(body.indexOf(QLatin1Char('e')), QLatin1Char('.'));
        }
        if (!conversion.alternate)
            body = stripTrailingZeros(body);
    }
    if (upper)
        body = body.toUpper();
    return padded(conversion, sign, body, conversion.zeroPad);
}

bool characterOf(const ExpressionValue& value, QString& out)
{
    if (value.kind() == ExpressionValue::KindString) {
        const QString text = value.toString();
        if (text.isEmpty())
            return false;
        const int units = text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate() ? 2 : 1;
        out = text.left(units);
        return true;
    }
    if (!value.isNumeric())
        return false;
    const std::int64_t code = value.toInt64();
    if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    const char32_t point = char32_t(code);
    out = QString::fromUcs4(&point, 1);
    return true;
}

} // namespace

int formatValue(const QString& format, const ExpressionValue& argument, QString& out)
{
    // A reference is read once: a selector draws anew at every read.
    const ExpressionValue value = argument.resolved();
    out.clear();
    bool converted = false;
    for (int i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i += 2;
            continue;
        }
        Conversion conversion;
        int next = i;
        if (converted || !readConversion(format, i, next, conversion))
            return ExpressionInvalidArgument;
        converted = true;
        switch (conversion.letter) {
        case 'd':
        case 'i':
            if (!value.isNumeric())
                return ExpressionInvalidArgument;
            out += formatSigned(conversion, value.toInt64());
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (!value.isNumeric())
                return ExpressionInvalidArgument;
            out += formatUnsigned(conversion, value.toInt64());
            break;
        case 's':
            out += padded(conversion, QString(), leftWhole(value.toString(), conversion.precision), false);
            break;
        case 'c': {
            QString character;
            if (!characterOf(value, character))
                return ExpressionInvalidArgument;
            out += padded(conversion, QString(), character, false);
            break;
        }
        default:
            if (!value.isNumeric())
                return ExpressionInvalidArgument;
            out += formatReal(conversion, value.toDouble());
            break;
        }
        i = next;
    }
    return ExpressionOk;
}

} // namespace builtin
} // namespace vortelan
