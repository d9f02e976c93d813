/*
 * Checks the text formatter behind the script function format, mostly by calling
 * builtin::formatValue directly through one helper. Where the rules match C's printf, the expected
 * text comes from Python's % operator; where the script language has its own rule, it is a
 * literal. Refused formats are judged by their error code alone. Two tests also go through a
 * BuiltinWorld, to cover the registered function as a script reaches it.
 */
#include "BuiltinTestSupport.h"
#include "PythonReference.h"

#include "runtime/expressions/BuiltinFunctions.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>

using namespace vortelan;

namespace {

// Without code the helper itself expects ExpressionOk, so success cases only compare the text.
// With code it hands the result over and expects nothing, which the refusal test relies on.
QString formatted(const char* format, const ExpressionValue& value, int* code = nullptr)
{
    QString out;
    const int result = builtin::formatValue(QString::fromUtf8(format), value, out);
    if (code)
        *code = result;
    else
        EXPECT_EQ(result, ExpressionOk) << format;
    return out;
}

} // namespace

// The conversions agree with Python's % operator, which follows C's printf.
TEST(builtin_format, ConversionsAgreeWithPython)
{
    // Each row states its format twice, once for formatValue and once inside the Python source, so
    // both must be edited together.
    const struct
    {
        const char* format;
        // The rows with 5000000000 need more than 32 bits: cut to 32 they would print 705032704.
        // The 2.5 row for %.0f is an exact tie, which printf sends to the even digit, giving 2.
        ExpressionValue value;
        const char* python;
    } cases[] = {
        {"%.2f", number(3.14159), "'%.2f' % 3.14159"},
        {"%08.3f", number(-3.14159), "'%08.3f' % -3.14159"},
        {"%-5s|", text("ab"), "'%-5s|' % 'ab'"},
        {"%d", ExpressionValue(std::int64_t(5000000000)), "'%d' % 5000000000"},
        {"%d", integer(7), "'%d' % 7"},
        {"[%+6d]", integer(42), "'[%+6d]' % 42"},
        {"[% d]", integer(42), "'[% d]' % 42"},
        {"[%-6i]", integer(-42), "'[%-6i]' % -42"},
        {"[%06d]", integer(-42), "'[%06d]' % -42"},
        {"[%.5d]", integer(42), "'[%.5d]' % 42"},
        {"%x", integer(255), "'%x' % 255"},
        {"%#X", integer(255), "'%#X' % 255"},
        {"%o", integer(8), "'%o' % 8"},
        {"%u", integer(12), "'%u' % 12"},
        {"%x", ExpressionValue(std::int64_t(5000000000)), "'%x' % 5000000000"},
        {"%e", number(12345.678), "'%e' % 12345.678"},
        {"%.2E", number(0.000123), "'%.2E' % 0.000123"},
        {"%g", number(0.0001), "'%g' % 0.0001"},
        {"%g", number(123456789.0), "'%g' % 123456789.0"},
        {"%g", number(100000.0), "'%g' % 100000.0"},
        {"%#g", number(1.5), "'%#g' % 1.5"},
        {"%.3G", number(1e-10), "'%.3G' % 1e-10"},
        {"%10.4f|", number(2.5), "'%10.4f|' % 2.5"},
        {"%+.1f", number(0.05), "'%+.1f' % 0.05"},
        {"%.0f", number(2.5), "'%.0f' % 2.5"},
        {"%#.0f", number(2.0), "'%#.0f' % 2.0"},
        {"%f", integer(3), "'%f' % 3"},
        {"%.3s", text("abcdef"), "'%.3s' % 'abcdef'"},
        {"%5c|", integer(65), "'%5c|' % 65"},
        {"100%% of %s", text("it"), "'100%% of %s' % 'it'"},
    };
    QStringList expressions;
    for (const auto& c : cases)
        expressions.append(QString::fromLatin1(c.python));
    // The answers are matched to the rows by position alone, so the expressions must be collected
    // in table order.
    const QStringList expected = pythonValues(expressions);
    int i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(formatted(c.format, c.value), expected.at(i)) << c.format;
        ++i;
    }
}

// These cases stay out of the Python table because Python differs: it prints -1 for '%x' % -1 and
// refuses a text for %d.
TEST(builtin_format, IntegersAndTextsOwnRules)
{
    // Negative values that fit 32 bits print as their 32-bit two's complement.
    EXPECT_EQ(formatted("%x", integer(-1)), QStringLiteral("ffffffff"));
    // 4294967296 - 2 = 4294967294.
    EXPECT_EQ(formatted("%u", integer(-2)), QStringLiteral("4294967294"));
    // The lowest value that still fits 32 bits: eight digits, not ffffffff80000000.
    EXPECT_EQ(formatted("%X", ExpressionValue(std::int64_t(-2147483648LL))), QStringLiteral("80000000"));
    // Reals are rounded to the nearest integer first, halves away from zero.
    EXPECT_EQ(formatted("%d", number(3.7)), QStringLiteral("4"));
    // A text that reads as a number is converted for %d; "abc" is refused in the next test.
    EXPECT_EQ(formatted("%d", text("12")), QStringLiteral("12"));
    EXPECT_EQ(formatted("%s", integer(5)), QStringLiteral("5"));
    // A longer text gives its first character only.
    EXPECT_EQ(formatted("%c", text("Ärger")), QStringLiteral("Ä"));
    // The code point lies above 0xFFFF, so the one character takes two UTF-16 units in the result.
    EXPECT_EQ(formatted("%c", integer(0x1F600)), QString::fromUtf8("😀"));
    // The text stays Unicode: no Latin-1 step on the way.
    EXPECT_EQ(formatted("→ %s ←", text("日本")), QString::fromUtf8("→ 日本 ←"));
    // The width counts characters, not UTF-8 bytes: two characters get two spaces, while their six
    // bytes would get none.
    EXPECT_EQ(formatted("%-4s|", text("日本")), QString::fromUtf8("日本  |"));
    // Length letters change nothing.
    for (const char* format : {"%hd", "%hhd", "%ld", "%lld"})
        EXPECT_EQ(formatted(format, integer(1)), QStringLiteral("1")) << format;
    EXPECT_EQ(formatted("%Lf", integer(1)), QStringLiteral("1.000000"));
}

TEST(builtin_format, RefusedFormatsGiveInvalidArgument)
{
    // The rows cover conversion letters that are not accepted, widths or precisions taken from an
    // argument, a second conversion with no value left for it, values that do not convert,
    // unfinished formats and sizes above 512.
    const struct
    {
        const char* format;
        ExpressionValue value;
    } cases[] = {
        {"%n", integer(1)},          {"%p", integer(1)},           {"%a", number(1.0)},
        {"%*d", integer(1)},         {"%.*f", number(1.0)},        {"%d %d", integer(1)},
        {"%s and %s", text("a")},    {"%d", text("abc")},          {"%f", text("abc")},
        {"%q", integer(1)},          {"%", integer(1)},            {"%5", integer(1)},
        {"%513d", integer(1)},       {"%.513f", number(1.0)},      {"%c", text("")},
        {"%c", integer(-5)},         {"%d", ExpressionValue()},    {"%5%", integer(1)},
    };
    for (const auto& c : cases) {
        int code = 0;
        formatted(c.format, c.value, &code);
        EXPECT_EQ(code, ExpressionInvalidArgument) << c.format;
    }
    // 512 is the largest width accepted, one digit after 511 spaces; 513 is refused in the table
    // above.
    EXPECT_EQ(formatted("%512d", integer(1)).size(), 512);

    // Through the function: the same code, and no text left in the result.
    BuiltinWorld world;
    const BuiltinWorld::Call call = world.call("format", {text("%d %d"), integer(1)});
    EXPECT_EQ(call.code, ExpressionInvalidArgument);
    EXPECT_EQ(call.result.kind(), ExpressionValue::KindEmpty);
}

// Numbers always take a point, whatever the process's or Qt's locale says.
TEST(builtin_format, NumbersIgnoreTheLocale)
{
    // Must be read before setDefault below, since a default-constructed QLocale takes the default
    // of that moment.
    const QLocale previousDefault;
    // A null locale only asks for the current one. The answer is copied because a later setlocale
    // may overwrite the returned string.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Fails where the locale is not installed. The test then still runs with Qt's default alone in
    // German, and says so at the end.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    BuiltinWorld world;
    const BuiltinWorld::Call call = world.call("format", {text("%.2f"), number(3.14159)});
    EXPECT_EQ(call.code, ExpressionOk);
    EXPECT_EQ(call.result.toString(), QStringLiteral("3.14"));
    // %g keeps six significant digits, so 1234567 becomes 1.23457e+06; a German point would show
    // as a comma.
    EXPECT_EQ(formatted("%g", number(1234567.0)), QStringLiteral("1.23457e+06"));

    // The checks above are EXPECTs, so a failure still reaches this restore. An ASSERT would
    // return early and leave later tests in German.
    QLocale::setDefault(previousDefault);
    std::setlocale(LC_ALL, previous.c_str());
    if (!german)
        std::printf("note: the de_DE.UTF-8 C locale is not installed; only Qt's default locale was German\n");
}
