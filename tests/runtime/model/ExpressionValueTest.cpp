/*
 * Pins down how ExpressionValue compares, converts, calculates and parses across its kinds:
 * integers, reals, text, extents, colours and references. Small builders make operands of a known
 * kind, and the tests pass these straight to the operators and conversions, using a table where
 * many inputs share one check. Number text depends on the process-wide default QLocale, so a test
 * that changes it has to put it back. References and names are checked against an ExpressionWorld
 * that is filled before anything is read or parsed.
 */
#include "runtime/model/ColorValue.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/VTExtent.h"

#include "runtime/expressions/ExpressionTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vortelan;

namespace {

// Quotes inside the text stay part of the value, so "\"abc\"" and "abc" are different operands.
ExpressionValue str(const char* text)
{
    return ExpressionValue(QString::fromUtf8(text));
}

ExpressionValue num(double value)
{
    return ExpressionValue(value);
}

// The fixed-width parameter widens literals such as 5 before a constructor is chosen, so these
// operands all take the same overload.
ExpressionValue integer64(std::int64_t value)
{
    return ExpressionValue(value);
}

ExpressionValue extent(double value, int unit)
{
    return ExpressionValue(VTExtent(value, unit));
}

// Sets the default locale for as long as it lives.
class LocaleScope
{
public:
    // The member is initialised before the body runs, so it holds the old default; reading it
    // after setDefault would save the new locale instead.
    explicit LocaleScope(const QLocale& locale) : m_previous(QLocale()) { QLocale::setDefault(locale); }
    // A destructor also runs when a fatal assertion returns early, so later tests don't inherit
    // the locale.
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

} // namespace

TEST(expression_values, EqualityFollowsIntegerNumericAndTextRules)
{
    const struct
    {
        ExpressionValue a;
        ExpressionValue b;
        bool equal;
        // Stored apart from equal because != is not simply the negation of ==: 5 against an empty
        // value is false for both.
        bool unequal;
    } cases[] = {
        {str("5"), integer64(5), true, false},
        {str("5.0"), integer64(5), true, false},
        {str("abc"), str("ABC"), true, false},
        {str("\"abc\""), str("ABC"), true, false},
        {num(1.0000001), integer64(1), true, false},
        {integer64(0), num(1e-13), true, false},
        {num(1e20), num(1e20 + 2e4), false, true},
        {integer64(0), num(1e-11), false, true},
        {str("abc"), integer64(0), false, true},
        {integer64(5), str("abc"), false, true},
        // An empty right operand makes both comparisons false; an empty left one compares as nothing.
        {integer64(5), ExpressionValue(), false, false},
        {str("x"), ExpressionValue(), false, false},
        {ExpressionValue(), integer64(5), false, true},
        {extent(10, VTExtent::Px), extent(10, VTExtent::Px), true, false},
        {str("10px"), extent(10, VTExtent::Px), true, false},
        {str("10px"), extent(10, VTExtent::Cm), false, true},
        // Integers beyond 2^53 compare exactly.
        {str("9007199254740993"), integer64(9007199254740992), false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.toText().toStdString() << " == " << c.b.toText().toStdString();
        EXPECT_EQ(c.a != c.b, c.unequal) << c.a.toText().toStdString() << " != " << c.b.toText().toStdString();
    }
}

TEST(expression_values, ColoursCompareByTheirFourChannels)
{
    // In text the alpha comes last, so #ff000080 is red with alpha 0x80 and differs from opaque
    // red. In an integer it is the top byte: 0xFFFF0000 has alpha 0xFF and red 0xFF.
    ColorValue red;
    red.setFromText(QStringLiteral("red"));
    ExpressionValue colour;
    colour.setColor(red);
    EXPECT_TRUE(str("red") == colour);
    EXPECT_TRUE(str("#ff0000") == colour);
    EXPECT_FALSE(str("#ff000080") == colour);
    EXPECT_FALSE(str("blue") == colour);
    EXPECT_TRUE(integer64(0xFFFF0000) == colour);
    EXPECT_FALSE(ExpressionValue() == colour);
}

TEST(expression_values, Ordering)
{
    // Text that reads as numbers is ordered by value: 10 is above 9, though character order would
    // put "10" first.
    EXPECT_TRUE(str("10") > str("9"));
    EXPECT_TRUE(str("abc") < str("abd"));
    // Letter case is ignored, so both <= and >= hold for this pair.
    EXPECT_TRUE(str("ABC") <= str("abc"));
    EXPECT_TRUE(str("ABC") >= str("abc"));
    EXPECT_TRUE(num(1.5) < integer64(2));
    EXPECT_TRUE(num(1.0000001) > integer64(1)); // plain comparison, no tolerance
    EXPECT_FALSE(ExpressionValue() < integer64(1));
    // Rules out only that both orders hold at once; which of them holds, if either, is left open.
    EXPECT_FALSE(extent(1, VTExtent::Px) < str("abc") && extent(1, VTExtent::Px) > str("abc"));
    // As doubles both values would round to 2^63 and neither would be less, so integers must be
    // compared as integers.
    EXPECT_TRUE(integer64(std::numeric_limits<std::int64_t>::max() - 1) < integer64(std::numeric_limits<std::int64_t>::max()));
}

TEST(expression_values, Conversions)
{
    // Halves round towards positive infinity, as floor(x + 0.5) does: 2.5 gives 3, -2.5 gives -2,
    // and -2.6 gives floor(-2.1) = -3.
    EXPECT_EQ(num(2.5).toInt64(), 3);
    EXPECT_EQ(num(-2.5).toInt64(), -2);
    EXPECT_EQ(num(-2.6).toInt64(), -3);
    // Text has to be a whole number to convert; it gives 0 here, where the real 2.5 gives 3.
    EXPECT_EQ(str("2.5").toInt64(), 0);
    EXPECT_EQ(str("12").toInt64(), 12);
    EXPECT_EQ(str("\"12\"").toInt64(), 12);
    // 2^53 + 1 has no exact double, so a detour through double would end in 2.
    EXPECT_EQ(str("9007199254740993").toInt64(), 9007199254740993LL);
    EXPECT_EQ(str("abc").toDouble(), 0.0);
    EXPECT_EQ(num(3.0).toText(), QStringLiteral("3"));
    // Reals are written with up to 19 significant digits, which shows the stored binary value of
    // 0.1, while 3.0 loses its fraction entirely.
    EXPECT_EQ(num(0.1).toText(), QStringLiteral("0.1000000000000000056"));
    EXPECT_EQ(integer64(-42).toText(), QStringLiteral("-42"));
    EXPECT_EQ(str("\"q\"").toText(), QStringLiteral("\"q\""));
    EXPECT_EQ(str("\"q\"").toString(), QStringLiteral("q"));
    EXPECT_EQ(extent(2.5, VTExtent::Cm).toText(), QStringLiteral("2.5cm"));
    EXPECT_EQ(str("12px").toExtent().unit, VTExtent::Px);
    EXPECT_EQ(str("\"50%\"").toExtent().value, 50.0);
    EXPECT_EQ(str("abc").toExtent().value, 0.0);
    // Unit -1 is the result when no unit could be read, both for text that isn't a number and for
    // a plain integer.
    EXPECT_EQ(str("abc").toExtent().unit, -1);
    EXPECT_EQ(integer64(7).toExtent().unit, -1);
    // Above the signed 32-bit maximum of 2147483647, so the text can't be read through a plain
    // int.
    EXPECT_EQ(str("4000000000").toUInt(), 4000000000u);
    EXPECT_EQ(integer64(0x1FFFFFFFF).toUInt(), 0xFFFFFFFFu);

    // Text is true by its length, not its content: "0" and a bare pair of quotes count as true,
    // and just the zero-length text is false.
    EXPECT_TRUE(str("0").toBool());
    EXPECT_TRUE(str("\"\"").toBool());
    EXPECT_FALSE(str("").toBool());
    // A real this close to zero counts as zero, but NaN on the next line counts as true.
    EXPECT_FALSE(num(1e-13).toBool());
    EXPECT_TRUE(num(std::nan("")).toBool());
    EXPECT_FALSE(ExpressionValue().toBool());
    // The cast selects the PropertyBag pointer constructor; the value then holds a null bag, which
    // is false.
    EXPECT_FALSE(ExpressionValue(static_cast<PropertyBag*>(nullptr)).toBool());

    EXPECT_TRUE(str("12").isInteger());
    EXPECT_FALSE(str("12.0").isInteger());
    // For reals the kind decides, not the number: 12 stored as a double is not an integer, whereas
    // the text "12" is.
    EXPECT_FALSE(num(12).isInteger());
    EXPECT_TRUE(str("1.5").isNumeric());
    EXPECT_FALSE(str("px").isNumeric());
    EXPECT_FALSE(ExpressionValue().isNumeric());
}

TEST(expression_values, RealToIntegerIsAlwaysDefined)
{
    // C++ leaves a cast from NaN or an out-of-range double to an integer undefined, so these must
    // be caught before the cast. NaN becomes 0 and the others stop at the nearest limit, also when
    // the number comes from an extent.
    EXPECT_EQ(num(std::nan("")).toInt64(), 0);
    EXPECT_EQ(num(INFINITY).toInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(num(-INFINITY).toInt64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(num(1e300).toInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(extent(-1e300, VTExtent::Px).toInt64(), std::numeric_limits<std::int64_t>::min());
}

TEST(expression_values, RealsAreWrittenWithTheLocalesDecimalPoint)
{
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(num(2.5).toText(), QStringLiteral("2,5"));
    // Reading takes the locale first, then the C locale.
    EXPECT_EQ(str("2,5").toDouble(), 2.5);
    // Taking the dot as a German group separator would give 25.
    EXPECT_EQ(str("2.5").toDouble(), 2.5);
    EXPECT_TRUE(str("2,5") == num(2.5));
}

TEST(expression_values, Arithmetic)
{
    ExpressionValue r = integer64(7) / integer64(2);
    EXPECT_EQ(r.kind(), ExpressionValue::KindDouble);
    EXPECT_EQ(r.toDouble(), 3.5);
    r = integer64(6) / integer64(3);
    EXPECT_EQ(r.kind(), ExpressionValue::KindInteger);
    EXPECT_EQ(r.toInt64(), 2);
    // The divisor's kind matters: an integer divisor gives an integer when the quotient is whole,
    // so 6.0 / 3 is an integer, but 6 / 2.0 stays a double.
    r = integer64(6) / num(2.0);
    EXPECT_EQ(r.kind(), ExpressionValue::KindDouble);
    EXPECT_EQ(r.toDouble(), 3.0);
    r = num(6.0) / integer64(3);
    EXPECT_EQ(r.kind(), ExpressionValue::KindInteger);
    // Units are not converted: 10px + 2cm adds the bare numbers and keeps the left unit, giving
    // 12px.
    r = extent(10, VTExtent::Px) + extent(2, VTExtent::Cm);
    EXPECT_EQ(r.kind(), ExpressionValue::KindExtent);
    EXPECT_EQ(r.toExtent().value, 12.0);
    EXPECT_EQ(r.toExtent().unit, VTExtent::Px);
    // With the plain number on the left the unit is lost; the same product with the extent on the
    // left keeps px.
    r = integer64(2) * extent(10, VTExtent::Px);
    EXPECT_EQ(r.kind(), ExpressionValue::KindDouble);
    EXPECT_EQ(r.toDouble(), 20.0);
    r = extent(10, VTExtent::Px) * integer64(2);
    EXPECT_EQ(r.toExtent().value, 20.0);
    EXPECT_EQ(r.toExtent().unit, VTExtent::Px);
    // + never joins text.
    r = str("1") + integer64(3);
    EXPECT_EQ(r.kind(), ExpressionValue::KindDouble);
    EXPECT_EQ(r.toDouble(), 4.0);
    r = integer64(1) + str("3");
    EXPECT_EQ(r.kind(), ExpressionValue::KindDouble);
    // Text that isn't a number counts as 0, so this is 0 + 0. For the same reason dividing by "w"
    // below is a division by zero, which gives an empty value.
    EXPECT_EQ((str("a") + str("b")).toDouble(), 0.0);
    EXPECT_TRUE((integer64(1) / integer64(0)).isEmpty());
    EXPECT_TRUE((integer64(1) / num(0.0)).isEmpty());
    EXPECT_TRUE((integer64(1) / str("w")).isEmpty());
    EXPECT_TRUE((ExpressionValue() + integer64(1)).isEmpty());
    EXPECT_TRUE((integer64(1) + ExpressionValue()).isEmpty());
    // Integers wrap; whole quotients of large integers stay exact.
    EXPECT_EQ((integer64(std::numeric_limits<std::int64_t>::max()) + integer64(1)).toInt64(),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ((integer64(9007199254740993) / integer64(1)).toInt64(), 9007199254740993);
    // The true quotient is 2^63, one more than the largest 64-bit integer, and the integer
    // division would overflow, so the result has to be a double.
    r = integer64(std::numeric_limits<std::int64_t>::min()) / integer64(-1);
    EXPECT_EQ(r.kind(), ExpressionValue::KindDouble);
    // Whole, but far outside the 64-bit range, so it can't become an integer as 6.0 / 3 does.
    r = num(1e300) / integer64(1);
    EXPECT_EQ(r.kind(), ExpressionValue::KindDouble);
}

TEST(expression_values, ColourArithmeticKeepsAlphaAndWrapsTheRgbValue)
{
    // The RGB part is the number 0x000001 and the alpha 0x80 takes no part in the sums.
    // Subtracting 2 gives -1, which wraps to 0xffffff.
    ColorValue base;
    base.setFromText(QStringLiteral("#00000180"));
    ExpressionValue colour;
    colour.setColor(base);
    ExpressionValue r = colour + integer64(1);
    ASSERT_EQ(r.kind(), ExpressionValue::KindColor);
    EXPECT_EQ(r.color().toHexString(), QStringLiteral("#00000280"));
    r = colour - integer64(2);
    EXPECT_EQ(r.color().toHexString(), QStringLiteral("#ffffff80"));
    r = colour * num(0.5);
    EXPECT_EQ(r.color().toHexString(), QStringLiteral("#00000180")); // 0.5 rounds up
    r = colour / num(0.5);
    EXPECT_EQ(r.color().toHexString(), QStringLiteral("#00000280"));
    // The quotient 1e300 is beyond any integer; ffffff equals the low 24 bits of the limit that
    // toInt64 gives for it.
    r = colour / num(1e-300);
    EXPECT_EQ(r.color().toHexString(), QStringLiteral("#ffffff80"));
    r = colour * num(INFINITY);
    EXPECT_EQ(r.color().toHexString(), QStringLiteral("#00000180"));
    EXPECT_TRUE((colour / integer64(0)).isEmpty());
}

TEST(expression_values, ReferencesAreReadOncePerOperation)
{
    // Declared first and so destroyed last, after the values that are set from its selector and
    // property.
    ExpressionWorld world;
    TestSelector* pick = world.addSelector(QStringLiteral("pick"));
    ExpressionValue drawn;
    drawn.setSelector(pick);
    // The results show the draws 1, 2 and 3 in turn. Had the division read the selector once to
    // test for zero and again to divide, the count would be 2 here.
    EXPECT_EQ((integer64(10) / drawn).toInt64(), 10);
    EXPECT_EQ(pick->draws, 1);
    EXPECT_TRUE(drawn == integer64(2));
    EXPECT_EQ(pick->draws, 2);
    EXPECT_EQ(drawn.toText(), QStringLiteral("3"));

    Property* a = world.values->add(QStringLiteral("a"), str("\"hello\""));
    ExpressionValue reference;
    reference.setProperty(a);
    // The quotes of the stored text are gone when it is read through the reference, unlike toText
    // on a quoted value itself.
    EXPECT_EQ(reference.toText(), QStringLiteral("hello"));
    EXPECT_TRUE(reference == str("HELLO"));

    // A property whose value refers to itself ends as an empty value instead of looping.
    world.values->stored.insert(QStringLiteral("a"), reference);
    EXPECT_TRUE(reference.resolved().isEmpty());
}

TEST(expression_values, ParseClassifiesLiteralsAndNames)
{
    // parse gets no context argument, so "pick" and "values.score" can be found only because they
    // are registered here first.
    ExpressionWorld world;
    world.addSelector(QStringLiteral("pick"));
    world.values->add(QStringLiteral("score"));
    const struct
    {
        const char* text;
        int kind;
    } cases[] = {
        {"12", ExpressionValue::KindInteger},   {"12px", ExpressionValue::KindExtent},
        {"50%", ExpressionValue::KindExtent},   {"1.5", ExpressionValue::KindDouble},
        {"\"w\"", ExpressionValue::KindString}, {"true", ExpressionValue::KindInteger},
        {"#1A", ExpressionValue::KindInteger},  {"red", ExpressionValue::KindColor},
        {"pick", ExpressionValue::KindSelector}, {"values.score", ExpressionValue::KindProperty},
        {"nothing", ExpressionValue::KindEmpty},
    };
    for (const auto& c : cases) {
        // The starting text shows what a failed parse leaves behind: the old value must survive
        // unrecognised input.
        ExpressionValue value(QStringLiteral("kept"));
        EXPECT_EQ(value.parse(QString::fromLatin1(c.text)), c.kind) << c.text;
        if (c.kind == 0) {
            EXPECT_EQ(value.toText(), QStringLiteral("kept"));
        }
    }
    // Two hex digits don't form a colour, so #1A is a hexadecimal integer: 1 * 16 + 10 = 26.
    ExpressionValue value;
    value.parse(QStringLiteral("#1A"));
    EXPECT_EQ(value.toInt64(), 26);
    value.parse(QStringLiteral("\"w\""));
    EXPECT_EQ(value.toText(), QStringLiteral("w"));
    value.parse(QStringLiteral("50%"));
    EXPECT_EQ(value.toExtent().unit, VTExtent::Pct);
}

TEST(expression_values, SettersAndColourConversion)
{
    ExpressionValue value;
    // A null string gets no quotes at all, and below, text that already begins with a quote is
    // left as it is, even without a closing one.
    value.setQuotedString(QString());
    EXPECT_EQ(value.kind(), ExpressionValue::KindString);
    EXPECT_EQ(value.toText(), QString());
    value.setQuotedString(QStringLiteral("a"));
    EXPECT_EQ(value.toText(), QStringLiteral("\"a\""));
    value.setQuotedString(QStringLiteral("\"b"));
    EXPECT_EQ(value.toText(), QStringLiteral("\"b"));
    value.setUInt(4000000000u);
    EXPECT_EQ(value.toInt64(), 4000000000LL);

    ColorValue colour;
    // The integer is read as ARGB, so the missing top byte makes the alpha 0, not 255.
    EXPECT_TRUE(integer64(0xFF0000).toColor(colour));
    EXPECT_EQ(colour.red(), 255);
    EXPECT_EQ(colour.alpha(), 0);
    EXPECT_TRUE(str("red").toColor(colour));
    EXPECT_EQ(colour.toArgb(), 0xFFFF0000u);
    // A real is refused and the target keeps the red from the call before.
    EXPECT_FALSE(num(1.0).toColor(colour));
    EXPECT_EQ(colour.toArgb(), 0xFFFF0000u);
    ExpressionValue c;
    c.setColor(colour);
    EXPECT_EQ(c.toText(), QStringLiteral("#ff0000"));
    EXPECT_EQ(c.toInt64(), 0xFFFF0000LL);
    EXPECT_TRUE(c.toBool());
}

TEST(expression_values, FuzzyEqual)
{
    EXPECT_TRUE(fuzzyEqual(1.0, 1.0000001, 1e-6));
    // Doubles near 1e20 are 16384 apart, so these two are neighbours, about 1.6e-16 apart in
    // relative terms. They still differ, so the 1e-6 is not used as a purely relative tolerance at
    // this size.
    EXPECT_FALSE(fuzzyEqual(1e20, 1e20 + 2e4, 1e-6));
    EXPECT_TRUE(fuzzyEqual(0.0, 1e-13, 1e-6));
    EXPECT_FALSE(fuzzyEqual(0.0, 1e-11, 1e-6));
    // One is twice the other, but both are so close to zero that they count as equal, like 0 and
    // 1e-13.
    EXPECT_TRUE(fuzzyEqual(1e-320, 2e-320, 1e-6));
    EXPECT_FALSE(fuzzyEqual(std::nan(""), 0.0, 1e-6));
}
