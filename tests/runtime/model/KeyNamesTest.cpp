/*
 * Checks the mapping between key names and scan codes in both directions, and that character keys
 * follow the active keyboard layout. The layout is shared state outside the fixture, so each test
 * picks one through useLayout before its first lookup and TearDown clears it. Codes without a name
 * are checked through a temporary Qt message handler that collects the debug lines.
 */
#include "runtime/model/KeyNames.h"

#include "platform/input/KeyboardLayout.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// Global because a Qt message handler is a plain function pointer and can't carry an object to
// write to.
QStringList g_debugLines;

void collectDebugLines(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg)
        g_debugLines << message;
}

class KeyNamesTest : public ::testing::Test
{
protected:
    // ASSERT_TRUE needs a function returning void; on failure it leaves here before an empty
    // layout is made current.
    void useLayout(const char* name)
    {
        auto layout = platform::KeyboardLayout::fromNames(QString::fromLatin1(name));
        ASSERT_TRUE(layout) << "xkb could not compile layout " << name;
        platform::setCurrentKeyboardLayout(layout);
    }
    void TearDown() override { platform::setCurrentKeyboardLayout(nullptr); }
};

} // namespace

TEST_F(KeyNamesTest, ScanCodesFromNamesOnUs)
{
    useLayout("us");
    // 0 means the name is not known, -1 that it is a single character no key of the layout types.
    // The emoji takes two UTF-16 units, like "ab", yet must count as one character. Names ignore
    // case but the ~ escapes don't, and shifted characters give their base key, so "!" is 2 like
    // "1".
    const struct {
        const char* name; // UTF-8
        int expected;
    } cases[] = {
        {"", 0},          {"space", 57},   {"SPACE", 57},  {"Space", 57},  {"spacebar", 0},
        {"~x", 0},        {"a", 30},       {"A", 30},      {"!", 2},       {"~n", 28},
        {"~r", 28},       {"~t", 15},      {"~N", 0},      {"~T", 0},      {"~\"", 40},
        {"\"", 40},       {"esc", 1},      {"ESC", 1},     {"tab", 15},    {"up", 200},
        {"Left", 203},    {"down", 208},   {"RIGHT", 205}, {"return", 28}, {"delete", 14},
        {"1", 2},         {"/", 53},       {"?", 53},      {" ", 57},      {"~", 41},
        {"\xC3\xA9", -1}, // é has no key on a US keyboard
        {"\xF0\x9F\x98\x80", -1}, // one character outside the basic plane
        {"ab", 0},        {"enter", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scanCodeFromKeyName(QString::fromUtf8(c.name)), c.expected) << c.name;
}

TEST_F(KeyNamesTest, CharactersFollowTheLayout)
{
    useLayout("de");
    // The German layout swaps these two keys, so z has the code that types y on a US keyboard.
    EXPECT_EQ(scanCodeFromKeyName(QStringLiteral("z")), 21);
    EXPECT_EQ(scanCodeFromKeyName(QStringLiteral("y")), 44);
    EXPECT_EQ(scanCodeFromKeyName(QString::fromUtf8("\xC3\xB6")), 39); // ö
    EXPECT_EQ(scanCodeFromKeyName(QStringLiteral("space")), 57);
    EXPECT_EQ(scanCodeFromKeyName(QString::fromUtf8("\xC3\xA9")), -1); // only through a dead key
}

TEST_F(KeyNamesTest, NamesFromScanCodes)
{
    useLayout("us");
    // Not an exact inverse of the name lookup: 28 is "Enter" here, but only "return" finds it
    // there, and 14 is "Backspace" but is found as "delete".
    const struct {
        unsigned code;
        const char* expected; // UTF-8
    } cases[] = {
        {89, "NUM ="},  {91, "L Win"},      {92, "R Win"}, {93, "Apps"},   {100, "F13"},
        {103, "F16"},   {106, "F19"},       {115, "\\_"},  {200, "\xE2\x86\x91"},
        {203, "\xE2\x86\x90"}, {205, "\xE2\x86\x92"}, {208, "\xE2\x86\x93"}, {255, "Any"},
        {57, "Space"},  {1, "Esc"},         {14, "Backspace"}, {28, "Enter"}, {59, "F1"},
        {30, "A"},      {53, "/"},          {2, "1"},      {71, "Num 7"},  {199, "Home"},
        {107, "F20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyNameFromScanCode(c.code), QString::fromUtf8(c.expected)) << c.code;
}

TEST_F(KeyNamesTest, CharacterKeyNamesFollowTheLayout)
{
    useLayout("de");
    EXPECT_EQ(keyNameFromScanCode(21), QStringLiteral("Z"));
    EXPECT_EQ(keyNameFromScanCode(44), QStringLiteral("Y"));
    // Letters are named in upper case; the usual upper case of ß is the two letters SS, so that
    // key needs care.
    EXPECT_EQ(keyNameFromScanCode(26), QString::fromUtf8("\xC3\x9C")); // Ü
    EXPECT_EQ(keyNameFromScanCode(41), QStringLiteral("^"));           // a dead key
    EXPECT_EQ(keyNameFromScanCode(12), QString::fromUtf8("\xC3\x9F")); // ß stays one character
    EXPECT_EQ(keyNameFromScanCode(203), QString::fromUtf8("\xE2\x86\x90"));
}

// The line is for a debugger: the console has it only with the debug setting.
TEST_F(KeyNamesTest, UnknownCodesWriteADebugLineAndGiveNothing)
{
    useLayout("us");
    g_debugLines.clear();
    // The handler applies to the whole process, so it is put back before the checks. Code 30 is
    // looked up while it is active to show that a known code adds no line.
    const QtMessageHandler previous = qInstallMessageHandler(collectDebugLines);
    const QString zero = keyNameFromScanCode(0);
    const QString large = keyNameFromScanCode(4660);
    const QString known = keyNameFromScanCode(30);
    qInstallMessageHandler(previous);

    EXPECT_TRUE(zero.isEmpty());
    EXPECT_TRUE(large.isEmpty());
    EXPECT_EQ(known, QStringLiteral("A"));
    // The code is written as four hex digits and then in decimal: 4660 = 0x1234.
    EXPECT_EQ(g_debugLines, QStringList({QStringLiteral("Unknown scanCode=0000 (0)"),
                                         QStringLiteral("Unknown scanCode=1234 (4660)")}));
}
