#pragma once

#include "runtime/model/ColorValue.h"
#include "runtime/model/VTExtent.h"

#include <QString>

#include <cstdint>

namespace vortelan {

class Property;
class PropertyBag;
class Selector;

// The one value type of the script language at run time. Besides numbers, text, extents and
// colours it can hold a reference to a selector or a property, resolved each time it is read.
// Referenced objects belong to the Script; a value never owns them.
class ExpressionValue
{
public:
    // The kind numbers are part of the language's contract (parse returns them).
    enum Kind {
        KindEmpty = 0,
        KindInteger = 1,
        KindDouble = 2,
        KindSelector = 3,
        KindProperty = 4,
        KindElement = 5,
        KindString = 6,
        KindExtent = 7,
        KindColor = 8,
    };

    ExpressionValue() = default;
    explicit ExpressionValue(double value) : m_kind(KindDouble) { m_double = value; }
    explicit ExpressionValue(std::int64_t value) : m_kind(KindInteger), m_int(value) {}
    explicit ExpressionValue(int value) : m_kind(KindInteger), m_int(value) {}
    explicit ExpressionValue(PropertyBag* element) : m_kind(KindElement) { m_element = element; }
    // Stored unchanged.
    explicit ExpressionValue(const QString& text) : m_kind(KindString), m_text(text) {}
    explicit ExpressionValue(const VTExtent& extent) : m_kind(KindExtent), m_extent(extent) {}
    ExpressionValue(const ExpressionValue& other) = default;
    ExpressionValue(ExpressionValue&& other) noexcept = default;
    // Numbers are copied without touching the (null) text: the evaluator copies values at every node.
    ExpressionValue& operator=(const ExpressionValue& other);
    ExpressionValue& operator=(ExpressionValue&& other) noexcept = default;

    int kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == KindEmpty; }

    // The parts as stored, without conversion; 0 or null for a value of another kind.
    double doubleValue() const { return m_kind == KindDouble ? m_double : 0.0; }
    std::int64_t intValue() const { return m_kind == KindInteger ? m_int : 0; }
    Selector* selector() const { return m_kind == KindSelector ? m_selector : nullptr; }
    Property* property() const { return m_kind == KindProperty ? m_property : nullptr; }
    PropertyBag* element() const { return m_kind == KindElement ? m_element : nullptr; }
    const QString& text() const { return m_text; }
    const VTExtent& extent() const { return m_extent; }
    const ColorValue& color() const { return m_color; }

    // Every setter clears the text and the number and reference parts first; the extent and colour
    // parts are only written by their own setters.
    ExpressionValue& clear();
    ExpressionValue& setDouble(double value);
    ExpressionValue& setInt(int value);
    ExpressionValue& setInt64(std::int64_t value);
    ExpressionValue& setUInt(std::uint32_t value);
    ExpressionValue& setBool(bool value);
    ExpressionValue& setElement(PropertyBag* element);
    ExpressionValue& setSelector(Selector* selector);
    ExpressionValue& setProperty(Property* property);
    ExpressionValue& setString(const QString& text);
    ExpressionValue& setString(const char* text);
    // Empty text gives an empty string; text that begins with a double quote is kept as it is;
    // anything else gets double quotes at both ends.
    ExpressionValue& setQuotedString(const QString& text);
    ExpressionValue& setExtent(const VTExtent& extent);
    ExpressionValue& setColor(const ColorValue& color);

    // Conversions. Reading a selector reference draws its next value.
    std::int64_t toInt64() const;
    std::uint32_t toUInt() const;
    double toDouble() const;
    VTExtent toExtent() const;
    // The literal form: a string keeps the double quotes it was stored with.
    QString toText() const;
    // toText without one pair of surrounding double quotes.
    QString toString() const;
    // toText as an expression reads it back: reals and extents with the decimal point, whatever mark
    // the locale shows people (its comma would split them, and an Arabic mark reads as no number).
    QString toExpressionText() const;
    bool toBool() const;
    // Fills color on success; any other kind leaves it untouched and fails.
    bool toColor(ColorValue& color) const;
    bool isInteger() const;
    bool isNumeric() const;

    // Arithmetic with a plain operand: a new value, empty where the kinds have no such meaning.
    ExpressionValue add(std::int64_t n) const;
    ExpressionValue add(double d) const;
    ExpressionValue subtract(std::int64_t n) const;
    ExpressionValue subtract(double d) const;
    ExpressionValue multiply(std::int64_t n) const;
    ExpressionValue multiply(double d) const;
    ExpressionValue divide(std::int64_t n) const;
    ExpressionValue divide(double d) const;

    ExpressionValue operator+(const ExpressionValue& other) const;
    ExpressionValue operator-(const ExpressionValue& other) const;
    ExpressionValue operator*(const ExpressionValue& other) const;
    ExpressionValue operator/(const ExpressionValue& other) const;

    bool operator==(const ExpressionValue& other) const;
    bool operator!=(const ExpressionValue& other) const;
    bool operator<(const ExpressionValue& other) const;
    bool operator>(const ExpressionValue& other) const;
    bool operator<=(const ExpressionValue& other) const;
    bool operator>=(const ExpressionValue& other) const;

    // Classifies one word of attribute text and takes its value: an integer, a named constant or
    // colour, a "#" hexadecimal integer, an extent, a real, a quoted string, or the name of a
    // property, element or selector of the current Script. Returns the kind, or 0 (value unchanged).
    int parse(const QString& text);

    // A selector or property reference replaced by what it stands for (a new draw for a selector);
    // any other value as it is. Chains of references are followed to a bounded length.
    ExpressionValue resolved() const;
    bool isReference() const { return m_kind == KindSelector || m_kind == KindProperty; }

private:
    enum class Operation { Add, Subtract, Multiply, Divide };
    ExpressionValue combine(Operation operation, std::int64_t n) const;
    ExpressionValue combine(Operation operation, double d) const;
    ExpressionValue combineValue(Operation operation, const ExpressionValue& other) const;
    void clearParts();

    int m_kind = KindEmpty;
    // Only the part of the value's kind is ever set (every setter clears the others), so the parts share
    // their storage; values are copied at every node of an evaluation, and the smaller the cheaper.
    union {
        double m_double;
        std::int64_t m_int = 0;
        Selector* m_selector;
        Property* m_property;
        PropertyBag* m_element;
    };
    QString m_text;
    VTExtent m_extent;
    ColorValue m_color;
};

// Removes one pair of surrounding double quotes from a text of at least two characters.
void stripQuotes(QString& text);

// Equality of doubles with a relative tolerance over the sum of the magnitudes; numbers 1 or more
// apart are never equal, and next to 0 anything closer than 1e-12 is.
bool fuzzyEqual(double a, double b, double tolerance);

} // namespace vortelan
