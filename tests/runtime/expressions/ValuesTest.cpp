/*
 * Checks how the values, parameters and expressions elements of a script take their definitions,
 * give their contents to expressions and report what goes wrong. ValuesElementWorld supplies a
 * script still being built: define() hands an element its text, parse() must then be called to
 * turn that text into named entries, and value() reads or assigns them through ordinary
 * expressions. Several tests clear isBuilding after parsing, before they read or assign. Messages
 * are checked on the element that holds the entry, or in the world's recorder for an expression
 * without an element.
 */
#include "BuiltinTestSupport.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/expressions/Expressions.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/expressions/Parameters.h"
#include "runtime/model/Property.h"
#include "runtime/expressions/Values.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// A Script being built, with its built-in objects, to which definitions are handed as the build does.
struct ValuesElementWorld : BuiltinWorld
{
    ValuesElementWorld()
    {
        script->createBuiltInElements();
        script->isBuilding = true;
    }

    // Hands over the whole text but does not parse it, so several definitions can be collected
    // before one parse(). createElement() may return an element that exists already, as it does
    // for a second values definition. The null check is an EXPECT because gtest's ASSERT macros
    // work only in functions returning void; the if then guards the use.
    Element* define(int type, const char* body)
    {
        Element* element = script->createElement(type, QString());
        EXPECT_NE(element, nullptr);
        if (element) {
            const QString text = QString::fromUtf8(body);
            element->setDefinition(text, 0, text.size());
        }
        return element;
    }

    // Also serves for assignments, such as values.a = 5. A failed evaluation fails the test, so
    // where a failure is expected the tests call evaluate() directly.
    ExpressionValue value(const char* text)
    {
        bool ok = false;
        const ExpressionValue result = evaluate(QString::fromUtf8(text), &ok);
        EXPECT_TRUE(ok) << text;
        return result;
    }

    static QStringList messageTexts(const Element* element)
    {
        QStringList texts;
        for (const DiagnosticMessage& message : element->messages)
            texts.append(message.typeName() + QLatin1String(": ") + message.text());
        return texts;
    }
};

} // namespace

TEST(values_elements, EveryDefinitionAddsToTheOneElement)
{
    ValuesElementWorld world;
    Element* first = world.define(ElementType::values, "/a = 1 /b = values.a + 1");
    Element* second = world.define(ElementType::values, "/c = \"three\"");
    ASSERT_EQ(first, second);
    ASSERT_EQ(first, world.script->values);
    // One parse() covers the texts of both definitions. b reads a, defined before it, and gets 1 +
    // 1 = 2.
    first->parse();
    EXPECT_EQ(world.value("values.a").intValue(), 1);
    EXPECT_EQ(world.value("values.b").intValue(), 2);
    EXPECT_EQ(world.value("values.c").toString(), QStringLiteral("three"));
    EXPECT_EQ(world.value("values.name").toString(), QStringLiteral("values"));
    EXPECT_TRUE(first->attributes.isEmpty());
    EXPECT_TRUE(first->messages.isEmpty());
    // a, b and c make up the three entries; name can be read from the same element but is not in
    // the list.
    EXPECT_EQ(world.script->valueList.size(), 3);
}

TEST(values_elements, ADuplicateNameKeepsItsFirstValueAndWarnsOnce)
{
    ValuesElementWorld world;
    Element* values = world.define(ElementType::values, "/x = 1 /y = 2 /x = 3");
    values->parse();
    EXPECT_EQ(world.value("values.x").intValue(), 1);
    EXPECT_EQ(ValuesElementWorld::messageTexts(values),
              QStringList{QStringLiteral("ScriptWarning: The value 'x' is defined more than once.")});
    EXPECT_EQ(values->messages.first().attributeName(), QStringLiteral("x"));

    // Parameters say the same; named expressions drop a duplicate without a word.
    Element* parameters = world.define(ElementType::parameters, "/x = 1 /x = 2");
    parameters->parse();
    EXPECT_EQ(ValuesElementWorld::messageTexts(parameters),
              QStringList{QStringLiteral("ScriptWarning: The value 'x' is defined more than once.")});
    Element* expressions = world.define(ElementType::expressions, "/x = 1 /x = 2");
    expressions->parse();
    EXPECT_TRUE(expressions->messages.isEmpty());
    EXPECT_EQ(world.value("expressions.x").intValue(), 1);
}

// b is computed once, while parsing, and stays 1 after a becomes 5. The named expression is
// computed when it is read, so e is 5 * 10 = 50.
TEST(values_elements, ValuesKeepTheirBuildTimeValueWhileNamedExpressionsFollow)
{
    ValuesElementWorld world;
    Element* values = world.define(ElementType::values, "/a = 1 /b = values.a");
    Element* expressions = world.define(ElementType::expressions, "/e = values.a * 10");
    values->parse();
    expressions->parse();
    world.script->isBuilding = false;

    world.value("values.a = 5");
    EXPECT_EQ(world.value("values.b").intValue(), 1);
    EXPECT_EQ(world.value("expressions.e").intValue(), 50);

    // Assigning to a named expression makes it that constant.
    world.value("expressions.e = 5");
    world.value("values.a = 7");
    // Still 5, not 70: the assignment replaced the text values.a * 10 and with it the link to a.
    EXPECT_EQ(world.value("expressions.e").intValue(), 5);
    auto* named = static_cast<Expressions*>(expressions);
    ASSERT_EQ(named->expressionMap.size(), 1);
    EXPECT_EQ(named->expressionMap.value(QStringLiteral("expressions.e"))->text(), QStringLiteral("5"));
}

// Each named expression counts its own nesting: a chain of them, and a sum that reads another long
// sum, give their values as long as each text is within the limit.
TEST(values_elements, NamedExpressionsReadingOneAnotherEachKeepTheirOwnLimit)
{
    ValuesElementWorld world;
    // s260 is reached through 260 nested reads, although each text is short: s1 is 0 + 1, and
    // every further link adds one.
    QString text = QStringLiteral("/s0 = 0");
    for (int k = 1; k <= 260; ++k)
        text += QStringLiteral(" /s%1 = expressions.s%2 + 1").arg(k).arg(k - 1);
    QString b = QStringLiteral("1");
    for (int term = 2; term <= 300; ++term)
        b += QStringLiteral(" + 1");
    // a starts with b and adds 249 ones: 300 + 249 = 549. last adds up 249 ones first and reads b
    // as its final term, which gives the same 549, so b is entered from either end of a long sum.
    QString a = QStringLiteral("expressions.b");
    QString last = QStringLiteral("1");
    for (int term = 2; term <= 250; ++term)
        a += QStringLiteral(" + 1");
    for (int term = 2; term <= 249; ++term)
        last += QStringLiteral(" + 1");
    last += QStringLiteral(" + expressions.b");
    text += QStringLiteral(" /b = %1 /a = %2 /last = %3").arg(b, a, last);
    const QByteArray body = text.toUtf8();
    Element* expressions = world.define(ElementType::expressions, body.constData());
    expressions->parse();
    world.script->isBuilding = false;
    world.recorder.clear();

    EXPECT_EQ(world.value("expressions.s260").toInt64(), 260);
    EXPECT_EQ(world.value("expressions.a").toInt64(), 549);
    EXPECT_EQ(world.value("expressions.last").toInt64(), 549);
    EXPECT_TRUE(world.recorder.texts().isEmpty()) << world.recorder.texts().join(QLatin1Char('|')).toStdString();
}

// A chain deeper than the stack can follow fails where it would have run out instead of crashing,
// says so once there and once for the expression read, and gives no number.
TEST(values_elements, AChainDeeperThanTheStackHoldsFailsWithoutANumber)
{
    ValuesElementWorld world;
    // c200000 reads c199999 and so on down to c0, so evaluation goes further into the stack with
    // each link. The single texts are short, so their own nesting is not what stops the chain.
    constexpr int links = 200000;
    QString text = QStringLiteral("/c0 = 0");
    for (int k = 1; k <= links; ++k)
        text += QStringLiteral(" /c%1 = expressions.c%2 + 1").arg(k).arg(k - 1);
    const QByteArray body = text.toUtf8();
    Element* expressions = world.define(ElementType::expressions, body.constData());
    expressions->parse();
    world.script->isBuilding = false;
    world.recorder.clear();

    bool ok = true;
    const ExpressionValue deep = world.evaluate(QStringLiteral("expressions.c%1").arg(links), &ok);
    EXPECT_EQ(deep.kind(), ExpressionValue::KindString);
    EXPECT_TRUE(deep.toString().isEmpty()) << deep.toString().toStdString();
    EXPECT_FALSE(ok);
    const QString tooDeep = QStringLiteral("The expression nests too deeply.");
    // Where the stack ran short, and none of the links between.
    const QStringList said = ValuesElementWorld::messageTexts(expressions);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.first().endsWith(QLatin1String(": ") + tooDeep)) << said.first().toStdString();
    // The expression read, which has no element.
    EXPECT_TRUE(world.recorder.texts().contains(QStringLiteral("Error evaluating 'expressions.c%1': ").arg(links) + tooDeep))
        << world.recorder.texts().join(QLatin1Char('|')).toStdString();

    // The same chain read from a short way down still gives its value.
    EXPECT_EQ(world.value("expressions.c1000").toInt64(), 1000);
}

// A failing named expression's messages name its own setting, whichever was read before it.
TEST(values_elements, AFailingNamedExpressionNamesItsOwnSetting)
{
    ValuesElementWorld world;
    Element* expressions = world.define(ElementType::expressions, "/e1 = log(0) /e2 = 1 /e3 = 2 /e4 = ln(-1)");
    expressions->parse();
    world.script->isBuilding = false;
    expressions->messages.clear();
    // The good settings e2 and e3 are read between the failing ones, and e1 is read again last, so
    // a name kept from the previous read would show up in the messages.
    for (const char* name : {"expressions.e1", "expressions.e2", "expressions.e3", "expressions.e4", "expressions.e1"}) {
        bool ok = true;
        world.evaluate(QString::fromLatin1(name), &ok);
    }
    QStringList named;
    for (const DiagnosticMessage& message : expressions->messages)
        named << message.attributeName() + QLatin1Char(' ') + message.text();
    const QString outOfRange = QStringLiteral("A parameter or result was out of range.");
    // A failed read gives three messages, from the inside out: the function call, the whole
    // expression, the property read. All three carry the setting's name.
    const auto failing = [&](const char* name, const char* text) {
        return QStringList{QStringLiteral("%1 Error evaluating function '%2': ").arg(QLatin1String(name), QLatin1String(text))
                               + outOfRange,
                           QStringLiteral("%1 Error evaluating '%2': ").arg(QLatin1String(name), QLatin1String(text)) + outOfRange,
                           QStringLiteral("%1 Failed to get the value of property '%1' on element 'expressions'.")
                               .arg(QLatin1String(name))};
    };
    EXPECT_EQ(named, failing("e1", "log(0)") + failing("e4", "ln(-1)") + failing("e1", "log(0)"));
}

// A right side that fails keeps the value as it was, whether it fails by itself or reads a named
// expression that fails: never the number the failure left behind (-inf, nan).
TEST(values_elements, AFailedRightSideKeepsThePreviousValue)
{
    // The failure arises in the right side itself, one read away in a named expression, or one
    // read away inside a sum.
    const char* const rightSides[] = {"log(0)", "expressions.lg", "expressions.nan", "expressions.lg + 1"};
    for (const char* right : rightSides) {
        SCOPED_TRACE(right);
        // Each right side gets a fresh world, since the last step of a pass changes values.c to 4.
        ValuesElementWorld world;
        Element* values = world.define(ElementType::values, "/c = 3");
        Element* expressions = world.define(ElementType::expressions, "/lg = log(0) /nan = ln(-1) /ok = 4");
        values->parse();
        expressions->parse();
        world.script->isBuilding = false;
        bool ok = true;
        world.evaluate(QStringLiteral("values.c = ") + QLatin1String(right), &ok);
        const ExpressionValue kept = world.value("values.c");
        // The kind is checked as well: -inf or nan would be a double, not an integer.
        EXPECT_EQ(kept.kind(), ExpressionValue::KindInteger) << kept.toString().toStdString();
        EXPECT_EQ(kept.intValue(), 3);
        // A right side that reads well still assigns.
        world.value("values.c = expressions.ok");
        EXPECT_EQ(world.value("values.c").intValue(), 4);
    }
}

TEST(values_elements, ValuesAndParametersOfOneNameDiffer)
{
    ValuesElementWorld world;
    Element* values = world.define(ElementType::values, "/n = 1");
    Element* parameters = world.define(ElementType::parameters, "/n = 2");
    values->parse();
    parameters->parse();
    EXPECT_NE(static_cast<Element*>(world.script->parameters), static_cast<Element*>(world.script->values));
    EXPECT_EQ(world.value("values.n").intValue(), 1);
    EXPECT_EQ(world.value("parameters.n").intValue(), 2);
    EXPECT_EQ(world.script->parameters->typeId(), int(ElementType::parameters));
}

// A failing definition spoils its own entry and no other: bad can still be read without an error
// but is of kind empty, and good after it is parsed as usual.
TEST(values_elements, AFailedInitialExpressionLeavesTheValueEmpty)
{
    ValuesElementWorld world;
    Element* values = world.define(ElementType::values, "/bad = sqrt(1, 2) /good = 4");
    values->parse();
    EXPECT_EQ(world.value("values.bad").kind(), ExpressionValue::KindEmpty);
    EXPECT_EQ(world.value("values.good").intValue(), 4);
    const QString wrongCount = QStringLiteral("Expression contains the wrong number of arguments in a function call.");
    // One failure gives two errors, the function call first and then the whole expression.
    EXPECT_EQ(ValuesElementWorld::messageTexts(values),
              (QStringList{QStringLiteral("ScriptError: Error evaluating function 'sqrt(1, 2)': ") + wrongCount,
                           QStringLiteral("ScriptError: Error evaluating 'sqrt(1, 2)': ") + wrongCount}));
}

// Copying goes by the target's names: a and c are found in the source and overwritten, b is not
// found and keeps 2. The return value says whether every name was found, hence false here and true
// the other way round, where the source holds both a and c.
TEST(values_elements, CopyValuesFromCopiesEveryNameItFinds)
{
    ValuesElementWorld world;
    Element* values = world.define(ElementType::values, "/a = 1 /b = 2 /c = 3");
    values->parse();
    auto* target = static_cast<Values*>(values);
    {
        // The next script of a batch, with its own values element.
        auto next = std::make_unique<Script>();
        next->registerProperties();
        next->createBuiltInElements();
        Element* other = next->createElement(ElementType::values, QString());
        const QString body = QStringLiteral("/a = 10 /c = \"thirty\"");
        other->setDefinition(body, 0, body.size());
        other->parse();

        EXPECT_FALSE(target->copyValuesFrom(static_cast<Values*>(other)));
        // Names are looked up without regard to case.
        EXPECT_EQ(target->findValue(QStringLiteral("VALUES.A"))->value().intValue(), 10);
        EXPECT_EQ(target->findValue(QStringLiteral("values.b"))->value().intValue(), 2);
        EXPECT_EQ(target->findValue(QStringLiteral("values.c"))->value().toString(), QStringLiteral("thirty"));
        EXPECT_TRUE(static_cast<Values*>(other)->copyValuesFrom(target));
        // With no source there is nothing to copy, and that counts as success.
        EXPECT_TRUE(target->copyValuesFrom(nullptr));
    }
    // The second script was destroyed at the end of the block, and the first must be the current
    // one again.
    EXPECT_EQ(currentScript, world.script.get());
}

// The diagnostics dump shows a script's own value under the custom property id.
TEST(values_elements, DumpLineOfAValue)
{
    ValuesElementWorld world;
    Element* values = world.define(ElementType::values, "/r = round(-2.5) /f = format(\"%.2f\", 3.14159)");
    values->parse();
    QString line;
    world.script->findProperty(QStringLiteral("values.r"), nullptr)->writeDiagnosticLine(line);
    world.script->findProperty(QStringLiteral("values.f"), nullptr)->writeDiagnosticLine(line);
    EXPECT_EQ(line, QStringLiteral("values\tvalues\tr\t-2\t-1\t349\nvalues\tvalues\tf\t3.14\t-1\t349\n"));
}
