/*
 * Checks the text that ButtonCommand::key() builds, label, message, wParam and lParam joined by
 * underscores, first against written-out keys and then by changing one value at a time to see that
 * the key changes with it.
 */
#include "runtime/display/ButtonCommand.h"

#include <gtest/gtest.h>

#include <limits>

using vortelan::ButtonCommand;

TEST(ButtonCommand, KeyJoinsTheFourValues)
{
    struct Case
    {
        const char* label;
        qint32 message;
        quint64 wParam;
        qint64 lParam;
        const char* key;
    };
    // wParam prints unsigned, so its maximum gives 18446744073709551615, while message and lParam
    // are signed and keep their minus down to the lowest 64-bit value. An empty label still leaves
    // its underscore in front.
    const Case cases[] = {
        {"A", 1134, 30, 0, "A_1134_30_0"},
        {"A", 1134, 30, -1, "A_1134_30_-1"},
        {"", 1134, 30, 0, "_1134_30_0"},
        {"A", 1134, std::numeric_limits<quint64>::max(), 0, "A_1134_18446744073709551615_0"},
        {"A", -1, 0, std::numeric_limits<qint64>::min(), "A_-1_0_-9223372036854775808"},
        // Markers inside the label are not substituted a second time.
        {"%1", 1134, 30, 0, "%1_1134_30_0"},
        {"%2 %3%4", 1134, 30, 0, "%2 %3%4_1134_30_0"},
        {"Sp\u00e4ter", 1134, 57, 0, "Sp\u00e4ter_1134_57_0"},
    };
    for (const Case& c : cases) {
        const ButtonCommand command{QString::fromUtf8(c.label), c.message, c.wParam, c.lParam};
        EXPECT_EQ(command.key(), QString::fromUtf8(c.key)) << c.key;
    }
}

TEST(ButtonCommand, KeysDifferExactlyWhenAValueDiffers)
{
    const ButtonCommand base{QStringLiteral("A"), 1134, 30, 0};
    EXPECT_EQ(base.key(), (ButtonCommand{QStringLiteral("A"), 1134, 30, 0}.key()));
    EXPECT_NE(base.key(), (ButtonCommand{QStringLiteral("A"), 1134, 30, -1}.key()));
    EXPECT_NE(base.key(), (ButtonCommand{QStringLiteral("A"), 1134, 31, 0}.key()));
    EXPECT_NE(base.key(), (ButtonCommand{QStringLiteral("A"), 1135, 30, 0}.key()));
    EXPECT_NE(base.key(), (ButtonCommand{QStringLiteral("B"), 1134, 30, 0}.key()));
}
