/*
 * Pins down what the parser makes of script text: values, tree shapes, error codes and the wording
 * of reports. The tests work through an ExpressionWorld, which either evaluates a text for its
 * value or only compiles it for its code; some keep the Expression itself to look at its nodes or
 * to evaluate it again. Reports are read from the recorder when the expression has no owner, and
 * from the owner's messages when it has one. The recorder gathers messages over the whole test, so
 * it is cleared before a step whose exact texts are compared.
 */
#include "runtime/expressions/ExpressionNode.h"
#include "runtime/expressions/ExpressionParser.h"

#include "ExpressionTestSupport.h"

#include <gtest/gtest.h>

using namespace vortelan;

TEST(expression_parser, PrecedenceAndGrouping)
{
    ExpressionWorld world;
    // Arithmetic groups to the left and comparisons to the right: 10 - 4 - 3 is 6 - 3, but 1 < 2 <
    // 3 is 1 < 1, hence 0, where grouping to the left would give 1. Likewise && binds tighter than
    // ||, so 1 || 0 && 0 is 1 || 0; taken from left to right it would be 0. A unit survives the
    // sum in 10px + 5. Values are compared as text, which is why strings keep their quotes.
    const struct
    {
        const char* text;
        const char* value;
    } cases[] = {
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"10 - 4 - 3", "3"},
        {"2 * -3", "-6"},
        {"-2 * 3", "-6"},
        {"8 / 2 / 2", "2"},
        {"1 < 2 < 3", "0"},   // 1 < (2 < 3)
        {"3 == 3 == 1", "0"}, // 3 == (3 == 1)
        {"1 || 0 && 0", "1"},
        {"!0", "1"},
        {"-(2 + 3)", "-5"},
        {"+5", "5"},
        {"(1)(2)", "1"},
        {"#123", "123"},
        {"true + TRUE", "2"},
        {"M_PI", "3.141592653589793116"},
        {"\"a b\"", "\"a b\""},
        {"\"x~\"y\"", "\"x\"y\""},
        {"10px + 5", "15px"},
        {"50%", "50pct"},
        {"2 >= 2", "1"},
        {"2 <= 1", "0"},
        {"2 > 1", "1"},
        {"2 != 2", "0"},
    };
    for (const auto& c : cases) {
        // Starts as false, so success has to be reported by the evaluation itself.
        bool ok = false;
        const ExpressionValue value = world.evaluate(QString::fromUtf8(c.text), &ok);
        EXPECT_TRUE(ok) << c.text;
        EXPECT_EQ(value.toText(), QString::fromUtf8(c.value)) << c.text;
    }
}

TEST(expression_parser, ColoursAndConstants)
{
    ExpressionWorld world;
    // Six hex digits make a colour with its alpha set to FF, whereas the three digits of #123
    // further down make a plain integer.
    ExpressionValue value = world.evaluate(QStringLiteral("#FF0000"));
    EXPECT_EQ(value.kind(), ExpressionValue::KindColor);
    EXPECT_EQ(value.color().toArgb(), 0xFFFF0000u);
    value = world.evaluate(QStringLiteral("cornflowerblue"));
    EXPECT_EQ(value.kind(), ExpressionValue::KindColor);
    value = world.evaluate(QStringLiteral("#123"));
    EXPECT_EQ(value.kind(), ExpressionValue::KindInteger);
    EXPECT_EQ(value.toInt64(), 123);
    // Constants are found in lower case too; the table above has M_PI in upper case.
    value = world.evaluate(QStringLiteral("m_sqrt2"));
    EXPECT_DOUBLE_EQ(value.toDouble(), 1.4142135623730951);
}

TEST(expression_parser, Assignments)
{
    ExpressionWorld world;
    world.values->add(QStringLiteral("a"));
    world.values->add(QStringLiteral("b"));
    world.values->add(QStringLiteral("n"), ExpressionValue(5));

    bool ok = false;
    // Assignment groups to the right and yields what it stored: b takes 3, a takes the result of
    // that, and the whole expression is 3.
    EXPECT_EQ(world.evaluate(QStringLiteral("values.a = values.b = 3"), &ok).toInt64(), 3);
    EXPECT_TRUE(ok);
    EXPECT_EQ(world.values->get(QStringLiteral("a")).toInt64(), 3);
    EXPECT_EQ(world.values->get(QStringLiteral("b")).toInt64(), 3);

    // Compound assignments start from the stored value: 5 + 2 = 7, then 7 - 10 = -3.
    world.evaluate(QStringLiteral("values.n += 2"));
    EXPECT_EQ(world.values->get(QStringLiteral("n")).toInt64(), 7);
    world.evaluate(QStringLiteral("values.n -= 10"));
    EXPECT_EQ(world.values->get(QStringLiteral("n")).toInt64(), -3);
    // Statements run in order, so the second reads what the first has just stored. The quotes are
    // part of the stored text and are copied along.
    world.evaluate(QStringLiteral("values.a = \"text\"; values.b = values.a"));
    EXPECT_EQ(world.values->get(QStringLiteral("b")).toText(), QStringLiteral("\"text\""));
    // Whitespace outside quotes does not matter; inside it is kept.
    world.evaluate(QStringLiteral("values.a=\" x \""));
    EXPECT_EQ(world.values->get(QStringLiteral("a")).toText(), QStringLiteral("\" x \""));

    // Plain assignments can be chained, but there is no *= and a += cannot stand inside another.
    // Both texts end with the code for an unknown name, not with a syntax error.
    EXPECT_EQ(world.compileCode(QStringLiteral("values.n *= 2")), ExpressionUnknownName);
    EXPECT_EQ(world.compileCode(QStringLiteral("values.n += values.n += 1")), ExpressionUnknownName);
}

TEST(expression_parser, IfChains)
{
    ExpressionWorld world;
    world.values->add(QStringLiteral("x"));
    world.values->add(QStringLiteral("y"));
    world.values->add(QStringLiteral("a"), ExpressionValue(0));
    world.values->add(QStringLiteral("b"), ExpressionValue(1));

    Expression* chain = world.expression(QStringLiteral("if (values.a) values.x = 1; else values.x = 2"));
    ASSERT_EQ(chain->compile(), 0);
    // The root has one child for each branch, here the if and the else.
    ASSERT_EQ(chain->root()->children.size(), 2u);
    ExpressionValue result;
    EXPECT_TRUE(chain->evaluate(result));
    EXPECT_EQ(world.values->get(QStringLiteral("x")).toInt64(), 2);

    Expression* blocks = world.expression(
        QStringLiteral("if (values.a) { values.x = 1; values.y = 2 } else if (values.b) values.y = 3"));
    ASSERT_EQ(blocks->compile(), 0);
    ASSERT_EQ(blocks->root()->children.size(), 2u);
    // Statements in braces become children of the branch's body node, in this case the two
    // assignments. They are compiled but not run, as a is 0; b is 1, so the second branch stores 3
    // in y.
    EXPECT_EQ(blocks->root()->children[0]->body->children.size(), 2u);
    EXPECT_TRUE(blocks->evaluate(result));
    EXPECT_EQ(world.values->get(QStringLiteral("y")).toInt64(), 3);

    // No branch taken: an empty value and success.
    EXPECT_TRUE(world.expression(QStringLiteral("if (0) 1; else if (0) 2"))->evaluate(result));
    // The holder was used by the evaluations above, so finding it empty shows that a chain without
    // a taken branch clears it.
    EXPECT_TRUE(result.isEmpty());
    // The comparison has a tolerance: a difference of 0.0000001 still counts as equal.
    EXPECT_EQ(world.evaluate(QStringLiteral("if (1.0000001 == 1) \"same\"; else \"differs\"")).toString(),
              QStringLiteral("same"));
    // An else goes with the nearest if.
    EXPECT_EQ(world.evaluate(QStringLiteral("if (1) if (0) 5; else 6")).toInt64(), 6);
    // The else belongs to the inner if, which is never reached. Had it belonged to the outer one,
    // the result would be 6.
    EXPECT_TRUE(world.evaluate(QStringLiteral("if (0) if (1) 5; else 6")).isEmpty());
    // Text in front of a chain is not parsed; the chain is.
    EXPECT_EQ(world.evaluate(QStringLiteral("values.x = if (1) 7;")).toInt64(), 7);
    // The assignment in front of the chain did not take place: x keeps the 2 stored by the first
    // chain.
    EXPECT_EQ(world.values->get(QStringLiteral("x")).toInt64(), 2);
    // Keywords only as whole words outside quotes, case-insensitively.
    EXPECT_EQ(world.evaluate(QStringLiteral("IF (1) \"if\"; ELSE 0")).toString(), QStringLiteral("if"));
    EXPECT_EQ(world.evaluate(QStringLiteral("if (0) 1; else  if (1) 2")).toInt64(), 2);
}

TEST(expression_parser, CallsOfFunctions)
{
    ExpressionWorld world;
    EXPECT_EQ(world.evaluate(QStringLiteral("concat(\"a\", concat(\"b\", \"c\"))")).toString(), QStringLiteral("abc"));
    // Empty parentheses mean no arguments at all, not one empty argument, which would make the
    // evaluation fail as in the last case of this test.
    EXPECT_EQ(world.evaluate(QStringLiteral("count()")).toInt64(), 0);
    // The comma inside the quotes does not separate arguments, so there are three.
    EXPECT_EQ(world.evaluate(QStringLiteral("count(1, (2), \"4,5\")")).toInt64(), 3);
    EXPECT_EQ(world.evaluate(QStringLiteral("COUNT(1,2)")).toInt64(), 2);
    // An unknown function is found when compiling, before any argument is evaluated.
    EXPECT_EQ(world.compileCode(QStringLiteral("nosuchfunction(1)")), ExpressionUnknownFunction);
    // An empty argument compiles and fails when evaluated.
    bool ok = true;
    world.evaluate(QStringLiteral("count(1,,2)"), &ok);
    EXPECT_FALSE(ok);
}

TEST(expression_parser, ErrorCodes)
{
    ExpressionWorld world;
    world.values->add(QStringLiteral("x"));
    world.values->addReadOnly(PropertyId::latency, ExpressionValue(1));
    // Blanks alone count as an empty text. The words elseif and gift contain a keyword but are
    // looked up as names. The parentheses of f(a;b) balance, yet the semicolon between them makes
    // the code that of an unmatched one, while a semicolon inside an if condition gives the
    // general code for an invalid expression.
    const struct
    {
        const char* text;
        int code;
    } cases[] = {
        {"", ExpressionEmpty},
        {"   ", ExpressionEmpty},
        {"\"abc", ExpressionUnmatchedQuote},
        {"(1 + 2", ExpressionUnmatchedParenthesis},
        {"1 + 2)", ExpressionUnmatchedParenthesis},
        {"{1", ExpressionUnmatchedBracket},
        {"1}", ExpressionUnmatchedBracket},
        {"\"a\" ~", ExpressionInvalidEscape},
        {"if values.x", ExpressionMissingParenthesis},
        {"if (1) {values.x = 1", ExpressionMissingCloseBrace},
        {"if (1; 2) 3", ExpressionInvalid},
        {"nosuch + 1", ExpressionUnknownName},
        {"a&b", ExpressionUnknownName},
        {"elseif + 1", ExpressionUnknownName},
        {"gift", ExpressionUnknownName},
        {"values.latency = 2", ExpressionReadOnlyAssignment},
        {"1 +", ExpressionSyntaxError},
        {"()", ExpressionSyntaxError},
        {"f(a;b)", ExpressionUnmatchedParenthesis},
        {"= 1", ExpressionSyntaxError},
    };
    // Nothing is evaluated here, so the assignment to the read-only latency is refused before a
    // write is tried.
    for (const auto& c : cases)
        EXPECT_EQ(world.compileCode(QString::fromUtf8(c.text)), c.code) << c.text;
}

TEST(expression_parser, ReportsTheInnermostFailingPartOnce)
{
    ExpressionWorld world;
    world.recorder.clear();
    EXPECT_EQ(world.compileCode(QStringLiteral("nosuch + 1")), ExpressionUnknownName);
    // Comparing the whole list shows that there is one report and that it names nosuch, not the
    // sum around it.
    EXPECT_EQ(world.recorder.texts(),
              QStringList{QStringLiteral(
                  "Expression 'nosuch' is invalid. Expression contains an unknown element or property name.")});
    // With no owner to charge, the report is posted as an execution error.
    EXPECT_EQ(world.recorder.messages().front().type(), DiagnosticMessage::ExecutionError);

    world.recorder.clear();
    EXPECT_EQ(world.compileCode(QStringLiteral("if values.x")), ExpressionMissingParenthesis);
    // The quoted text begins with a blank that the source does not have. It is part of the
    // expected message.
    EXPECT_EQ(world.recorder.texts(), QStringList{QStringLiteral("Expression ' if values.x' is invalid. Missing parenthesis.")});

    // With an owner the report goes to the owner as a script error.
    world.recorder.clear();
    EXPECT_EQ(world.compileCode(QStringLiteral("1 + nosuch"), world.values), ExpressionUnknownName);
    EXPECT_EQ(world.values->messageTexts(),
              QStringList{QStringLiteral(
                  "Expression 'nosuch' is invalid. Expression contains an unknown element or property name.")});
}

TEST(expression_parser, QuotedStringsAndEscapes)
{
    ExpressionWorld world;
    // A tilde turns n, t, r and f into control characters, and before a tilde or a quote it gives
    // that character alone. Before any other letter, as in ~x, both characters stay. A keyword
    // inside quotes is plain text.
    const struct
    {
        const char* text;
        const char* stored;
    } cases[] = {
        {"\"a~nb\"", "\"a\nb\""},  {"\"a~tb\"", "\"a\tb\""}, {"\"a~rb\"", "\"a\rb\""}, {"\"a~fb\"", "\"a\fb\""},
        {"\"a~~b\"", "\"a~b\""},   {"\"a~\"b\"", "\"a\"b\""}, {"\"a~xb\"", "\"a~xb\""}, {"\"\"", "\"\""},
        {"\" if \"", "\" if \""},
    };
    for (const auto& c : cases) {
        const ExpressionValue value = world.evaluate(QString::fromUtf8(c.text));
        EXPECT_EQ(value.kind(), ExpressionValue::KindString) << c.text;
        EXPECT_EQ(value.toText(), QString::fromUtf8(c.stored)) << c.text;
    }
    // toString leaves out the surrounding quotes that toText keeps.
    EXPECT_EQ(world.evaluate(QStringLiteral("\"a~nb\"")).toString(), QStringLiteral("a\nb"));
}

TEST(expression_parser, NamesOfElementsSelectorsAndNumberedProperties)
{
    ExpressionWorld world;
    TestSelector* pick = world.addSelector(QStringLiteral("pick"));
    world.values->add(QStringLiteral("item"));
    // A selector name draws at every evaluation.
    Expression* draw = world.expression(QStringLiteral("pick + pick"));
    ExpressionValue result;
    ASSERT_TRUE(draw->evaluate(result));
    // The sums fit draws of 1 + 2 and then 3 + 4. A value fixed at compilation, or drawn once for
    // each evaluation, would not bring the count to four.
    EXPECT_EQ(result.toInt64(), 3);
    ASSERT_TRUE(draw->evaluate(result));
    EXPECT_EQ(result.toInt64(), 7);
    EXPECT_EQ(pick->draws, 4);

    // An element by its qualified name, recorded as referenced by the owner.
    auto* other = new TestValues(QStringLiteral("other"));
    const ExpressionValue element = world.evaluate(QStringLiteral("values.other"), nullptr, world.values);
    EXPECT_EQ(element.kind(), ExpressionValue::KindElement);
    EXPECT_EQ(element.element(), other);
    EXPECT_TRUE(world.values->referencedElements.contains(other));

    // A numbered property whose stem exists is looked up at each evaluation.
    Expression* numbered = world.expression(QStringLiteral("values.item.2"));
    // Compiles although item.2 is not registered, because item is; without the stem the name would
    // be unknown.
    ASSERT_EQ(numbered->compile(), 0);
    EXPECT_EQ(numbered->root()->kind, ExpressionNode::KindPropertyName);
    ASSERT_TRUE(numbered->evaluate(result));
    EXPECT_EQ(result.kind(), ExpressionValue::KindString);
    // Reading the absent property succeeds with an empty string. The same compiled expression
    // finds 42 once the property exists.
    EXPECT_TRUE(result.text().isEmpty());
    world.values->add(QStringLiteral("item.2"), ExpressionValue(42));
    ASSERT_TRUE(numbered->evaluate(result));
    EXPECT_EQ(result.toInt64(), 42);
}

TEST(expression_parser, NestingIsBoundedWhenCompiled)
{
    ExpressionWorld world;
    world.recorder.clear();
    // Deep enough that a parser calling itself for each parenthesis would risk exhausting the
    // stack, so the depth has to be refused before such a descent.
    const QString parentheses = QString(100000, QLatin1Char('(')) + QLatin1Char('1') + QString(100000, QLatin1Char(')'));
    EXPECT_EQ(world.compileCode(parentheses), ExpressionNestsTooDeeply);
    // Nothing recurses in a deep text: the message says what is wrong with it.
    world.recorder.clear();
    const QString thousand = QString(1000, QLatin1Char('(')) + QLatin1Char('1') + QString(1000, QLatin1Char(')'));
    EXPECT_EQ(world.compileCode(thousand), ExpressionNestsTooDeeply);
    ASSERT_EQ(world.recorder.texts().size(), 1);
    EXPECT_TRUE(world.recorder.texts().first().endsWith(QLatin1String(" is invalid. The expression nests too deeply.")))
        << world.recorder.texts().first().toStdString();

    QString sum = QStringLiteral("1");
    for (int i = 1; i < 100000; ++i)
        sum += QStringLiteral("+1");
    // Length alone can be too deep: a sum without parentheses nests one level for each operator,
    // and rows of signs or of ifs are refused in the same way.
    EXPECT_EQ(world.compileCode(sum), ExpressionNestsTooDeeply);
    EXPECT_EQ(world.compileCode(QString(100000, QLatin1Char('-')) + QLatin1Char('1')), ExpressionNestsTooDeeply);
    EXPECT_EQ(world.compileCode(QString(100000, QLatin1Char('!')) + QLatin1Char('1')), ExpressionNestsTooDeeply);
    QString chain;
    for (int i = 0; i < 20000; ++i)
        chain += QStringLiteral("if(1)");
    EXPECT_EQ(world.compileCode(chain + QLatin1Char('1')), ExpressionNestsTooDeeply);

    // Deep but within the bound: compiles, and evaluates as far as evaluation allows.
    const QString deep = QString(600, QLatin1Char('(')) + QLatin1Char('1') + QString(600, QLatin1Char(')'));
    bool ok = false;
    // With 600 levels accepted and 1000 refused, the bound lies somewhere between; moving it
    // within that range leaves this test passing.
    EXPECT_EQ(world.evaluate(deep, &ok).toInt64(), 1);
    EXPECT_TRUE(ok);
}

TEST(expression_parser, ParserQuirksKeptAsWritten)
{
    ExpressionWorld world;
    world.values->add(QStringLiteral("x"), ExpressionValue(3));
    EXPECT_EQ(world.compileCode(QStringLiteral("f(a;b)")), ExpressionUnmatchedParenthesis);
    EXPECT_EQ(world.evaluate(QStringLiteral("(1)(2)")).toInt64(), 1);
    // Compiling accepts this text and evaluating it fails, so a compile code of 0 does not promise
    // a value.
    EXPECT_EQ(world.compileCode(QStringLiteral("!-1")), 0);
    world.recorder.clear();
    bool ok = true;
    world.evaluate(QStringLiteral("!-1"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(world.recorder.texts(), QStringList{QStringLiteral("Error evaluating '!-1': Unknown error.")});
    // x is registered, so the code does not mean that x itself is missing.
    EXPECT_EQ(world.compileCode(QStringLiteral("values.x *= 2")), ExpressionUnknownName);
    EXPECT_EQ(world.compileCode(QStringLiteral("a&b")), ExpressionUnknownName);
}

TEST(expression_parser, PlaceholderNamesFollowTheFactory)
{
    ExpressionWorld world;
    auto* trial = new TestValues(QStringLiteral("hidden"));
    // The first argument is the element NoTrial stands for. Its own name, hidden, plays no part in
    // the lookup.
    ExpressionParser::setPlaceholderElements(trial, nullptr, nullptr);
    const ExpressionValue value = world.evaluate(QStringLiteral("NoTrial"));
    EXPECT_EQ(value.kind(), ExpressionValue::KindElement);
    EXPECT_EQ(value.element(), trial);
    // The placeholders are set on the parser class, not on this world, so without the reset later
    // tests would meet a pointer to this trial.
    ExpressionParser::setPlaceholderElements(nullptr, nullptr, nullptr);
    EXPECT_EQ(world.compileCode(QStringLiteral("notrial")), ExpressionUnknownName);
}
