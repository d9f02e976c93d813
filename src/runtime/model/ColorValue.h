#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace vortelan {

class Expression;
class ExpressionValue;
class PropertyBag;

// A colour of four channels (red, green, blue, alpha). Each channel is a constant byte or an
// expression read whenever the channel is, so that a colour can follow a value during the run.
// Channel expressions belong to the Script's expression list like every other expression; a copy
// of a colour shares them, and assign() gives the copy expressions of its own.
class ColorValue
{
public:
    enum Channel { Red = 0, Green = 1, Blue = 2, Alpha = 3 };

    ColorValue() = default;
    explicit ColorValue(PropertyBag* owner) : m_owner(owner) {}
    // Bytes from the lowest up: red, green, blue, alpha (0xFF000000 is opaque black).
    ColorValue(PropertyBag* owner, std::uint32_t abgr);

    PropertyBag* owner() const { return m_owner; }
    void setOwner(PropertyBag* owner) { m_owner = owner; }
    Expression* channelExpression(Channel channel) const { return m_expressions[channel]; }
    void setChannelExpression(Channel channel, Expression* expression) { m_expressions[channel] = expression; }

    // On success the colour becomes constant with the parsed channels; otherwise it is unchanged.
    bool setFromText(const QString& text);
    // Sets the four constant bytes and drops the channel expressions.
    void setBytes(int red, int green, int blue, int alpha);
    // Copies the bytes, and gives each channel expression of the other colour a new expression with
    // the same text for this colour's owner.
    void assign(const ColorValue& other);

    // The channel as read: the expression's integer before the cut to 8 bits, else the byte.
    std::int64_t red() const { return channel(Red); }
    std::int64_t green() const { return channel(Green); }
    std::int64_t blue() const { return channel(Blue); }
    std::int64_t alpha() const { return channel(Alpha); }
    std::int64_t channel(Channel channel) const;
    // The channel cut to 8 bits.
    std::uint8_t channelByte(Channel which) const { return std::uint8_t(channel(which) & 0xff); }

    bool getRed(ExpressionValue& out) const { return getChannel(Red, out); }
    bool getGreen(ExpressionValue& out) const { return getChannel(Green, out); }
    bool getBlue(ExpressionValue& out) const { return getChannel(Blue, out); }
    bool setRed(const ExpressionValue& value) { return setChannel(Red, value); }
    bool setGreen(const ExpressionValue& value) { return setChannel(Green, value); }
    bool setBlue(const ExpressionValue& value) { return setChannel(Blue, value); }

    std::uint32_t toArgb() const;
    std::uint32_t toRgb() const;
    // Red in the lowest byte, then green and blue; no alpha.
    std::uint32_t toColorRef() const;
    std::array<float, 4> toColorF() const;
    QString toHexString() const;
    // The first colour name with this value, else the hexadecimal form.
    QString toString() const;

    bool operator==(const ColorValue& other) const;
    bool operator!=(const ColorValue& other) const { return !(*this == other); }

    bool isVisible() const { return channelByte(Alpha) != 0; }
    bool isTransparent() const { return channelByte(Alpha) == 0; }
    float magnitude() const;

    // Arithmetic of the expression operators with the colour on the left: the packed RGB value is
    // computed on, rounded and taken modulo 2^24, and alpha is kept; the colour becomes constant. A
    // result that is not a finite number leaves the colour as it was and returns false.
    bool add(double n);
    bool subtract(double n);
    bool multiply(double n);
    bool divide(double n);

private:
    bool getChannel(Channel channel, ExpressionValue& out) const;
    bool setChannel(Channel channel, const ExpressionValue& value);
    bool applyRgb(double rgb);

    std::array<Expression*, 4> m_expressions{{nullptr, nullptr, nullptr, nullptr}};
    std::array<std::uint8_t, 4> m_bytes{{0, 0, 0, 255}};
    PropertyBag* m_owner = nullptr;
};

// Reads a colour text: optional surrounding double quotes, then "#" with 3, 4, 6 or 8 hexadecimal
// digits (one digit d stands for dd; alpha 255 when absent) or a colour name. No blanks are trimmed.
bool parseColorText(const QString& text, int& red, int& green, int& blue, int& alpha);

} // namespace vortelan
