/*
 * Carries out the conversions, arithmetic, comparisons and word classification of the script
 * language's run-time value. Nearly all of it switches on the kind tag, which alone says which
 * stored part is meaningful. Selector and property references go through resolved() first and the
 * operation is then repeated on the result, so each such step may draw from a selector. Arithmetic
 * operators pass through combineValue, which reduces the right operand to an integer or a real,
 * then to combine or divide, which act on the left kind. Failures show as an empty value, 0 or
 * false, not as exceptions.
 */
#include "runtime/model/ExpressionValue.h"

#include "runtime/model/Element.h"
#include "runtime/expressions/ExpressionParser.h"
#include "runtime/model/NumberFormat.h"
#include "runtime/model/Property.h"
#include "runtime/model/PropertyBag.h"
#include "runtime/model/Script.h"
#include "runtime/selection/Selector.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace vortelan {

namespace {

// A property whose value refers to itself would otherwise be followed forever.
constexpr int maxReferenceChain = 64;

// Integers of the language wrap on overflow; doing it in unsigned arithmetic keeps that defined.
std::int64_t wrapAdd(std::int64_t a, std::int64_t b)
{
    // The largest 64-bit integer plus 1 comes out as the smallest one.
    return std::int64_t(std::uint64_t(a) + std::uint64_t(b));
}

std::int64_t wrapSubtract(std::int64_t a, std::int64_t b)
{
    return std::int64_t(std::uint64_t(a) - std::uint64_t(b));
}

std::int64_t wrapMultiply(std::int64_t a, std::int64_t b)
{
    return std::int64_t(std::uint64_t(a) * std::uint64_t(b));
}

// Two characters are the minimum, so a lone quote is not taken for both the opening and the
// closing one.
bool hasSurroundingQuotes(const QString& text)
{
    return text.size() >= 2 && text.at(0) == QLatin1Char('"') && text.at(text.size() - 1) == QLatin1Char('"');
}

// The text without one pair of surrounding quotes; unquoted texts are shared, not copied.
QString unquoted(const QString& text)
{
    return hasSurroundingQuotes(text) ? text.mid(1, text.size() - 2) : text;
}

// Accepts plain decimal digits, quoted or not, and stores 0 on failure, so callers may ignore the
// result. A text such as "3.7" fails; it is not rounded.
bool readInteger(const QString& text, std::int64_t& value)
{
    bool ok = false;
    const qlonglong read = unquoted(text).toLongLong(&ok, 10);
    value = ok ? read : 0;
    return ok;
}

bool readDouble(const QString& text, double& value)
{
    bool ok = false;
    value = readLocaleNumber(unquoted(text), &ok);
    return ok;
}

// An integer result where the quotient is whole and representable, a real one otherwise.
ExpressionValue quotient(double q)
{
    // This is 2^63, which a double holds exactly, while the largest 64-bit integer would round up
    // to it. The strict comparison therefore keeps the cast below in range.
    constexpr double int64Limit = 9223372036854775808.0;
    // 3.0 becomes the integer 3 and 2.5 stays real. NaN fails the first test because it equals
    // nothing; infinities pass it but fail the range tests.
    if (std::trunc(q) == q && q > -int64Limit && q < int64Limit)
        return ExpressionValue(std::int64_t(q));
    return ExpressionValue(q);
}

} // namespace

// Copies the stored parts whatever the kind, since a value may still carry an extent or colour
// from before; the copied kind decides which part counts.
ExpressionValue& ExpressionValue::operator=(const ExpressionValue& other)
{
    m_kind = other.m_kind;
    // Copies the shared storage as raw bytes, so it need not know whether a number or a pointer is
    // in it.
    std::memcpy(static_cast<void*>(&m_int), static_cast<const void*>(&other.m_int), sizeof m_int);
    // The assignment is skipped only if both texts are null. A number assigned over a string must
    // still replace the old text.
    if (!(m_text.isNull() && other.m_text.isNull()))
        m_text = other.m_text;
    m_extent = other.m_extent;
    m_color = other.m_color;
    return *this;
}

ExpressionValue& ExpressionValue::clear()
{
    clearParts();
    m_kind = KindEmpty;
    return *this;
}

// Run by the setters before they store their own part, so no old text or pointer survives a change
// of kind. It leaves m_kind alone, which the caller must set.
void ExpressionValue::clearParts()
{
    if (!m_text.isNull())
        m_text = QString();
    m_int = 0;
}

ExpressionValue& ExpressionValue::setDouble(double value)
{
    clearParts();
    m_kind = KindDouble;
    m_double = value;
    return *this;
}

ExpressionValue& ExpressionValue::setInt(int value)
{
    return setInt64(value);
}

ExpressionValue& ExpressionValue::setInt64(std::int64_t value)
{
    clearParts();
    m_kind = KindInteger;
    m_int = value;
    return *this;
}

ExpressionValue& ExpressionValue::setUInt(std::uint32_t value)
{
    // Widening keeps the value positive: 0xffffffff is stored as 4294967295, not as -1.
    return setInt64(std::int64_t(value));
}

ExpressionValue& ExpressionValue::setBool(bool value)
{
    // There is no boolean kind; truth values are the integers 1 and 0.
    return setInt64(value ? 1 : 0);
}

ExpressionValue& ExpressionValue::setElement(PropertyBag* element)
{
    clearParts();
    m_kind = KindElement;
    m_element = element;
    return *this;
}

// Only stores the pointer. Nothing is drawn until a conversion or operation calls resolved().
ExpressionValue& ExpressionValue::setSelector(Selector* selector)
{
    clearParts();
    m_kind = KindSelector;
    m_selector = selector;
    return *this;
}

ExpressionValue& ExpressionValue::setProperty(Property* property)
{
    clearParts();
    m_kind = KindProperty;
    m_property = property;
    return *this;
}

ExpressionValue& ExpressionValue::setString(const QString& text)
{
    clearParts();
    m_kind = KindString;
    m_text = text;
    return *this;
}

ExpressionValue& ExpressionValue::setString(const char* text)
{
    return setString(QString::fromUtf8(text));
}

ExpressionValue& ExpressionValue::setQuotedString(const QString& text)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('"')))
        return setString(text);
    QString quoted;
    // Makes room for the text and both quotes at once, so the appends below need not grow the
    // buffer.
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    quoted += text;
    quoted += QLatin1Char('"');
    return setString(quoted);
}

ExpressionValue& ExpressionValue::setExtent(const VTExtent& extent)
{
    clearParts();
    m_kind = KindExtent;
    m_extent = extent;
    return *this;
}

ExpressionValue& ExpressionValue::setColor(const ColorValue& color)
{
    clearParts();
    m_kind = KindColor;
    m_color = color;
    return *this;
}

// Follows references one hop at a time, so a property holding a selector ends at the drawn value.
// The result is never itself a reference, and the conversions depend on that: they call themselves
// on it and would otherwise recurse without end.
ExpressionValue ExpressionValue::resolved() const
{
    if (!isReference())
        return *this;
    ExpressionValue current = *this;
    for (int hop = 0; hop < maxReferenceChain && current.isReference(); ++hop) {
        if (current.m_kind == KindSelector) {
            Selector* selector = current.m_selector;
            // A null selector, like a null property below, gives an empty value, which also ends
            // the loop.
            current = selector ? selector->selectNext(false) : ExpressionValue();
        } else {
            Property* property = current.m_property;
            current = property ? ExpressionValue(property->getValue()) : ExpressionValue();
        }
    }
    // Still a reference after 64 hops means a cycle or an overlong chain; both read as empty.
    return current.isReference() ? ExpressionValue() : current;
}

// Reals and extents are rounded, colours give their packed ARGB number, and elements and empty
// values give 0. Text must be a whole number: the real 3.7 is rounded, but the string "3.7" gives
// 0.
std::int64_t ExpressionValue::toInt64() const
{
    switch (m_kind) {
    case KindInteger:
        return m_int;
    case KindDouble:
        return roundToInt(m_double);
    case KindSelector:
    case KindProperty:
        return resolved().toInt64();
    case KindString: {
        std::int64_t value = 0;
        readInteger(m_text, value);
        return value;
    }
    case KindExtent:
        return roundToInt(m_extent.value);
    case KindColor:
        return std::int64_t(m_color.toArgb());
    default:
        return 0;
    }
}

std::uint32_t ExpressionValue::toUInt() const
{
    switch (m_kind) {
    case KindSelector:
    case KindProperty:
        return resolved().toUInt();
    case KindString: {
        bool ok = false;
        // Text must fit 32 bits or it counts as 0, whereas the other kinds keep their low 32 bits:
        // 4294967301 gives 0 as a string but 5 as an integer.
        const uint value = unquoted(m_text).toUInt(&ok, 10);
        return ok ? value : 0;
    }
    default:
        return std::uint32_t(std::uint64_t(toInt64()));
    }
}

double ExpressionValue::toDouble() const
{
    switch (m_kind) {
    case KindInteger:
        return double(m_int);
    case KindDouble:
        return m_double;
    case KindSelector:
    case KindProperty:
        return resolved().toDouble();
    case KindString: {
        double value = 0.0;
        readDouble(m_text, value);
        return value;
    }
    case KindExtent:
        return m_extent.value;
    case KindColor:
        return double(m_color.toArgb());
    default:
        return 0.0;
    }
}

VTExtent ExpressionValue::toExtent() const
{
    switch (m_kind) {
    case KindInteger:
        return VTExtent(double(m_int), VTExtent::None);
    case KindDouble:
        return VTExtent(m_double, VTExtent::None);
    case KindSelector:
    case KindProperty:
        return resolved().toExtent();
    case KindString: {
        double value = 0.0;
        int unit = VTExtent::None;
        // Text that cannot be read as an extent becomes zero without a unit, so callers cannot
        // tell it from a real zero.
        if (!parseExtent(unquoted(m_text), value, unit))
            return VTExtent(0.0, VTExtent::None);
        return VTExtent(value, unit);
    }
    default:
        return m_extent;
    }
}

QString ExpressionValue::toText() const
{
    switch (m_kind) {
    case KindInteger:
        return QString::number(m_int);
    case KindDouble: {
        QString text;
        formatNumberToWidth(m_double, text, 349, 19);
        return text;
    }
    case KindSelector:
    case KindProperty:
        // Uses toString, so a string reached through a reference loses its surrounding quotes,
        // while a string held directly keeps them.
        return resolved().toString();
    case KindElement:
        return m_element ? m_element->qualifiedName() : QString();
    case KindString:
        return m_text;
    case KindExtent:
        return m_extent.toString();
    case KindColor:
        return m_color.toHexString();
    default:
        return QString();
    }
}

QString ExpressionValue::toExpressionText() const
{
    switch (m_kind) {
    case KindDouble:
        return formatDataNumber(m_double, 19);
    case KindExtent:
        return m_extent.toString(QLatin1Char('.'));
    case KindSelector:
    case KindProperty: {
        // Resolved once and kept, because a second call could draw another value from a selector.
        const ExpressionValue value = resolved();
        // Only reals and extents need the locale-independent form, so only they go back through
        // this method; the recursion is one level deep because the value is no longer a reference.
        return value.m_kind == KindDouble || value.m_kind == KindExtent ? value.toExpressionText() : value.toString();
    }
    default:
        return toText();
    }
}

QString ExpressionValue::toString() const
{
    // A shortcut for the common case; the other kinds are converted first and then stripped in the
    // same way.
    if (m_kind == KindString)
        return unquoted(m_text);
    QString text = toText();
    stripQuotes(text);
    return text;
}

bool ExpressionValue::toBool() const
{
    switch (m_kind) {
    case KindInteger:
        return m_int != 0;
    case KindDouble:
        // The tolerance applies to reals only: 1e-13 is false as a real but true as an extent,
        // which is compared with 0 exactly.
        return !(std::fabs(m_double) <= 1e-12); // NaN is true
    case KindSelector:
    case KindProperty:
        return resolved().toBool();
    case KindElement:
        return m_element != nullptr;
    case KindString:
        // Only the length counts, not the content, so the strings "0" and "false" are both true.
        return !m_text.isEmpty();
    case KindExtent:
        return m_extent.value != 0.0;
    case KindColor:
        return m_color.isVisible();
    default:
        return false;
    }
}

bool ExpressionValue::toColor(ColorValue& color) const
{
    switch (m_kind) {
    case KindInteger: {
        // The integer is read as packed ARGB. For 0x80ff0000 the first three bytes passed are 255,
        // 0 and 0, and the last one, from the top bits, is 128.
        const std::uint32_t argb = std::uint32_t(std::uint64_t(m_int));
        color.setBytes(int((argb >> 16) & 0xff), int((argb >> 8) & 0xff), int(argb & 0xff), int(argb >> 24));
        return true;
    }
    case KindString:
        return color.setFromText(m_text);
    case KindColor:
        color = m_color;
        return true;
    case KindSelector:
    case KindProperty:
        return resolved().toColor(color);
    default:
        return false;
    }
}

// Says whether toInt64 gives an exact reading. Colours qualify through their packed number, and
// strings such as "12" do too, which lets the comparisons match them with integers.
bool ExpressionValue::isInteger() const
{
    switch (m_kind) {
    case KindInteger:
    case KindColor:
        return true;
    case KindString: {
        if (m_text.contains(QLatin1Char('.')))
            return false;
        std::int64_t value = 0;
        return readInteger(m_text, value);
    }
    case KindSelector:
    case KindProperty:
        return resolved().isInteger();
    default:
        return false;
    }
}

bool ExpressionValue::isNumeric() const
{
    switch (m_kind) {
    case KindInteger:
    case KindDouble:
    case KindExtent:
    case KindColor:
        return true;
    case KindString: {
        double value = 0.0;
        return readDouble(m_text, value);
    }
    case KindSelector:
    case KindProperty:
        return resolved().isNumeric();
    default:
        return false;
    }
}

ExpressionValue ExpressionValue::combine(Operation operation, std::int64_t n) const
{
    // Division leaves first because it has its own zero check. The switches below can therefore
    // treat their default case as multiplication.
    if (operation == Operation::Divide)
        return divide(n);
    switch (m_kind) {
    case KindInteger:
        switch (operation) {
        case Operation::Add:
            // Integer with integer stays an integer and wraps on overflow; only division may turn
            // it into a real.
            return ExpressionValue(wrapAdd(m_int, n));
        case Operation::Subtract:
            return ExpressionValue(wrapSubtract(m_int, n));
        default:
            return ExpressionValue(wrapMultiply(m_int, n));
        }
    case KindExtent:
        switch (operation) {
        case Operation::Add:
            return ExpressionValue(m_extent.addInteger(n));
        case Operation::Subtract:
            return ExpressionValue(m_extent.subtractInteger(n));
        default:
            return ExpressionValue(m_extent.multiplyInteger(n));
        }
    case KindSelector:
    case KindProperty:
        return resolved().combine(operation, n);
    default:
        // Reals, strings and colours continue in double arithmetic, so the string "5" plus 2 is
        // the real 7. Elements and empty values come back empty from there.
        return combine(operation, double(n));
    }
}

ExpressionValue ExpressionValue::combine(Operation operation, double d) const
{
    if (operation == Operation::Divide)
        return divide(d);
    switch (m_kind) {
    case KindInteger:
    case KindDouble:
    case KindString: {
        // The result is always real here, even for whole operands: the integer 3 plus 2.0 is the
        // real 5, not an integer.
        const double left = toDouble();
        switch (operation) {
        case Operation::Add:
            return ExpressionValue(left + d);
        case Operation::Subtract:
            return ExpressionValue(left - d);
        default:
            return ExpressionValue(left * d);
        }
    }
    case KindExtent:
        switch (operation) {
        case Operation::Add:
            return ExpressionValue(m_extent.addDouble(d));
        case Operation::Subtract:
            return ExpressionValue(m_extent.subtractDouble(d));
        default:
            return ExpressionValue(m_extent.multiplyDouble(d));
        }
    case KindColor: {
        // Works on a copy, since arithmetic must leave this value unchanged.
        ColorValue color = m_color;
        switch (operation) {
        case Operation::Add:
            color.add(d);
            break;
        case Operation::Subtract:
            color.subtract(d);
            break;
        default:
            color.multiply(d);
            break;
        }
        ExpressionValue result;
        result.setColor(color);
        return result;
    }
    case KindSelector:
    case KindProperty:
        return resolved().combine(operation, d);
    default:
        return ExpressionValue();
    }
}

ExpressionValue ExpressionValue::add(std::int64_t n) const { return combine(Operation::Add, n); }
ExpressionValue ExpressionValue::add(double d) const { return combine(Operation::Add, d); }
ExpressionValue ExpressionValue::subtract(std::int64_t n) const { return combine(Operation::Subtract, n); }
ExpressionValue ExpressionValue::subtract(double d) const { return combine(Operation::Subtract, d); }
ExpressionValue ExpressionValue::multiply(std::int64_t n) const { return combine(Operation::Multiply, n); }
ExpressionValue ExpressionValue::multiply(double d) const { return combine(Operation::Multiply, d); }

// Dividing by an integer prefers whole results: 6 / 2 is the integer 3 and 7 / 2 the real 3.5. A
// zero divisor gives an empty value, not an error code.
ExpressionValue ExpressionValue::divide(std::int64_t n) const
{
    if (n == 0)
        return ExpressionValue();
    switch (m_kind) {
    case KindInteger:
        // Whole quotients of integers stay exact beyond the 53 bits a double holds.
        if (!(m_int == std::numeric_limits<std::int64_t>::min() && n == -1) && m_int % n == 0)
            return ExpressionValue(std::int64_t(m_int / n));
        return quotient(double(m_int) / double(n));
    case KindDouble:
    case KindString:
        // Reals and strings can become integers here as well: 6.0 / 2 gives the integer 3.
        return quotient(toDouble() / double(n));
    case KindExtent:
        return ExpressionValue(m_extent.divideDouble(double(n)));
    case KindColor: {
        ColorValue color = m_color;
        color.divide(double(n));
        ExpressionValue result;
        result.setColor(color);
        return result;
    }
    case KindSelector:
    case KindProperty:
        return resolved().divide(n);
    default:
        return ExpressionValue();
    }
}

ExpressionValue ExpressionValue::divide(double d) const
{
    if (d == 0.0)
        return ExpressionValue();
    switch (m_kind) {
    case KindInteger:
    case KindDouble:
    case KindString:
        // Unlike division by an integer, this never turns a whole quotient into an integer: 6 /
        // 2.0 is the real 3.
        return ExpressionValue(toDouble() / d);
    case KindExtent:
        return ExpressionValue(m_extent.divideDouble(d));
    case KindColor: {
        ColorValue color = m_color;
        color.divide(d);
        ExpressionValue result;
        result.setColor(color);
        return result;
    }
    case KindSelector:
    case KindProperty:
        return resolved().divide(d);
    default:
        return ExpressionValue();
    }
}

ExpressionValue ExpressionValue::combineValue(Operation operation, const ExpressionValue& other) const
{
    // A reference operand is read once per operation, so a selector on the right draws once.
    if (other.isReference())
        return combineValue(operation, other.resolved());
    // The right operand is already resolved at this point, so with selectors on both sides the
    // right one draws first.
    if (isReference())
        return resolved().combineValue(operation, other);
    // Catches zero divisors of every kind in one place, including a zero extent.
    if (operation == Operation::Divide && other.toDouble() == 0.0)
        return ExpressionValue();
    switch (other.m_kind) {
    case KindInteger:
        return combine(operation, other.m_int);
    case KindDouble:
        return combine(operation, other.m_double);
    case KindString:
    case KindExtent:
    case KindColor:
        // These kinds count as a bare real on the right, so an extent's unit is dropped and 3 +
        // "2" gives the real 5. Only the left operand can make the result an extent or a colour.
        return combine(operation, other.toDouble());
    default:
        return ExpressionValue();
    }
}

ExpressionValue ExpressionValue::operator+(const ExpressionValue& other) const { return combineValue(Operation::Add, other); }
ExpressionValue ExpressionValue::operator-(const ExpressionValue& other) const { return combineValue(Operation::Subtract, other); }
ExpressionValue ExpressionValue::operator*(const ExpressionValue& other) const { return combineValue(Operation::Multiply, other); }
ExpressionValue ExpressionValue::operator/(const ExpressionValue& other) const { return combineValue(Operation::Divide, other); }

namespace {

// Neither makes both == and != false, which a plain bool could not express.
enum class Equality { Equal, Unequal, Neither };

// Both operands are read once (a selector on either side draws once) and compared by the language's
// rules: exactly as integers, else fuzzily as numbers, else by the kind of the right operand.
Equality compareEquality(const ExpressionValue& left, const ExpressionValue& right)
{
    if (left.isReference())
        return compareEquality(left.resolved(), right);
    if (right.isReference())
        return compareEquality(left, right.resolved());
    const auto result = [](bool equal) { return equal ? Equality::Equal : Equality::Unequal; };
    // Comes before the numeric test because doubles would merge large integers that differ only in
    // their last digits.
    if (left.isInteger() && right.isInteger())
        return result(left.toInt64() == right.toInt64());
    // Numeric strings take part, so "1.0" equals the integer 1. Two extents are also settled here,
    // by value and without regard to unit.
    if (left.isNumeric() && right.isNumeric())
        return result(fuzzyEqual(left.toDouble(), right.toDouble(), 1e-6));
    // Only the right kind decides from here on, so swapping the operands can change the answer: a
    // text against a colour is parsed as a colour, while a colour against a text is compared as
    // text.
    switch (right.kind()) {
    case ExpressionValue::KindElement:
        // element() is null for a left operand of another kind, so such an operand equals a null
        // element.
        return result(left.element() == right.element());
    case ExpressionValue::KindString:
        return result(QString::compare(left.toString(), right.toString(), Qt::CaseInsensitive) == 0);
    case ExpressionValue::KindExtent: {
        // An extent is numeric itself, so only a left operand that is not gets here, such as text
        // with a unit. Value and unit must then match exactly.
        const VTExtent extent = left.toExtent();
        return result(extent.value == right.extent().value && extent.unit == right.extent().unit);
    }
    case ExpressionValue::KindColor: {
        ColorValue color;
        return result(left.toColor(color) && color == right.color());
    }
    // Applies only with the empty value on the right, even if both sides are empty. With an empty
    // left side and 5 on the right, the default below answers Unequal.
    case ExpressionValue::KindEmpty:
        return Equality::Neither;
    default:
        return Equality::Unequal;
    }
}

enum class Order { Less, Greater, LessOrEqual, GreaterOrEqual };

// Follows the same steps as compareEquality, but answers false for all four orders when the
// operands cannot be ordered.
bool compareOrder(const ExpressionValue& left, const ExpressionValue& right, Order order)
{
    if (left.isReference())
        return compareOrder(left.resolved(), right, order);
    if (right.isReference())
        return compareOrder(left, right.resolved(), order);
    // Generic, so that one switch serves integers, reals and three-way results compared with 0.
    const auto holds = [order](auto a, auto b) {
        switch (order) {
        case Order::Less:
            return a < b;
        case Order::Greater:
            return a > b;
        case Order::LessOrEqual:
            return a <= b;
        default:
            return a >= b;
        }
    };
    if (left.isInteger() && right.isInteger())
        return holds(left.toInt64(), right.toInt64());
    // No tolerance applies here, so the reals 1.0 and 1.0000001 are equal under == and yet the
    // first is also less than the second.
    if (left.isNumeric() && right.isNumeric())
        return holds(left.toDouble(), right.toDouble());
    switch (right.kind()) {
    case ExpressionValue::KindElement: {
        // Without this test another kind would count as a null element and be given a place in the
        // order.
        if (left.kind() != ExpressionValue::KindElement)
            return false;
        // Elements have no order of their own; their addresses give an arbitrary, fixed one.
        const std::less<const void*> before;
        const void* a = left.element();
        const void* b = right.element();
        // std::less orders even unrelated pointers consistently, which the built-in < does not
        // promise. The same address gives 0, so <= and >= hold for it.
        return holds(before(b, a) ? 1 : before(a, b) ? -1 : 0, 0);
    }
    case ExpressionValue::KindString:
        return holds(QString::compare(left.toString(), right.toString(), Qt::CaseInsensitive), 0);
    // No order exists here, so < and >= can both be false; neither may be replaced by the negation
    // of the other.
    default:
        return false;
    }
}

} // namespace

bool ExpressionValue::operator==(const ExpressionValue& other) const
{
    return compareEquality(*this, other) == Equality::Equal;
}

// Not the negation of ==: an empty right operand makes both false.
bool ExpressionValue::operator!=(const ExpressionValue& other) const
{
    return compareEquality(*this, other) == Equality::Unequal;
}

bool ExpressionValue::operator<(const ExpressionValue& other) const { return compareOrder(*this, other, Order::Less); }
bool ExpressionValue::operator>(const ExpressionValue& other) const { return compareOrder(*this, other, Order::Greater); }
bool ExpressionValue::operator<=(const ExpressionValue& other) const { return compareOrder(*this, other, Order::LessOrEqual); }
bool ExpressionValue::operator>=(const ExpressionValue& other) const { return compareOrder(*this, other, Order::GreaterOrEqual); }

// Tries the readings from the strictest to the loosest, and the first that fits wins, so the order
// of the steps decides what an ambiguous word means. Numbers and named constants take precedence
// over properties, elements and selectors of the same name.
int ExpressionValue::parse(const QString& text)
{
    bool ok = false;
    const qlonglong integer = text.toLongLong(&ok, 10);
    if (ok) {
        setInt64(integer);
        return KindInteger;
    }
    // A separate value receives the lookup, so a failed one cannot disturb this value.
    ExpressionValue named;
    if (ExpressionParser::current()->resolveName(text, named)) {
        *this = named;
        return m_kind;
    }
    if (text.startsWith(QLatin1Char('#'))) {
        // Kept as an integer, not a colour: "#ff0000" is stored as 16711680. Digits that do not
        // fit 32 bits fail and fall through to the later readings.
        const uint hex = text.midRef(1).toUInt(&ok, 16);
        if (ok) {
            setUInt(hex);
            return KindInteger;
        }
    }
    double number = 0.0;
    int unit = VTExtent::None;
    // A number without a unit is left to the next step, so that it becomes a real and not an
    // extent.
    if (parseExtent(text, number, unit) && unit != VTExtent::None) {
        setExtent(VTExtent(number, unit));
        return KindExtent;
    }
    number = readLocaleNumber(text, &ok);
    if (ok) {
        setDouble(number);
        return KindDouble;
    }
    if (hasSurroundingQuotes(text)) {
        // The quotes are removed before storing, unlike with setQuotedString, so toText later
        // returns the bare text.
        setString(text.mid(1, text.size() - 2));
        return KindString;
    }
    Script* script = currentScript;
    // Tried even when there is no current script; the element and selector lookups below need one
    // because they read its tables.
    if (Property* property = findProperty(script, text, nullptr)) {
        setProperty(property);
        return KindProperty;
    }
    if (!script)
        return KindEmpty;
    if (Element* element = findElement(script->elementLookup, script, text)) {
        setElement(element);
        return KindElement;
    }
    // The cast gives null both for a name not found and for an object that is not a Selector, and
    // either way the word stays unclassified.
    if (auto* selector = dynamic_cast<Selector*>(findElement(script->selectorLookup, script, text))) {
        setSelector(selector);
        return KindSelector;
    }
    return KindEmpty;
}

void stripQuotes(QString& text)
{
    if (hasSurroundingQuotes(text))
        text = text.mid(1, text.size() - 2);
}

bool fuzzyEqual(double a, double b, double tolerance)
{
    // Also needed for equal infinities, whose difference would be NaN.
    if (a == b)
        return true;
    const double difference = std::fabs(a - b);
    // An absolute limit ahead of the relative test: 1000000000 and 1000000001 are unequal although
    // their relative difference is tiny.
    if (difference >= 1.0)
        return false;
    // Against 0 the relative difference would be 1 however small the other number is, so an
    // absolute limit is used.
    if (a == 0.0 || b == 0.0)
        return difference < 1e-12;
    const double sum = std::fabs(a) + std::fabs(b);
    if (sum < std::numeric_limits<double>::min())
        return difference < 1e-12;
    // With a tolerance of 1e-6, 100 and 100.0001 give about 0.0001 / 200 = 5e-7 and are equal,
    // while 100 and 100.001 give 5e-6 and are not. NaN fails this comparison and so equals
    // nothing.
    return difference / std::min(sum, std::numeric_limits<double>::max()) < tolerance;
}

} // namespace vortelan
