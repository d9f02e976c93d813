/*
 * Holds a colour as four bytes, any of which an expression may override, and converts it to and
 * from text, packed integers and floats. Reads go through channel, which evaluates the expression
 * if there is one, so the packed forms, comparison and text show the values of that moment.
 * setFromText and the arithmetic end in setBytes, which makes the colour constant. Expressions are
 * created here for the current owner but not deleted here, as the Script's list holds them.
 */
#include "runtime/model/ColorValue.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/NumberFormat.h"

#include <cmath>

namespace vortelan {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One channel from one digit (d stands for dd) or two; negative when a digit is not hexadecimal.
int hexChannel(const QByteArray& digits, int at, int width)
{
    if (width == 1) {
        const int d = hexDigit(digits.at(at));
        // d * 17 equals d * 16 + d, so the 8 in "#f80" becomes 136, the same as "88".
        return d < 0 ? -1 : d * 17;
    }
    const int high = hexDigit(digits.at(at));
    const int low = hexDigit(digits.at(at + 1));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

} // namespace

ColorValue::ColorValue(PropertyBag* owner, std::uint32_t abgr)
    : m_bytes{{std::uint8_t(abgr & 0xff), std::uint8_t((abgr >> 8) & 0xff), std::uint8_t((abgr >> 16) & 0xff),
               std::uint8_t(abgr >> 24)}},
      m_owner(owner)
{
}

bool parseColorText(const QString& input, int& red, int& green, int& blue, int& alpha)
{
    // The channels start at -1, so a digit count other than 3, 4, 6 or 8 fails the final test.
    // Alpha starts at 255 and turns negative only through a bad digit. The out arguments are
    // overwritten even on failure.
    red = green = blue = -1;
    alpha = 255;
    if (input.isEmpty())
        return false;
    QString text = input;
    if (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        text.chop(1);
        text.remove(0, 1);
    }
    if (text.startsWith(QLatin1Char('#'))) {
        const QByteArray digits = text.mid(1).toLatin1();
        switch (digits.size()) {
        case 3:
        case 4:
            red = hexChannel(digits, 0, 1);
            green = hexChannel(digits, 1, 1);
            blue = hexChannel(digits, 2, 1);
            if (digits.size() == 4)
                alpha = hexChannel(digits, 3, 1);
            break;
        case 6:
        case 8:
            red = hexChannel(digits, 0, 2);
            green = hexChannel(digits, 2, 2);
            blue = hexChannel(digits, 4, 2);
            if (digits.size() == 8)
                alpha = hexChannel(digits, 6, 2);
            break;
        default:
            break;
        }
        return red >= 0 && green >= 0 && blue >= 0 && alpha >= 0;
    }
    const int index = findKeyword(text, colorNames, colorNameCount);
    if (index < 0)
        return false;
    // The name's index also selects its value, so both tables must keep the same order. The value
    // holds alpha in the top byte, then red, green and blue.
    const quint32 argb = colorValues[index];
    alpha = int(argb >> 24);
    red = int((argb >> 16) & 0xff);
    green = int((argb >> 8) & 0xff);
    blue = int(argb & 0xff);
    return true;
}

bool ColorValue::setFromText(const QString& text)
{
    // Parsed into locals because parseColorText changes its out arguments even when it fails; the
    // colour itself must then stay as it was.
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    if (!parseColorText(text, red, green, blue, alpha))
        return false;
    setBytes(red, green, blue, alpha);
    return true;
}

void ColorValue::setBytes(int red, int green, int blue, int alpha)
{
    // Each value is cut to its low byte, so 256 is stored as 0 and -1 as 255.
    m_bytes = {{std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue), std::uint8_t(alpha)}};
    m_expressions = {{nullptr, nullptr, nullptr, nullptr}};
}

void ColorValue::assign(const ColorValue& other)
{
    m_bytes = other.m_bytes;
    for (int i = 0; i < 4; ++i) {
        const Expression* source = other.m_expressions[i];
        // The new expression is bound to this colour's owner, so setOwner has to come before
        // assign. A channel without an expression loses its old one here, and its copied byte
        // counts again.
        m_expressions[i] = source ? new Expression(m_owner, *source, -1) : nullptr;
    }
}

std::int64_t ColorValue::channel(Channel which) const
{
    Expression* expression = m_expressions[which];
    if (!expression)
        return m_bytes[which];
    ExpressionValue value;
    expression->evaluate(value);
    return value.toInt64();
}

bool ColorValue::getChannel(Channel which, ExpressionValue& out) const
{
    Expression* expression = m_expressions[which];
    // Hands over the expression's own result, neither turned into an integer nor cut to a byte,
    // unlike channel and channelByte.
    if (expression)
        return expression->evaluate(out);
    out.setInt(m_bytes[which]);
    return true;
}

bool ColorValue::setChannel(Channel which, const ExpressionValue& value)
{
    // An existing expression is changed in place, so plain copies of this colour that share it
    // change too. A new one hides the channel's byte, which stays stored but is no longer read.
    if (m_expressions[which])
        m_expressions[which]->setValue(value);
    else
        m_expressions[which] = new Expression(m_owner, value);
    return true;
}

std::uint32_t ColorValue::toArgb() const
{
    // Widened before the shift: a byte is promoted to a signed int, which 255 << 24 would
    // overflow.
    return (std::uint32_t(channelByte(Alpha)) << 24) | toRgb();
}

std::uint32_t ColorValue::toRgb() const
{
    return (std::uint32_t(channelByte(Red)) << 16) | (std::uint32_t(channelByte(Green)) << 8)
        | std::uint32_t(channelByte(Blue));
}

std::uint32_t ColorValue::toColorRef() const
{
    return std::uint32_t(channelByte(Red)) | (std::uint32_t(channelByte(Green)) << 8)
        | (std::uint32_t(channelByte(Blue)) << 16);
}

std::array<float, 4> ColorValue::toColorF() const
{
    return {{channelByte(Red) / 255.0f, channelByte(Green) / 255.0f, channelByte(Blue) / 255.0f,
             channelByte(Alpha) / 255.0f}};
}

QString ColorValue::toHexString() const
{
    // Padding to two digits keeps the text readable by parseColorText: 5 is written "05". Alpha
    // 255 is left out below because the parser assumes it.
    const auto hex = [](std::uint8_t byte) { return QStringLiteral("%1").arg(uint(byte), 2, 16, QLatin1Char('0')); };
    const std::uint8_t alpha = channelByte(Alpha);
    QString text = QLatin1Char('#') + hex(channelByte(Red)) + hex(channelByte(Green)) + hex(channelByte(Blue));
    if (alpha != 255)
        text += hex(alpha);
    return text;
}

QString ColorValue::toString() const
{
    const std::uint32_t argb = toArgb();
    for (int i = 0; i < colorNameCount; ++i) {
        // Alpha is part of the comparison, so a half-transparent colour never gets the name of its
        // opaque form.
        if (colorValues[i] == argb)
            return QString::fromLatin1(colorNames[i]);
    }
    return toHexString();
}

bool ColorValue::operator==(const ColorValue& other) const
{
    for (int i = 0; i < 4; ++i) {
        // Compares the values as they are now, cut to 8 bits: an expression giving 256 equals a
        // constant 0.
        if (channelByte(Channel(i)) != other.channelByte(Channel(i)))
            return false;
    }
    return true;
}

float ColorValue::magnitude() const
{
    const float red = channelByte(Red);
    const float green = channelByte(Green);
    const float blue = channelByte(Blue);
    return std::sqrt(red * red + green * green + blue * blue);
}

bool ColorValue::applyRgb(double rgb)
{
    // Infinity and NaN have no integer value to convert to; a division by zero ends here, with the
    // colour untouched.
    if (!std::isfinite(rgb))
        return false;
    constexpr std::int64_t span = std::int64_t(1) << 24;
    std::int64_t value = roundToInt(rgb) % span;
    // The remainder keeps the sign of the dividend. Black minus 1 gives -1, which wraps to
    // 16777215, white.
    if (value < 0)
        value += span;
    // Alpha is read before setBytes drops its expression, so its present value becomes the
    // constant.
    setBytes(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff), channelByte(Alpha));
    return true;
}

// The packed number is computed on as a whole, so channels carry into each other: adding 1 to
// 0x0000FF gives 0x000100, blue 0 and green 1.
bool ColorValue::add(double n) { return applyRgb(double(toRgb()) + n); }
bool ColorValue::subtract(double n) { return applyRgb(double(toRgb()) - n); }
bool ColorValue::multiply(double n) { return applyRgb(double(toRgb()) * n); }
bool ColorValue::divide(double n) { return applyRgb(double(toRgb()) / n); }

} // namespace vortelan
