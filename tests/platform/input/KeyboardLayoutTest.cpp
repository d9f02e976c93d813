/*
 * Checks the translation between evdev codes and runtime scan codes in both directions, and the
 * answers keyboard layouts give: which key types a character, and what a key types. Layouts are
 * built from xkb names, from the system default or from a fixed US table, which is compared with
 * xkb's "us" key by key. The last two tests change state of the whole process, first the
 * environment and then the current layout, and undo it before they end so that later tests don't
 * inherit it.
 */
#include "platform/input/KeyTable.h"
#include "platform/input/KeyboardLayout.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace platform;

TEST(KeyTable, EvdevCodesMapToRuntimeScanCodes)
{
    // evdev 1-88 are the set-1 codes; the arrows carry the extended 128.
    for (int code = 1; code <= 88; ++code)
        EXPECT_EQ(scanCodeFromEvdevCode(code), code);
    // Beyond the plain range no single formula holds: 103 gives 200, which is 128 + 72, but 183
    // gives 100 and 89 gives 115. Each pair is therefore checked both ways.
    const struct {
        int evdev;
        int scanCode;
    } cases[] = {
        {103, 200}, {105, 203}, {106, 205}, {108, 208}, {96, 156}, {97, 157}, {102, 199},
        {111, 211}, {125, 219}, {117, 89},  {183, 100}, {189, 106}, {89, 115},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scanCodeFromEvdevCode(c.evdev), c.scanCode) << c.evdev;
        EXPECT_EQ(evdevCodeFromScanCode(c.scanCode), c.evdev) << c.scanCode;
    }
    // 0 means no key in both directions, for codes outside the table as well as for 0 itself.
    EXPECT_EQ(scanCodeFromEvdevCode(0), 0);
    EXPECT_EQ(scanCodeFromEvdevCode(0x2ff), 0);
    EXPECT_EQ(evdevCodeFromScanCode(255), 0);

    // The table is one-to-one: no two keys share a scan code.
    for (int evdev = 1; evdev < 0x300; ++evdev) {
        const int scanCode = scanCodeFromEvdevCode(evdev);
        if (scanCode) {
            // If two evdev codes shared a scan code, the way back could name only one of them, and
            // the other would fail here.
            EXPECT_EQ(evdevCodeFromScanCode(scanCode), evdev) << evdev;
        }
    }
}

TEST(KeyboardLayout, UnknownLayoutIsNull)
{
    EXPECT_FALSE(KeyboardLayout::fromNames(QStringLiteral("no-such-layout")));
}

// The fixed table stands in for xkb's "us" where no keymap can be compiled: it must answer the same.
TEST(KeyboardLayout, UsStandInMatchesXkbUs)
{
    const auto standIn = KeyboardLayout::usStandIn();
    const auto us = KeyboardLayout::fromNames(QStringLiteral("us"));
    ASSERT_TRUE(us);
    EXPECT_TRUE(standIn->isStandIn());
    EXPECT_FALSE(us->isStandIn());

    // The comparison runs one way: each key of the fixed table must exist in xkb's layout with the
    // same two levels, while xkb may have further keys.
    for (const KeyboardLayout::Key& key : standIn->keys()) {
        bool found = false;
        for (const KeyboardLayout::Key& real : us->keys()) {
            if (real.scanCode != key.scanCode)
                continue;
            found = true;
            EXPECT_EQ(real.level1, key.level1) << "scan code " << key.scanCode;
            EXPECT_EQ(real.level2, key.level2) << "scan code " << key.scanCode;
        }
        EXPECT_TRUE(found) << "scan code " << key.scanCode;
    }

    // Backspace, Tab, Return and Escape, which the printable range below leaves out.
    for (char32_t c : {char32_t(8), char32_t(9), char32_t(13), char32_t(27)})
        EXPECT_EQ(standIn->scanCodeForCharacter(c), us->scanCodeForCharacter(c)) << int(c);
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        EXPECT_EQ(standIn->scanCodeForCharacter(c), us->scanCodeForCharacter(c)) << char(c);
        // Equality alone would also pass if both layouts answered 0, so each printable ASCII
        // character must have a key.
        EXPECT_NE(standIn->scanCodeForCharacter(c), 0) << char(c);
    }
    for (int code = 1; code <= 57; ++code)
        EXPECT_EQ(standIn->levelOneText(code), us->levelOneText(code)) << code;
}

TEST(KeyboardLayout, PlainLevelsFirstThenAltGrThenDeadKeys)
{
    const auto us = KeyboardLayout::fromNames(QStringLiteral("us"));
    const auto de = KeyboardLayout::fromNames(QStringLiteral("de"));
    ASSERT_TRUE(us);
    ASSERT_TRUE(de);
    // The result names the key but not the modifiers: on the German layout both "q" and "@" give
    // 16. On the US layout "*" is Shift+8, so key 9 wins over the keypad key that types it
    // unshifted. A character no key types, such as U+00E9 on the US layout, gives 0.
    const struct {
        const KeyboardLayout* layout;
        char32_t character;
        int scanCode;
    } cases[] = {
        // Return is also on the keypad, and "*" there at level 1: the main block's keys come first.
        {us.get(), 13, 28},
        {us.get(), U'*', 9},
        {us.get(), U'^', 7},
        {us.get(), U'\u00E9', 0},
        {de.get(), U'z', 21},
        // AltGr+Q, AltGr+E and AltGr+M.
        {de.get(), U'@', 16},
        {de.get(), U'\u20AC', 18},
        {de.get(), U'\u00B5', 50},
        {de.get(), U'q', 16},
        // Dead keys: circumflex left of 1, acute left of Backspace.
        {de.get(), U'^', 41},
        {de.get(), U'\u00B4', 13},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.layout->scanCodeForCharacter(c.character), c.scanCode) << std::hex << unsigned(c.character);
    EXPECT_EQ(de->levelOneText(21), QStringLiteral("z"));
    // A dead key's text is the plain character, not an empty string.
    EXPECT_EQ(de->levelOneText(41), QStringLiteral("^"));
}

TEST(KeyboardLayout, SystemDefaultFollowsXkbVariables)
{
    // A null QByteArray means the variable was unset, an empty one that it was set to nothing;
    // isNull() below keeps the two apart when restoring.
    const QByteArray saved = qgetenv("XKB_DEFAULT_LAYOUT");
    qputenv("XKB_DEFAULT_LAYOUT", "de");
    const auto de = KeyboardLayout::systemDefault();
    qunsetenv("XKB_DEFAULT_LAYOUT");
    const auto fallback = KeyboardLayout::systemDefault();
    // Restored before the first ASSERT, because a failing ASSERT leaves the test at once and would
    // skip it.
    if (!saved.isNull())
        qputenv("XKB_DEFAULT_LAYOUT", saved);

    ASSERT_TRUE(de);
    EXPECT_EQ(de->scanCodeForCharacter(U'y'), 44);
    ASSERT_TRUE(fallback);
    // A variant from the environment also applies to the default layout and may move the letters,
    // so 21 is expected only without one.
    if (qEnvironmentVariableIsEmpty("XKB_DEFAULT_VARIANT")) {
        EXPECT_EQ(fallback->scanCodeForCharacter(U'y'), 21);
    }
}

TEST(KeyboardLayout, KeyNameTextOfTheCurrentLayout)
{
    // The fixed table makes the names below independent of the machine's own layout.
    setCurrentKeyboardLayout(KeyboardLayout::usStandIn());
    EXPECT_EQ(keyNameText(1), QStringLiteral("Esc"));
    EXPECT_EQ(keyNameText(57), QStringLiteral("Space"));
    EXPECT_EQ(keyNameText(16), QStringLiteral("Q"));
    EXPECT_EQ(keyNameText(40), QStringLiteral("'"));
    EXPECT_EQ(keyNameText(219), QStringLiteral("Left Windows"));
    EXPECT_EQ(keyNameText(86), QString()); // not on the US table
    EXPECT_EQ(keyNameText(0), QString());
    // The largest unsigned value would be -1 as a signed int; it must give an empty text like
    // other numbers without a key.
    EXPECT_EQ(keyNameText(0xFFFFFFFFu), QString());
    EXPECT_EQ(scanCodeForCharacter(U'q'), 16);
    setCurrentKeyboardLayout(nullptr);
    // Determined again from the machine (X server, xkb default or the fixed table).
    EXPECT_TRUE(currentKeyboardLayout());
}
