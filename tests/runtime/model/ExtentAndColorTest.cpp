/*
 * Checks the two value types behind sizes and colours: how text becomes a number with a unit or
 * four channels, and how each is written back. Tables drive the free functions parseExtent and
 * parseColorText, including inputs they must refuse. The remaining tests work on VTExtent and
 * ColorValue objects, covering unit-preserving arithmetic, packed integer layouts and channels
 * computed by an Expression. Extent text follows the default QLocale, which one test switches and
 * restores.
 */
#include "runtime/model/ColorValue.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace vortelan;

TEST(VTExtent, ParsesNumberAndUnit)
{
    // An unknown suffix is dropped and the number kept, and a space may stand before a letter unit
    // but not before %, where the unit becomes None. A leading space or a comma fails the whole
    // text instead of giving a partial number.
    const struct
    {
        const char* text;
        bool ok;
        double value;
        int unit;
    } cases[] = {
        {"50%", true, 50, VTExtent::Pct},    {"50 %", true, 50, VTExtent::None}, {"2.5cm", true, 2.5, VTExtent::Cm},
        {"2.5 CM", true, 2.5, VTExtent::Cm}, {"12pt", true, 12, VTExtent::Pt},   {"10 px", true, 10, VTExtent::Px},
        {"3in", true, 3, VTExtent::In},      {"100", true, 100, VTExtent::None}, {"100xyz", true, 100, VTExtent::None},
        {"-3.5mm", true, -3.5, VTExtent::Mm}, {"10px ", true, 10, VTExtent::Px}, {"1,5cm", false, 0, 0},
        {"px", false, 0, 0},                  {"", false, 0, 0},                  {" 5px", false, 0, 0},
    };
    for (const auto& c : cases) {
        // -99 appears nowhere in the table, so finding it afterwards proves that a failed parse
        // did not write the value.
        double value = -99;
        int unit = -99;
        EXPECT_EQ(parseExtent(QString::fromLatin1(c.text), value, unit), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(unit, c.unit) << c.text;
        } else {
            EXPECT_EQ(value, -99) << c.text;
        }
    }
}

TEST(VTExtent, TextAndArithmetic)
{
    // Percent is read as "%" but written as "pct". Negative zero loses its sign, the unit number 6
    // adds no suffix, and 1e20 is written out without an exponent.
    const struct
    {
        double value;
        int unit;
        const char* text;
    } cases[] = {
        {2.5, VTExtent::Cm, "2.5cm"},
        {12, VTExtent::None, "12"},
        {0.1, VTExtent::In, "0.1000000000000000056in"},
        {0, VTExtent::None, "0"},
        {-0.0, VTExtent::None, "0"},
        {33, VTExtent::None, "33"},
        {0, VTExtent::Pct, "0pct"},
        {100, VTExtent::None, "100"},
        {101, VTExtent::None, "101"},
        {-7, VTExtent::None, "-7"},
        {50, VTExtent::Pct, "50pct"},
        {-3, VTExtent::Mm, "-3mm"},
        {33, 6, "33"},
        {9007199254740991.0, VTExtent::Px, "9007199254740991px"},
        {-9007199254740991.0, VTExtent::None, "-9007199254740991"},
        {9007199254740992.0, VTExtent::None, "9007199254740992"},
        {1e20, VTExtent::Pt, "100000000000000000000pt"},
        {-1.5, VTExtent::None, "-1.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTExtent(c.value, c.unit).toString(), QLatin1String(c.text)) << c.text;
    EXPECT_EQ(VTExtent(10, VTExtent::Px).addInteger(2).value, 12.0);
    EXPECT_EQ(VTExtent(10, VTExtent::Px).divideDouble(4).value, 2.5);
    EXPECT_EQ(VTExtent(10, VTExtent::Px).multiplyDouble(1.5).unit, VTExtent::Px);
    // A default-constructed QLocale copies the current default, so it must be taken before the
    // switch. The EXPECT checks in between don't return on failure, so the restoring call is still
    // reached.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(VTExtent(2.5, VTExtent::Cm).toString(), QStringLiteral("2,5cm"));
    // German would group this as 1.500, so whole numbers must be written without separators.
    EXPECT_EQ(VTExtent(1500, VTExtent::Px).toString(), QStringLiteral("1500px"));
    QLocale::setDefault(previous);
}

TEST(ColorValue, ParsesHexFormsAndNames)
{
    // Short forms double each digit, so the 8 in #f008 becomes alpha 0x88. Without an alpha part
    // the colour is opaque. Quotes around a name are accepted, but a lone quote, a leading space
    // or five digits are not.
    const struct
    {
        const char* text;
        bool ok;
        int r, g, b, a;
    } cases[] = {
        {"#f00", true, 255, 0, 0, 255},          {"#f008", true, 255, 0, 0, 0x88},
        {"#FF000080", true, 255, 0, 0, 0x80},    {"#1a2b3c", true, 0x1a, 0x2b, 0x3c, 255},
        {"\"red\"", true, 255, 0, 0, 255},       {"RED", true, 255, 0, 0, 255},
        {"transparent", true, 0, 0, 0, 0},       {"cornflowerblue", true, 0x64, 0x95, 0xED, 255},
        {"#12345", false, 0, 0, 0, 0},           {"#xyz", false, 0, 0, 0, 0},
        {" red", false, 0, 0, 0, 0},             {"", false, 0, 0, 0, 0},
        {"\"", false, 0, 0, 0, 0},               {"nocolour", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int r = 0, g = 0, b = 0, a = 0;
        EXPECT_EQ(parseColorText(QString::fromLatin1(c.text), r, g, b, a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r, c.r) << c.text;
            EXPECT_EQ(g, c.g) << c.text;
            EXPECT_EQ(b, c.b) << c.text;
            EXPECT_EQ(a, c.a) << c.text;
        }
    }
}

TEST(ColorValue, TextFormsAndPacking)
{
    ColorValue colour;
    ASSERT_TRUE(colour.setFromText(QStringLiteral("#FF000080")));
    EXPECT_EQ(colour.toHexString(), QStringLiteral("#ff000080"));
    // The same four bytes in three layouts: toArgb puts alpha 0x80 on top, toRgb drops it, and
    // toColorRef has red in the lowest byte, hence 0x0000FF.
    EXPECT_EQ(colour.toArgb(), 0x80FF0000u);
    EXPECT_EQ(colour.toRgb(), 0xFF0000u);
    EXPECT_EQ(colour.toColorRef(), 0x0000FFu);
    // A refused text must leave the previous colour whole, with no channel half written.
    EXPECT_FALSE(colour.setFromText(QStringLiteral("#12345")));
    EXPECT_EQ(colour.toHexString(), QStringLiteral("#ff000080"));

    ASSERT_TRUE(colour.setFromText(QStringLiteral("transparent")));
    EXPECT_EQ(colour.toString(), QStringLiteral("transparent"));
    EXPECT_TRUE(colour.isTransparent());
    // Zero alpha alone doesn't give the name: with other channels set, the hex form keeps them.
    colour.setBytes(1, 2, 3, 0);
    EXPECT_EQ(colour.toString(), QStringLiteral("#01020300"));
    // The constructor takes red from the lowest byte, then green, blue and alpha. 0xFFFFFF00 is
    // therefore red 0, green 255, blue 255, which is aqua; read as ARGB it would be yellow.
    EXPECT_EQ(ColorValue(nullptr, 0xFFFFFF00u).toString(), QStringLiteral("aqua"));
    EXPECT_EQ(ColorValue(nullptr, 0xFF000000u).toString(), QStringLiteral("black"));
    EXPECT_EQ(ColorValue(nullptr, 0xFF808080u).toString(), QStringLiteral("gray"));
    // Red is 3, green 4 and blue 0, so the length is sqrt(9 + 16) = 5.
    EXPECT_FLOAT_EQ(ColorValue(nullptr, 0xFF000403u).magnitude(), 5.0f);
    EXPECT_EQ(ColorValue(nullptr, 0xFF0000FFu).toColorF()[0], 1.0f);
}

TEST(ColorValue, ChannelExpressions)
{
    Script script;
    ColorValue colour;
    colour.setChannelExpression(ColorValue::Red, new Expression(nullptr, QStringLiteral("300"), -1));
    // The channel keeps the full result of the expression and only channelByte cuts it to eight
    // bits: 300 - 256 = 44, and -1 becomes 255 below.
    EXPECT_EQ(colour.red(), 300);
    EXPECT_EQ(colour.channelByte(ColorValue::Red), 44);
    colour.setChannelExpression(ColorValue::Green, new Expression(nullptr, QStringLiteral("127.5"), -1));
    EXPECT_EQ(colour.green(), 128);
    colour.setChannelExpression(ColorValue::Blue, new Expression(nullptr, QStringLiteral("-1"), -1));
    EXPECT_EQ(colour.channelByte(ColorValue::Blue), 255);

    ExpressionValue red;
    EXPECT_TRUE(colour.getRed(red));
    EXPECT_EQ(red.toInt64(), 300);
    // Setting a channel that has an expression changes that expression too: the copy below finds
    // the text "10", no longer "300".
    EXPECT_TRUE(colour.setRed(ExpressionValue(10)));
    EXPECT_EQ(colour.red(), 10);

    ColorValue copy;
    copy.assign(colour);
    // assign must give the copy its own Expression, so that a later change to one colour can't
    // reach the other.
    EXPECT_NE(copy.channelExpression(ColorValue::Red), colour.channelExpression(ColorValue::Red));
    EXPECT_EQ(copy.channelExpression(ColorValue::Red)->text(), QStringLiteral("10"));
    EXPECT_TRUE(copy == colour);

    ColorValue constant;
    EXPECT_TRUE(constant.setGreen(ExpressionValue(7)));
    EXPECT_EQ(constant.green(), 7);
    ASSERT_TRUE(constant.setFromText(QStringLiteral("white")));
    // Setting the colour from text has to leave no channel expression, or it could still stand in
    // for the new white.
    EXPECT_EQ(constant.channelExpression(ColorValue::Green), nullptr);
}
