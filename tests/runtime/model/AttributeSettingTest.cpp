/*
 * Checks the functions that scan attribute text: readers for integers, hex and decimal numbers,
 * tokens, quoted texts and names, and searches for characters and delimiters. The readers take a
 * text and a start index, put what they read into an output argument and return the index where
 * they stopped. Output variables are mostly filled with a marker beforehand, so a test can tell a
 * value that was written from one left alone. A negative start is tried throughout as the
 * "nowhere" position: readers mostly answer with the text length, searches with -1.
 */
#include "runtime/model/AttributeSetting.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vortelan;

namespace {

// One row of the integer tables: value is what the reader must leave in its output and position
// what it must return, the index of the first character it did not take.
struct IntegerCase
{
    const char* text;
    int from;
    int value;
    int position;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of IntegerCase. It
// makes a failing row show its text and start index.
void PrintTo(const IntegerCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" from " << c.from;
}

// No row reads this number from its text, so finding it afterwards means that the reader did not
// write.
constexpr int untouched = 4242;

} // namespace

class ReadInteger : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(ReadInteger, ReadsSignAndDigitsAndSaturates)
{
    // Every row goes through readInteger and readIntegerValue, which must agree in both value and
    // position.
    const IntegerCase& c = GetParam();
    int value = untouched;
    EXPECT_EQ(readInteger(QString::fromUtf8(c.text), c.from, value), c.position);
    EXPECT_EQ(value, c.value);
    int same = untouched;
    EXPECT_EQ(readIntegerValue(QString::fromUtf8(c.text), c.from, same), c.position);
    EXPECT_EQ(same, c.value);
}

// Without digits the value is -1, and the position still passes a sign: "-x" stops at 1. Too large
// a number stops at the int limit, yet all its digits are passed, so "99999999999" returns 11. The
// lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadInteger,
    ::testing::Values(IntegerCase{"  -12x", 0, -12, 5}, IntegerCase{"-x", 0, -1, 1}, IntegerCase{"x", 0, -1, 0},
                      IntegerCase{"", 0, -1, 0}, IntegerCase{"7 8", 1, 8, 3}, IntegerCase{"12", -1, untouched, 2},
                      IntegerCase{"99999999999", 0, std::numeric_limits<int>::max(), 11},
                      IntegerCase{"-99999999999", 0, std::numeric_limits<int>::min(), 12},
                      IntegerCase{"2147483647", 0, 2147483647, 10}, IntegerCase{"-2147483648", 0, -2147483647 - 1, 11},
                      IntegerCase{"2147483648", 0, 2147483647, 10},
                      // Arabic-Indic digits count as digits and carry their own values.
                      IntegerCase{"\xd9\xa3\xd9\xa4", 0, 34, 2}));

class ReadHexInteger : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(ReadHexInteger, ReadsTokenAsBase16)
{
    const IntegerCase& c = GetParam();
    int value = untouched;
    EXPECT_EQ(readHexInteger(QString::fromUtf8(c.text), c.from, value), c.position);
    EXPECT_EQ(value, c.value);
}

// Letters after f go on counting, so "g" is 16. " 1A,2" gives 1 * 16 + 10 = 26 and stops at the
// comma. A spoiled token gives -1 but is passed whole: "1.5 x" returns 3, the blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadHexInteger,
    ::testing::Values(IntegerCase{"ff", 0, 255, 2}, IntegerCase{"-10", 0, -16, 3}, IntegerCase{" 1A,2", 0, 26, 3},
                      IntegerCase{"g", 0, 16, 1}, IntegerCase{"", 0, -1, 0}, IntegerCase{"-", 0, -1, 1},
                      IntegerCase{"ff", -1, untouched, 2},
                      // Anything but letters and digits spoils the token, so callers can report it.
                      IntegerCase{"1.5 x", 0, -1, 3}, IntegerCase{"#ff", 0, -1, 3},
                      IntegerCase{"fffffffff", 0, std::numeric_limits<int>::max(), 9},
                      IntegerCase{"-fffffffff", 0, std::numeric_limits<int>::min(), 10}));

TEST(ReadNumber, ReadsDigitsAndPointsWithoutExponent)
{
    struct Case
    {
        const char* text;
        int from;
        double value;
        int position;
    };
    // A second point is passed over and the digits go on as decimals, so "1.2.5" is 1.25. The e of
    // "1e5" ends the number at 1.
    const Case cases[] = {
        {"3.25", 0, 3.25, 4}, {"1.2.5", 0, 1.25, 5}, {"-.5", 0, -0.5, 3}, {"  42 ms", 0, 42.0, 4},
        {"-", 0, -1.0, 1},    {"x", 0, -1.0, 0},     {"1e5", 0, 1.0, 1},  {"7", -1, 99.0, 1},
    };
    for (const Case& c : cases) {
        // A marker again: the row with start -1 must leave it alone.
        double value = 99.0;
        EXPECT_EQ(readNumber(QString::fromLatin1(c.text), c.from, value), c.position) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
}

TEST(Tokenizer, TokenEndsBlanksAndSeparators)
{
    EXPECT_EQ(findTokenEnd(QStringLiteral("abc def"), 0), 3);
    // None of these signs ends a token, so the answer is the full length, 15.
    EXPECT_EQ(findTokenEnd(QStringLiteral("a<b+c-d.e%f#g~h"), 0), 15);
    // Each delimiter is put at index 2 in turn, so a result of 2 means that it ended the token.
    for (QChar delimiter : QStringLiteral("\"'()*,/:;=>[]\t\n")) {
        const QString text = QStringLiteral("ab") + delimiter + QStringLiteral("c");
        EXPECT_EQ(findTokenEnd(text, 0), 2) << text.toStdString();
    }
    EXPECT_EQ(findTokenEnd(QStringLiteral("ab\u00a0c"), 0), 2); // Unicode white space ends a token too
    // A start before or after the text gives its length, which callers can take as "nothing left".
    EXPECT_EQ(findTokenEnd(QStringLiteral("abc"), -1), 3);
    EXPECT_EQ(findTokenEnd(QStringLiteral("abc"), 7), 3);

    // Blanks, commas, semicolons and tabs are all passed, up to the x at 5. skipWhiteSpace below
    // stops at the comma.
    EXPECT_EQ(skipSeparators(QStringLiteral(" ,;\t x"), 0), 5);
    EXPECT_EQ(skipSeparators(QStringLiteral("ab"), -1), 2);
    EXPECT_EQ(skipWhiteSpace(QStringLiteral(" ,"), 0), 1);
    EXPECT_EQ(skipWhiteSpace(QStringLiteral("  "), -1), 2);
}

TEST(Tokenizer, ReadsTokensQuotedTextsAndNames)
{
    QString out = QStringLiteral("before");
    EXPECT_EQ(readToken(QStringLiteral("  word=1"), 0, out), 6);
    EXPECT_EQ(out, QStringLiteral("word"));
    out = QStringLiteral("before");
    EXPECT_EQ(readToken(QStringLiteral("word"), -1, out), 4);
    EXPECT_EQ(out, QStringLiteral("before"));

    // Text before the opening quote is passed over, and the result is the index just after the
    // closing one.
    EXPECT_EQ(readQuoted(QStringLiteral("x \"word\" y"), 0, out), 8);
    EXPECT_EQ(out, QStringLiteral("word"));
    out = QStringLiteral("before");
    // Without a closing quote the reader runs to the end and leaves the output as it was.
    EXPECT_EQ(readQuoted(QStringLiteral("x \"word"), 0, out), 7);
    EXPECT_EQ(out, QStringLiteral("before"));
    EXPECT_EQ(readQuoted(QStringLiteral("\"a\""), -1, out), 3);
    EXPECT_EQ(out, QStringLiteral("before"));

    QString name;
    // The name is stored in lower case, and the result stands at the blank before the equals sign.
    EXPECT_EQ(readAttributeName(QStringLiteral("  TimeOut = 1"), 0, name), 9);
    EXPECT_EQ(name, QStringLiteral("timeout"));
    EXPECT_EQ(readAttributeName(QStringLiteral("a.b*c"), 0, name), 3);
    EXPECT_EQ(name, QStringLiteral("a.b"));
    // Unlike readToken and readQuoted, a negative start empties the output here.
    EXPECT_EQ(readAttributeName(QStringLiteral("abc"), -1, name), 3);
    EXPECT_EQ(name, QString());
}

TEST(Tokenizer, FindsCharactersOutsideQuotes)
{
    const QString commas = QStringLiteral("\"a,b\",c");
    // The comma at 2 is inside the quotes, so the one at 5 is found.
    EXPECT_EQ(findUnquotedChar(commas, 0, QLatin1Char(',')), 5);
    // An escaped double quote opens no quoted part.
    EXPECT_EQ(findUnquotedChar(QStringLiteral("~\"a,b"), 0, QLatin1Char(',')), 3);
    EXPECT_EQ(findUnquotedChar(QStringLiteral("\"a,b"), 0, QLatin1Char(',')), -1);
    // The tilde hides the comma at 2. In the next line the first tilde escapes the second, so the
    // comma at 3 counts.
    EXPECT_EQ(findUnquotedChar(QStringLiteral("a~,b,c"), 0, QLatin1Char(',')), 4);
    EXPECT_EQ(findUnquotedChar(QStringLiteral("a~~,b"), 0, QLatin1Char(',')), 3);
    EXPECT_EQ(findUnquotedChar(commas, -1, QLatin1Char(',')), -1);
    EXPECT_EQ(findUnquotedChar(commas, 0, QChar()), -1);
    // A tilde is taken as the escape sign before it is compared, so it cannot be found itself.
    EXPECT_EQ(findUnquotedChar(QStringLiteral("a~b"), 0, QLatin1Char('~')), -1);

    // A quote between the expression marks inside a quoted part neither closes nor opens a part.
    const QString embedded = QStringLiteral("\"a <% f(\"x,y\") %> b\",c");
    EXPECT_EQ(findCharOutsideQuotesAndExpressions(embedded, 0, QLatin1Char(',')), embedded.size() - 2);
    // The plain search lets the quote at 8 close the part opened at 0, and so takes the comma at
    // 10 inside the expression.
    EXPECT_EQ(findUnquotedChar(embedded, 0, QLatin1Char(',')), 10);
    EXPECT_EQ(findCharOutsideQuotesAndExpressions(QStringLiteral("~\"x\""), 0, QLatin1Char('"')), 3);
    EXPECT_EQ(findCharOutsideQuotesAndExpressions(QStringLiteral("~~\"x\""), 0, QLatin1Char('"')), 2);
    EXPECT_EQ(findCharOutsideQuotesAndExpressions(embedded, -1, QLatin1Char(',')), -1);
    EXPECT_EQ(findCharOutsideQuotesAndExpressions(QStringLiteral("\"a,b\""), 0, QLatin1Char(',')), -1);
}

TEST(Tokenizer, ReadsUpToDelimiters)
{
    QString out = QStringLiteral("before");
    // The delimiter matches in any letter case, its start is returned, and the text before it is
    // trimmed.
    EXPECT_EQ(readUntil(QStringLiteral(" a b END c"), 0, out, QStringLiteral("end")), 5);
    EXPECT_EQ(out, QStringLiteral("a b"));
    out = QStringLiteral("before");
    EXPECT_EQ(readUntil(QStringLiteral("a b"), 0, out, QStringLiteral("/")), -1);
    EXPECT_EQ(readUntil(QStringLiteral("a/b"), -1, out, QStringLiteral("/")), -1);
    EXPECT_EQ(out, QStringLiteral("before"));

    const QString text = QStringLiteral(" one /two");
    EXPECT_TRUE(readToNextAttribute(text, 0, out, text.size()));
    EXPECT_EQ(out, QStringLiteral("one"));
    out = QStringLiteral("kept");
    // From 6 on there is no slash: that still counts as success, but the output is not written.
    EXPECT_TRUE(readToNextAttribute(text, 6, out, text.size()));
    EXPECT_EQ(out, QStringLiteral("kept")); // no further slash
    // The limit of 1 lies before the slash at 5. This failure empties the output, where readUntil
    // above keeps it.
    EXPECT_FALSE(readToNextAttribute(text, 0, out, 1));
    EXPECT_EQ(out, QString());
}
