/*
 * Exercises the reading of quoted setting values by an Element and the helpers that unescape text
 * and look for embedded expressions. The parsing functions return the position where reading
 * stopped, or -1 on failure, and hand the text back through a reference. Problems are added to the
 * element's messages, which textsOf() turns into a list. Messages pile up from call to call, so
 * tests with several cases clear them in between.
 */
#include "runtime/model/Element.h"

#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"

#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vortelan;

namespace {

using testsupport::textsOf;

class TextValues : public ::testing::Test
{
protected:
    // Members are initialised in the order of declaration, so a current script exists by the time
    // the Element is constructed.
    std::unique_ptr<Script> script = std::make_unique<Script>();
    Element* trial = new Element(QStringLiteral("t"), QString(), ElementType::trial);
};

} // namespace

TEST_F(TextValues, QuotedStringWarnsAboutWhatFollows)
{
    QString text;
    const QString value = QStringLiteral(" \"a\" \"b\"");
    // The closing quote is at 3 and the blank at 4 is skipped, so the result 5 is where the
    // unexpected text begins. The value is still accepted, with a warning.
    EXPECT_EQ(trial->parseQuotedString(value, text), 5);
    EXPECT_EQ(text, QStringLiteral("a"));
    EXPECT_EQ(textsOf(*trial), QStringList{QStringLiteral("Setting has invalid text '\"b\"'.")});
    EXPECT_EQ(trial->messages[0].type(), DiagnosticMessage::ScriptWarning);
}

TEST_F(TextValues, TrailingSlashNamesAnUnknownAttribute)
{
    QString text;
    trial->currentAttribute = QStringLiteral("trialcode");
    const QString value = QStringLiteral(" \"word\" /xyz\n");
    EXPECT_EQ(trial->parseQuotedString(value, text), value.size());
    EXPECT_EQ(text, QStringLiteral("word"));
    ASSERT_EQ(trial->messages.size(), 1);
    EXPECT_EQ(trial->messages[0].text(), QStringLiteral("/xyz is not a valid attribute."));
    EXPECT_EQ(trial->messages[0].type(), DiagnosticMessage::ScriptWarning);
    EXPECT_EQ(trial->messages[0].attributeName(), QStringLiteral("xyz"));
    // Reading the value moves the current attribute on to the name after the slash, even though
    // that name is unknown.
    EXPECT_EQ(trial->currentAttribute, QStringLiteral("xyz"));
}

TEST_F(TextValues, CheckTrailingText)
{
    const struct
    {
        const char* value;
        // Where the check begins. A negative value comes back as -1, and one past the end is cut
        // to the length, so 5 in "x" gives 1.
        int pos;
        // Position of one character to pass over, or -1 for none. In "x ] ]" the bracket at 2 is
        // skipped and the one at 4 is reported.
        int skipAt;
        // The text length if only blanks are left, otherwise the start of the junk or, after a
        // slash, the end of the name. In "x /timeout 2" the name takes positions 3 to 9, which
        // gives 10.
        int result;
        const char* warning; // null: none
    } cases[] = {
        {"abc", -1, -1, -1, nullptr},
        {"x  \n", 1, -1, 4, nullptr},
        {"x ] ", 1, 2, 4, nullptr},
        {"x ] ]", 1, 2, 4, "Setting has invalid text ']'."},
        {"x junk", 1, -1, 2, "Setting has invalid text 'junk'."},
        {"x", 5, -1, 1, nullptr},
        // A slash before a name the type accepts is no setting here (no "=" followed), so it is plain junk;
        // the result is the end of that name.
        {"x /timeout 2", 1, -1, 10, "Setting has invalid text '/timeout 2'."},
        {"x /= 2", 1, -1, 3, "Setting has invalid text '/= 2'."},
        {"x / 2", 1, -1, 5, "/2 is not a valid attribute."},
    };
    for (const auto& c : cases) {
        trial->messages.clear();
        EXPECT_EQ(trial->checkTrailingText(QString::fromLatin1(c.value), c.pos, c.skipAt), c.result) << c.value;
        const QStringList expected = c.warning ? QStringList{QString::fromLatin1(c.warning)} : QStringList{};
        EXPECT_EQ(textsOf(*trial), expected) << c.value;
    }
}

TEST_F(TextValues, ParseTextUnescapesWhileQuotedStringTakesTextAsWritten)
{
    const QString value = QStringLiteral(" \"say ~\"hi~\"~n\" ");
    QString text;
    // A quote after a tilde does not close the text, so reading goes on to the last quote and the
    // blank behind it.
    EXPECT_EQ(trial->parseText(value, text), value.size());
    EXPECT_EQ(text, QStringLiteral("say \"hi\"\n"));
    EXPECT_TRUE(trial->messages.isEmpty());

    // Here the quote at 7 closes the text despite the tilde before it, so reading stops at 8 and
    // the remainder is reported as junk.
    EXPECT_EQ(trial->parseQuotedString(value, text), 8);
    EXPECT_EQ(text, QStringLiteral("say ~"));
    EXPECT_EQ(textsOf(*trial), QStringList{QStringLiteral("Setting has invalid text 'hi~\"~n\" '.")});
}

TEST_F(TextValues, MissingQuotesFailTheSetting)
{
    // The last value has only escaped quotes, and these do not count as delimiters.
    const char* const values[] = {"abc", " \"abc", "", "~\"abc~\""};
    for (const char* value : values) {
        trial->messages.clear();
        QString text = QStringLiteral("kept");
        EXPECT_EQ(trial->parseText(QString::fromLatin1(value), text), -1) << value;
        // A failed read must leave the caller's text alone.
        EXPECT_EQ(text, QStringLiteral("kept"));
        EXPECT_EQ(textsOf(*trial), QStringList{QStringLiteral("Missing double quotes.")}) << value;
        EXPECT_EQ(trial->messages[0].type(), DiagnosticMessage::ScriptError);
    }
    trial->messages.clear();
    QString text;
    EXPECT_EQ(trial->parseQuotedString(QStringLiteral("\"abc"), text), -1);
    EXPECT_EQ(textsOf(*trial), QStringList{QStringLiteral("Missing double quotes.")});

    trial->messages.clear();
    // A start of -1 is what a failed read returns. It is passed on without a message, so a chain
    // of reads reports its failure only once.
    EXPECT_EQ(trial->readQuotedText(QStringLiteral("\"a\""), -1, text), -1);
    EXPECT_TRUE(trial->messages.isEmpty());
    // Reading starts at the blank behind the first text; the second closing quote is at 7, so the
    // result is 8.
    EXPECT_EQ(trial->readQuotedText(QStringLiteral("\"a\" \"bc\""), 3, text), 8);
    EXPECT_EQ(text, QStringLiteral("bc"));
}

TEST(TextValueHelpers, UnescapeText)
{
    // Escapes are resolved once, from left to right. In "~~n" the two tildes make one and the n
    // stays a letter, while "~~~n" gives a tilde and a line break. An unknown escape such as "~x"
    // and a lone tilde at the end stay as they are.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"~x", "~x"},   {"~~", "~"},    {"~~n", "~n"},       {"a~", "a~"},   {"~t", "\t"},
        {"~\"", "\""},  {"~f~r~n", "\f\r\n"}, {"~~~n", "~\n"}, {"plain", "plain"}, {"", ""},
        {"~x~t", "~x\t"},
    };
    for (const auto& c : cases) {
        QString text = QString::fromLatin1(c.in);
        unescapeText(text);
        EXPECT_EQ(text, QString::fromLatin1(c.out)) << c.in;
    }
}

TEST(TextValueHelpers, HasEmbeddedExpressionLooksForBothMarksInAnyOrder)
{
    // Both marks are present, and that is enough even though the closing one comes first.
    EXPECT_TRUE(hasEmbeddedExpression(QStringLiteral("%> <%")));
    EXPECT_TRUE(hasEmbeddedExpression(QStringLiteral("a <% b %> c")));
    EXPECT_FALSE(hasEmbeddedExpression(QString()));
    EXPECT_FALSE(hasEmbeddedExpression(QStringLiteral("<% b")));
    EXPECT_FALSE(hasEmbeddedExpression(QStringLiteral("b %>")));
}
