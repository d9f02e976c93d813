/*
 * Checks how bracketed script text in an element's attributes becomes Expression objects. Each
 * test sets up an ExpressionWorld, parses a trial's definition in one go, then reads back the
 * captured texts and the messages the trial collected. Capturing and compiling are separate
 * stages: parsing settles only where the brackets begin and end, and a mistake inside the text
 * comes out at the first evaluation.
 */
#include "ExpressionTestSupport.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// A trial that keeps its statement attributes as the event classes will.
class StatementTrial : public Element
{
public:
    explicit StatementTrial(const QString& name) : Element(name, QString(), ElementType::trial) {}

    // Two ids go to the expression parsers and the rest to Element. The list form adds to
    // onTrialBegin at every setting, while the branch form fills a single pointer.
    int parseAttribute(AttributeSetting& setting) override
    {
        switch (setting.id) {
        case AttributeId::ontrialbegin:
            return parseExpressionList(setting.value, onTrialBegin);
        case AttributeId::branch:
            return parseExpression(setting.value, branch);
        default:
            return Element::parseAttribute(setting);
        }
    }

    QStringList texts() const
    {
        QStringList result;
        for (const Expression* expression : onTrialBegin)
            result << expression->text();
        return result;
    }

    // The attribute name goes in front, as in "branch: Missing '['", so a comparison also checks
    // which setting a message was charged to.
    QStringList messageTexts() const
    {
        QStringList result;
        for (const DiagnosticMessage& message : messages)
            result << message.attributeName() + QLatin1String(": ") + message.text();
        return result;
    }

    QList<Expression*> onTrialBegin;
    // Stays null when the setting has no opening bracket, so it has to be tested before use.
    Expression* branch = nullptr;
};

StatementTrial* parsed(const QString& body)
{
    auto* trial = new StatementTrial(QStringLiteral("t"));
    trial->setDefinition(body, 0, body.size());
    trial->parse();
    return trial;
}

} // namespace

TEST(expression_attribute_parsing, EachSettingAppendsOneExpressionInOrder)
{
    ExpressionWorld world;
    // Starting from 0 makes the order visible: (0 + 1) * 10 is 10, while the reverse order would
    // give 0 * 10 + 1 = 1.
    world.values->add(QStringLiteral("n"), ExpressionValue(0));
    StatementTrial* trial =
        parsed(QStringLiteral("/ontrialbegin = [values.n += 1] /ontrialbegin = [values.n = values.n * 10]"));
    EXPECT_EQ(trial->texts(), (QStringList{QStringLiteral("values.n += 1"), QStringLiteral("values.n = values.n * 10")}));
    EXPECT_TRUE(trial->messages.isEmpty());
    EXPECT_EQ(trial->onTrialBegin.first()->owner(), trial);
    EXPECT_TRUE(world.script->expressionList.contains(trial->onTrialBegin.first()));
    // Captured only: nothing is compiled or run until the element evaluates them.
    EXPECT_FALSE(trial->onTrialBegin.first()->isCompiled());
    evaluateExpressionList(&trial->onTrialBegin);
    EXPECT_EQ(world.values->get(QStringLiteral("n")).toInt64(), 10);
}

TEST(expression_attribute_parsing, CapturedTexts)
{
    ExpressionWorld world;
    // The first unescaped closing bracket ends the text, even inside quotes. A tilde escapes the
    // bracket and stays in the captured text; in the second case the first tilde escapes the
    // second, so the bracket closes. Text before the opening bracket is skipped, outer blanks are
    // trimmed, and empty brackets still store an expression.
    const struct
    {
        const char* body;
        const char* text;
    } cases[] = {
        {"/ontrialbegin = [a ~] b]", "a ~] b"},
        {"/ontrialbegin = [a ~~] b]", "a ~~"},
        {"/ontrialbegin = ignored [ x ]", "x"},
        {"/ontrialbegin = []", ""},
        {"/ontrialbegin = [\"a]\"]", "\"a"},
    };
    for (const auto& c : cases) {
        StatementTrial* trial = parsed(QString::fromUtf8(c.body));
        // Stops here if nothing was stored, since first() must not be called on an empty list.
        ASSERT_EQ(trial->onTrialBegin.size(), 1) << c.body;
        EXPECT_EQ(trial->onTrialBegin.first()->text(), QString::fromUtf8(c.text)) << c.body;
    }
}

TEST(expression_attribute_parsing, MissingBracketsStoreNothing)
{
    ExpressionWorld world;
    // One setting lacks the opening bracket and the next the closing one; the first failure does
    // not keep the second from being parsed and reported.
    StatementTrial* trial = parsed(QStringLiteral("/ontrialbegin = values.n = 1 /ontrialbegin = [values.n = 2"));
    EXPECT_TRUE(trial->onTrialBegin.isEmpty());
    EXPECT_EQ(trial->messageTexts(),
              (QStringList{QStringLiteral("ontrialbegin: Missing '['"), QStringLiteral("ontrialbegin: Missing ']'")}));

    StatementTrial* branching = parsed(QStringLiteral("/branch = nothing"));
    EXPECT_EQ(branching->branch, nullptr);
    EXPECT_EQ(branching->messageTexts(), QStringList{QStringLiteral("branch: Missing '['")});
}

TEST(expression_attribute_parsing, TextAfterTheBracketIsWarnedAboutAndTheExpressionStays)
{
    ExpressionWorld world;
    // The bracket inside the quotes closes the expression, so the second quote, the last bracket
    // and the word tail are left over.
    StatementTrial* trial = parsed(QStringLiteral("/ontrialbegin = [\"a]\"] tail"));
    ASSERT_EQ(trial->onTrialBegin.size(), 1);
    ASSERT_EQ(trial->messages.size(), 1);
    EXPECT_EQ(trial->messages.first().type(), DiagnosticMessage::ScriptWarning);
    EXPECT_TRUE(trial->messages.first().text().startsWith(QStringLiteral("Setting has invalid text")));

    // A blank after the closing bracket does not count as leftover text.
    StatementTrial* branching = parsed(QStringLiteral("/branch = [trial.t] "));
    ASSERT_NE(branching->branch, nullptr);
    EXPECT_EQ(branching->branch->text(), QStringLiteral("trial.t"));
    EXPECT_TRUE(branching->messages.isEmpty());
}

TEST(expression_attribute_parsing, ErrorsInsideTheTextShowWhenFirstEvaluated)
{
    ExpressionWorld world;
    StatementTrial* trial = parsed(QStringLiteral("/ontrialbegin = [nosuch + 1]"));
    ASSERT_EQ(trial->onTrialBegin.size(), 1);
    EXPECT_TRUE(trial->messages.isEmpty());
    ExpressionValue result;
    EXPECT_FALSE(trial->onTrialBegin.first()->evaluate(result));
    // The compilation names the failing part, then the evaluation names the whole text. Both are
    // still charged to ontrialbegin, although parsing is over.
    EXPECT_EQ(trial->messageTexts(),
              (QStringList{QStringLiteral(
                               "ontrialbegin: Expression 'nosuch' is invalid. Expression contains an unknown element or property name."),
                           QStringLiteral("ontrialbegin: Error evaluating 'nosuch + 1': Expression contains an unknown "
                                          "element or property name.")}));
}
