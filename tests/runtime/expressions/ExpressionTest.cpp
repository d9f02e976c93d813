/*
 * Checks how expression texts are compiled into trees, evaluated and reported on when they fail.
 * Many tests go through an ExpressionWorld, whose evaluate() makes a new Expression from a text
 * and runs it against the test values element and the concat and count functions, giving back a
 * value and a success flag. Failures show up as messages on the expression's owner or in the
 * world's recorder, so several tests clear the recorder just before the step they check. Some
 * tests build ExpressionNode trees by hand or run without a script.
 */
#include "runtime/expressions/ExpressionNode.h"
#include "runtime/expressions/ExpressionParser.h"

#include "ExpressionTestSupport.h"
#include "runtime/display/TestGraphics.h"

#include <gtest/gtest.h>

using namespace vortelan;

// A divisor close enough to zero counts as zero: 1e-13 does and 1e-11 does not, so the tolerance
// lies between the two. The division still succeeds, so the success flag does not tell a caller
// that the divisor was zero.
TEST(expression_operators, DivisionByZeroGivesAnEmptyString)
{
    ExpressionWorld world;
    for (const char* text : {"1 / 0", "1 / 1e-13", "1 / 0.0", "5 / \"0\""}) {
        bool ok = false;
        const ExpressionValue value = world.evaluate(QString::fromLatin1(text), &ok);
        EXPECT_TRUE(ok) << text;
        EXPECT_EQ(value.kind(), ExpressionValue::KindString) << text;
        EXPECT_TRUE(value.text().isEmpty()) << text;
    }
    EXPECT_DOUBLE_EQ(world.evaluate(QStringLiteral("1 / 1e-11")).toDouble(), 1e11);
    const ExpressionValue half = world.evaluate(QStringLiteral("1 / 0.5"));
    EXPECT_EQ(half.kind(), ExpressionValue::KindDouble);
    EXPECT_EQ(half.toDouble(), 2.0);
    EXPECT_TRUE(world.evaluate(QStringLiteral("1 / \"w\"")).isEmpty());
}

// Truth of a number uses a tolerance (!1e-13 is 1) but no rounding (!0.5 is 0). The strings here
// are all true, even the empty one and "0", so 0 || "" gives 1. Negation keeps a unit, as in
// -10px, and reads a string as a number.
TEST(expression_operators, NotNegateAndTruth)
{
    ExpressionWorld world;
    const struct
    {
        const char* text;
        const char* value;
    } cases[] = {
        {"!0", "1"},          {"!1e-13", "1"},     {"!0.5", "0"},      {"!1", "0"},  {"!\"\"", "0"},
        {"!\"word\"", "0"},   {"!values", "0"},    {"-5", "-5"},       {"-\"2.5\"", "-2.5"},
        {"-10px", "-10px"},   {"-(1 == 1)", "-1"}, {"\"0\" && 1", "1"}, {"0 || \"\"", "1"}, {"0 || 0", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(world.evaluate(QString::fromUtf8(c.text)).toText(), QString::fromUtf8(c.value)) << c.text;
    EXPECT_EQ(world.evaluate(QStringLiteral("-\"2.5\"")).kind(), ExpressionValue::KindDouble);
}

// Side effects show whether the right operand ran: an assignment to values.x, and the draw count
// of pick.
TEST(expression_operators, ShortCircuits)
{
    ExpressionWorld world;
    world.values->add(QStringLiteral("x"), ExpressionValue(0));
    TestSelector* pick = world.addSelector(QStringLiteral("pick"));

    EXPECT_EQ(world.evaluate(QStringLiteral("1 || (values.x = 5)")).toInt64(), 1);
    EXPECT_EQ(world.values->get(QStringLiteral("x")).toInt64(), 0);
    EXPECT_EQ(world.evaluate(QStringLiteral("0 && pick")).toInt64(), 0);
    EXPECT_EQ(pick->draws, 0);
    EXPECT_EQ(world.evaluate(QStringLiteral("1 && pick")).toInt64(), 1);
    EXPECT_EQ(pick->draws, 1);
    EXPECT_EQ(world.evaluate(QStringLiteral("0 || (values.x = 5)")).toInt64(), 1);
    EXPECT_EQ(world.values->get(QStringLiteral("x")).toInt64(), 5);
}

TEST(expression_operators, SequencesAndAssignmentValues)
{
    ExpressionWorld world;
    world.values->add(QStringLiteral("a"));
    world.values->add(QStringLiteral("b"), ExpressionValue(QStringLiteral("\"from b\"")));
    EXPECT_EQ(world.evaluate(QStringLiteral("1; 2; 3")).toInt64(), 3);
    // The value of an assignment is its source's value; a property is assigned its value.
    EXPECT_EQ(world.evaluate(QStringLiteral("values.a = values.b")).toString(), QStringLiteral("from b"));
    EXPECT_EQ(world.values->get(QStringLiteral("a")).toText(), QStringLiteral("\"from b\""));
    // A failing statement stops the sequence.
    bool ok = true;
    // The empty argument of count(1,,2) passes compilation and fails when it is evaluated, so the
    // first assignment has already taken effect and stays. Reading 3 below would mean that the
    // third statement ran.
    world.evaluate(QStringLiteral("values.a = 1; count(1,,2); values.a = 3"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(world.values->get(QStringLiteral("a")).toInt64(), 1);
}

// Trees built by hand reach the operator callbacks without the parser, so the callbacks have to
// check the child count themselves. One child is too few for evaluateAdd; after a second is added,
// two are too many for evaluateNegate.
TEST(expression_operators, CallbacksCheckTheirOperandCount)
{
    ExpressionWorld world;
    Expression* expression = world.expression(QStringLiteral("1"));
    ExpressionNode node;
    node.setOperator(evaluateAdd);
    node.addChildren(1)->kind = ExpressionNode::KindLiteral;
    ExpressionValue result(7);
    EXPECT_EQ(expression->evaluateNode(&node, result), ExpressionWrongArgumentCount);
    // The preset 7 survives: a rejected node leaves the caller's result alone.
    EXPECT_EQ(result.toInt64(), 7);
    node.setOperator(evaluateNegate);
    node.addChildren(1)->kind = ExpressionNode::KindLiteral;
    EXPECT_EQ(expression->evaluateNode(&node, result), ExpressionWrongArgumentCount);

    // A malformed chain: an else that is not last.
    ExpressionNode chain;
    chain.setOperator(evaluateIfElse);
    chain.addChildren(2);
    EXPECT_EQ(expression->evaluateNode(&chain, result), ExpressionInvalid);
    EXPECT_EQ(expression->evaluateNode(nullptr, result), ExpressionNullPointer);
    ExpressionNode empty;
    EXPECT_EQ(expression->evaluateNode(&empty, result), ExpressionUnknownError);
}

// A sequence of one statement adds nothing of its own, so collapse() gives the node the operator
// and children of its only child. The second call returns false because the node now holds the two
// operands of the addition.
TEST(expression_operators, CollapseTakesOverTheOnlyChild)
{
    ExpressionNode node;
    node.setOperator(evaluateSequence);
    ExpressionNode* child = node.addChild();
    child->setOperator(evaluateAdd);
    child->addChildren(2);
    EXPECT_TRUE(node.collapse());
    EXPECT_EQ(node.callback, &evaluateAdd);
    EXPECT_EQ(node.children.size(), 2u);
    EXPECT_FALSE(node.collapse());
}

// A long sum nests one term a level, but nothing in it recurses: it evaluates however many of the
// parser's levels it takes, folded to one number or read term by term.
TEST(expression_attributes, ALongSumIsNoRecursion)
{
    ExpressionWorld world;
    world.values->add(QStringLiteral("one"), ExpressionValue(1));
    for (const int terms : {500, 501, 800}) {
        for (const QString& term : {QStringLiteral("1"), QStringLiteral("values.one")}) {
            SCOPED_TRACE(QStringLiteral("%1 terms of %2").arg(terms).arg(term).toStdString());
            QString sum = term;
            // The first term is already in place, so 500 terms take 499 additions.
            for (int i = 1; i < terms; ++i)
                sum += QStringLiteral(" + ") + term;
            world.recorder.clear();
            bool ok = false;
            EXPECT_EQ(world.evaluate(sum, &ok).toInt64(), terms);
            EXPECT_TRUE(ok);
            EXPECT_TRUE(world.recorder.texts().isEmpty()) << world.recorder.texts().join(QLatin1Char('\n')).toStdString();
        }
    }
}

// Evaluating the expression reads values.loop.self, whose getProperty() evaluates the same
// expression again, and so on until the limit cuts it off.
TEST(expression_attributes, RecursionThroughAPropertyStopsAtTheLimit)
{
    // A property whose value is computed by the expression that reads it.
    class Recursive : public TestValues
    {
    public:
        Recursive() : TestValues(QStringLiteral("loop")) {}
        bool getProperty(const Property& property, ExpressionValue& out) override
        {
            if (property.localName() != QLatin1String("self") || !expression)
                return TestValues::getProperty(property, out);
            // The outcome of evaluate() is dropped and true returned, so the outer evaluations
            // cannot learn of the cut-off from getProperty(); they must fail all the same, as
            // checked below.
            expression->evaluate(out);
            return true;
        }
        Expression* expression = nullptr;
    };
    ExpressionWorld world;
    auto* element = new Recursive;
    Property* self = element->add(QStringLiteral("self"));
    ASSERT_NE(self, nullptr);
    element->expression = world.expression(QStringLiteral("values.loop.self + 1"), element);
    world.recorder.clear();
    // The evaluation that passes the limit fails, and so does every one that read through it: none
    // gives a number counted from the cut-off. Said once, where the limit was met.
    ExpressionValue result(7);
    EXPECT_FALSE(element->expression->evaluate(result));
    EXPECT_EQ(result.kind(), ExpressionValue::KindString);
    EXPECT_TRUE(result.toString().isEmpty());
    EXPECT_EQ(element->messageTexts(),
              QStringList{QStringLiteral("Error evaluating 'values.loop.self + 1': The expression recurses infinitely.")});
}

// The unknown name in the second statement fails the whole text, so the valid assignment before it
// must not run either.
TEST(expression_attributes, FailedCompilationNeverRuns)
{
    ExpressionWorld world;
    world.values->add(QStringLiteral("a"), ExpressionValue(0));
    Expression* expression = world.expression(QStringLiteral("values.a = 1; nosuch"));
    world.recorder.clear();
    ExpressionValue result;
    // The first evaluate() also compiles the text, so two messages come out: one for the unknown
    // name, one for the evaluation that could not go ahead.
    EXPECT_FALSE(expression->evaluate(result));
    EXPECT_EQ(world.recorder.texts(),
              (QStringList{QStringLiteral(
                               "Expression 'nosuch' is invalid. Expression contains an unknown element or property name."),
                           QStringLiteral("Error evaluating 'values.a = 1; nosuch': Expression contains an unknown "
                                          "element or property name.")}));
    EXPECT_EQ(expression->root(), nullptr);

    world.recorder.clear();
    // The failed compilation is remembered: a further call does not parse again and gives a
    // single, different message.
    EXPECT_FALSE(expression->evaluate(result));
    EXPECT_EQ(world.recorder.texts(),
              QStringList{QStringLiteral(
                  "Error evaluating 'values.a = 1; nosuch': Expression was parsed already but unsuccessfully.")});
    EXPECT_EQ(world.values->get(QStringLiteral("a")).toInt64(), 0);
    // The write count also rules out an assignment that was made and then undone; add() does not
    // count as a write.
    EXPECT_EQ(world.values->writes, 0);

    // A statement list skips it silently.
    world.recorder.clear();
    const QList<Expression*> list{expression};
    evaluateExpressionList(&list);
    EXPECT_TRUE(world.recorder.texts().isEmpty());
    EXPECT_EQ(world.values->writes, 0);

    // A new text compiles again.
    expression->setText(QStringLiteral("values.a = 1"));
    EXPECT_TRUE(expression->evaluate(result));
    EXPECT_EQ(world.values->get(QStringLiteral("a")).toInt64(), 1);
}

TEST(expression_attributes, FailuresAreReportedOnTheOwner)
{
    ExpressionWorld world;
    world.recorder.clear();
    bool ok = true;
    world.evaluate(QStringLiteral("count(1,,2)"), &ok, world.values);
    EXPECT_FALSE(ok);
    EXPECT_EQ(world.values->messageTexts(), QStringList{QStringLiteral("Error evaluating 'count(1,,2)': Unknown error.")});
    // Without an owner, a script warning.
    world.recorder.clear();
    world.evaluate(QStringLiteral("count(1,,2)"));
    ASSERT_EQ(world.recorder.messages().size(), 1u);
    EXPECT_EQ(world.recorder.messages().front().type(), DiagnosticMessage::ScriptWarning);
}

// Unlike a sequence inside one text, where a failing statement stops the rest, a list goes on
// after a failure and reports nothing.
TEST(expression_attributes, StatementListsRunEveryStatement)
{
    ExpressionWorld world;
    world.values->add(QStringLiteral("a"));
    world.values->add(QStringLiteral("c"));
    const QList<Expression*> list{world.expression(QStringLiteral("values.a = 1")),
                                  world.expression(QStringLiteral("count(1,,2)")),
                                  world.expression(QStringLiteral("values.c = 3"))};
    // With compilation done first, a message recorded after the clear could only come from running
    // the list.
    for (Expression* expression : list)
        expression->compile();
    world.recorder.clear();
    evaluateExpressionList(&list);
    EXPECT_EQ(world.values->get(QStringLiteral("a")).toInt64(), 1);
    EXPECT_EQ(world.values->get(QStringLiteral("c")).toInt64(), 3);
    EXPECT_TRUE(world.recorder.texts().isEmpty());
    evaluateExpressionList(nullptr);
}

// Text is trimmed when an expression is constructed, yet setText() compares the new text as given.
// Setting "1 + 1" matches and keeps the compiled tree, while " 1 + 1" with its leading blank
// differs and drops it.
TEST(expression_attributes, TextChangesAndConstruction)
{
    ExpressionWorld world;
    Expression* expression = world.expression(QStringLiteral("  1 + 1  "));
    EXPECT_EQ(expression->text(), QStringLiteral("1 + 1"));
    ExpressionValue result;
    ASSERT_TRUE(expression->evaluate(result));
    ExpressionNode* tree = expression->root();
    expression->setText(QStringLiteral("1 + 1"));
    EXPECT_TRUE(expression->isCompiled());
    EXPECT_EQ(expression->root(), tree);
    expression->setText(QStringLiteral(" 1 + 1"));
    EXPECT_FALSE(expression->isCompiled());
    ASSERT_TRUE(expression->evaluate(result));
    expression->setNumber(2.5);
    EXPECT_EQ(expression->text(), QStringLiteral("2.5"));
    expression->setExtent(VTExtent(3, VTExtent::Mm));
    EXPECT_EQ(expression->text(), QStringLiteral("3mm"));
    ASSERT_TRUE(expression->evaluate(result));
    EXPECT_EQ(result.kind(), ExpressionValue::KindExtent);

    // The number is written with 19 significant digits, which shows the double nearest to 0.1
    // rather than 0.1 itself.
    EXPECT_EQ(Expression(nullptr, 0.1, VTExtent::In).text(), QStringLiteral("0.1000000000000000056in"));
    const int before = world.script->expressionList.size();
    auto* fromValue = new Expression(nullptr, ExpressionValue(QStringLiteral("\"q\"")));
    EXPECT_EQ(fromValue->text(), QStringLiteral("\"q\""));
    auto* bare = new Expression(nullptr, ExpressionValue(QStringLiteral("values")));
    auto* copy = new Expression(world.values, *bare, VTExtent::Px);
    EXPECT_EQ(copy->defaultUnit(), VTExtent::Px);
    // An expression joins the script's list when it is constructed, with or without an owner.
    EXPECT_EQ(world.script->expressionList.size(), before + 3);
    // A string value without quotes becomes a name.
    ASSERT_TRUE(bare->evaluate(result));
    EXPECT_EQ(result.kind(), ExpressionValue::KindElement);
}

TEST(expression_attributes, EvaluateStringUnquotes)
{
    ExpressionWorld world;
    Expression* expression = world.expression(QStringLiteral("concat(\"a\", \"b\")"));
    EXPECT_EQ(expression->evaluateString(), QStringLiteral("ab"));
    EXPECT_EQ(expression->value().text(), QStringLiteral("ab"));
    EXPECT_EQ(world.expression(QStringLiteral("6 / 4"))->evaluateString(), QStringLiteral("1.5"));
}

// The screen is 1920 by 1080 pixels over 480 by 270 mm, which makes 4 pixels a millimetre, so 2mm
// gives 8. The last argument picks the axis a percentage refers to: 50% is 960 of the width or 540
// of the height.
TEST(expression_attributes, EvaluatePixelsThroughTheDisplay)
{
    ExpressionWorld world;
    TestGraphics display;
    display.addScreen(1920, 1080, 60, 480, 270);
    EXPECT_EQ(world.expression(QStringLiteral("50%"))->evaluatePixels(0, false), 960);
    EXPECT_EQ(world.expression(QStringLiteral("50%"))->evaluatePixels(0, true), 540);
    // The sum has no unit of its own, so the default unit applies: 25% of 1920 is 480 pixels.
    // value() still holds the plain 25.
    auto* percent = new Expression(nullptr, QStringLiteral("10 + 15"), VTExtent::Pct);
    EXPECT_EQ(percent->evaluatePixels(0, false), 480);
    EXPECT_EQ(percent->value().toInt64(), 25);
    EXPECT_EQ(world.expression(QStringLiteral("2mm"))->evaluatePixels(0, false), 8);
}

// No TestGraphics is set up here, so the conversion fails even for a size already in pixels. The 0
// returned could also be a real size; the message tells the two apart.
TEST(expression_attributes, EvaluatePixelsWithoutADisplayFailsLoudly)
{
    ExpressionWorld world;
    world.recorder.clear();
    EXPECT_EQ(world.expression(QStringLiteral("10px"))->evaluatePixels(0, false), 0);
    ASSERT_FALSE(world.recorder.texts().isEmpty());
    EXPECT_TRUE(world.recorder.texts().last().contains(QStringLiteral("valueToCanvasPixels")));
    EXPECT_TRUE(world.recorder.texts().last().contains(QStringLiteral("failed")));
}

// The return value is where a search can go on. In the first text the section opens at 2 and its
// closing mark ends at 10, so 11 is the index of c. The section comes back without its marks and
// outer blanks.
TEST(expression_attributes, EmbeddedSections)
{
    QString section = QStringLiteral("untouched");
    EXPECT_EQ(nextEmbeddedExpression(QStringLiteral("ab<% 1+2 %>cd"), 2, section), 11);
    EXPECT_EQ(section, QStringLiteral("1+2"));
    section = QStringLiteral("untouched");
    // An unclosed section gives 11 again, this time the length of the text, and leaves section
    // unchanged, so the position alone does not tell whether one was found.
    EXPECT_EQ(nextEmbeddedExpression(QStringLiteral("ab<% 1+2 cd"), 2, section), 11);
    EXPECT_EQ(section, QStringLiteral("untouched"));
    EXPECT_EQ(nextEmbeddedExpression(QStringLiteral("abc"), 0, section), 3);
    EXPECT_EQ(nextEmbeddedExpression(QStringLiteral("abc"), -1, section), -1);
}

TEST(expression_attributes, WithoutAScriptOnlyLiteralsCompile)
{
    // The test depends on no script being current, so worlds of earlier tests must have cleared
    // the pointer when they were destroyed.
    ASSERT_EQ(currentScript, nullptr);
    testsupport::MessageRecorder recorder;
    Expression sum(nullptr, QStringLiteral("(1 + 2) * M_PI"), -1);
    ExpressionValue result;
    EXPECT_TRUE(sum.evaluate(result));
    EXPECT_DOUBLE_EQ(result.toDouble(), 3 * 3.141592653589793);
    Expression name(nullptr, QStringLiteral("values.x"), -1);
    EXPECT_FALSE(name.evaluate(result));
    EXPECT_EQ(name.compileError(), ExpressionUnknownName);
    // Both messages belong to the failed name, one from compiling and one from evaluating; the sum
    // adds none.
    EXPECT_EQ(recorder.texts().size(), 2);
}
