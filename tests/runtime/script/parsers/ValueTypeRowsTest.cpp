// The extent and colour rows: the value types that the size and colour parsers fill.

#include "runtime/model/ColorValue.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vortelan;

TEST(ValueTypeRows, Extents)
{
    const struct
    {
        const char* text;
        bool ok;
        double value;
        int unit;
    } rows[] = {
        {"50%", true, 50, VTExtent::Pct}, {"50 %", true, 50, VTExtent::None}, {"1,5cm", false, 0, 0},
        {"2.5 CM", true, 2.5, VTExtent::Cm}, {"px", false, 0, 0}, {" 10px", false, 0, 0},
    };
    for (const auto& row : rows) {
        double value = -7;
        int unit = -7;
        EXPECT_EQ(parseExtent(QString::fromLatin1(row.text), value, unit), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(value, row.value) << row.text;
            EXPECT_EQ(unit, row.unit) << row.text;
        } else {
            EXPECT_EQ(value, -7) << row.text;
        }
    }
}

TEST(ValueTypeRows, ColourTexts)
{
    ColorValue colour;
    ASSERT_TRUE(colour.setFromText(QStringLiteral("#f00")));
    EXPECT_EQ(colour.toArgb(), 0xFFFF0000u);
    ASSERT_TRUE(colour.setFromText(QStringLiteral("#FF000080")));
    EXPECT_EQ(colour.toHexString(), QStringLiteral("#ff000080"));
    colour.setBytes(0x00, 0xFF, 0xFF, 0xFF);
    EXPECT_EQ(colour.toString(), QStringLiteral("aqua"));
    colour.setBytes(0x80, 0x80, 0x80, 0xFF);
    EXPECT_EQ(colour.toString(), QStringLiteral("gray"));

    Script script;
    ColorValue computed;
    computed.setChannelExpression(ColorValue::Red, new Expression(nullptr, QStringLiteral("300"), -1));
    EXPECT_EQ(computed.channelByte(ColorValue::Red), 44);
}

// The expression operators' arithmetic on colours: the packed RGB value changes, rounded and taken
// modulo 2^24, alpha stays; a result that is no finite number leaves the colour as it was.
TEST(ValueTypeRows, ColourArithmetic)
{
    ColorValue colour(nullptr, 0x80000010u); // red 0x10, alpha 0x80
    EXPECT_TRUE(colour.add(1));
    EXPECT_EQ(colour.toArgb(), 0x80100001u);
    EXPECT_TRUE(colour.subtract(2));
    EXPECT_EQ(colour.toArgb(), 0x800FFFFFu);
    EXPECT_TRUE(colour.multiply(2));
    EXPECT_EQ(colour.toArgb(), 0x801FFFFEu);
    EXPECT_TRUE(colour.divide(4));
    EXPECT_EQ(colour.toArgb(), 0x8007FFFFu + 1); // 0x1FFFFE / 4 = 524287.5, rounded up

    colour.setBytes(0, 0, 1, 255);
    EXPECT_TRUE(colour.subtract(2));
    EXPECT_EQ(colour.toArgb(), 0xFFFFFFFFu);

    const std::uint32_t before = colour.toArgb();
    EXPECT_FALSE(colour.divide(0));
    EXPECT_EQ(colour.toArgb(), before);
    EXPECT_FALSE(colour.multiply(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(colour.add(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(colour.toArgb(), before);
}
