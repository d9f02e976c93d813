/*
 * Calls the built-in script functions and checks the error code, the kind of the result and its
 * value. Most tests go through BuiltinWorld's call or evaluate; a few use a Function or an
 * Expression directly, where the result holder or the call site itself is under test. The expect
 * helpers all demand ExpressionOk, so failing calls are checked by hand. Python supplies the
 * reference where it has the same function, and literals pin the rules that belong to the script
 * language.
 */
#include "BuiltinTestSupport.h"
#include "PythonReference.h"

#include "runtime/expressions/BuiltinFunctions.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/Element.h"
#include "runtime/model/KeywordTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vortelan;

namespace {

using Kind = ExpressionValue::Kind;

// The kind counts as much as the value: a function that returned 2.0 instead of 2 fails here. The
// text in what names the call, since a failure is reported at the helper's own line.
void expectInteger(const BuiltinWorld::Call& call, std::int64_t expected, const char* what)
{
    EXPECT_EQ(call.code, ExpressionOk) << what;
    EXPECT_EQ(call.result.kind(), ExpressionValue::KindInteger) << what;
    EXPECT_EQ(call.result.intValue(), expected) << what;
}

// Compares without tolerance, so it suits results that must be the very same double as the
// reference. A NaN never equals itself and needs std::isnan instead.
void expectReal(const BuiltinWorld::Call& call, double expected, const char* what)
{
    EXPECT_EQ(call.code, ExpressionOk) << what;
    EXPECT_EQ(call.result.kind(), ExpressionValue::KindDouble) << what;
    EXPECT_EQ(call.result.doubleValue(), expected) << what;
}

// With QString() as the expected text this asks for an empty string, which is a different result
// from KindEmpty, a value with nothing in it.
void expectText(const BuiltinWorld::Call& call, const QString& expected, const char* what)
{
    EXPECT_EQ(call.code, ExpressionOk) << what;
    EXPECT_EQ(call.result.kind(), ExpressionValue::KindString) << what;
    EXPECT_EQ(call.result.toString(), expected) << what;
}

} // namespace

// Rounding sends halves up, unlike libm: Python's floor(x + 0.5) is the reference.
TEST(builtin_functions, RoundSendsHalvesUp)
{
    BuiltinWorld world;
    // The three give 3, -2 and -3: floor(-2.5 + 0.5) is floor(-2.0), and floor(-2.6 + 0.5) is
    // floor(-2.1).
    const QStringList expected = pythonValues({"math.floor(2.5 + 0.5)", "math.floor(-2.5 + 0.5)", "math.floor(-2.6 + 0.5)"});
    expectInteger(world.call("round", {number(2.5)}), expected.at(0).toLongLong(), "round(2.5)");
    expectInteger(world.call("round", {number(-2.5)}), expected.at(1).toLongLong(), "round(-2.5)");
    expectInteger(world.call("round", {number(-2.6)}), expected.at(2).toLongLong(), "round(-2.6)");
    // Pins the negative tie as a literal too; libm's round, which goes away from zero, would give
    // -3.
    EXPECT_EQ(world.call("round", {number(-2.5)}).result.intValue(), -2);
    // A value no 64-bit integer can hold is out of range, not an arbitrary number.
    EXPECT_EQ(world.call("round", {number(1e300)}).code, ExpressionOutOfRange);
}

TEST(builtin_functions, ModAndPowAgreeWithTheCLibrary)
{
    BuiltinWorld world;
    // fmod takes the sign of the dividend, so fmod(-7, 3) is -1, where Python's own % would give
    // 2.
    const QStringList expected =
        pythonValues({"math.fmod(7, 3)", "math.fmod(-7, 3)", "math.pow(2, 10)", "math.log(8, 2)", "math.sqrt(2)"});
    expectReal(world.call("mod", {integer(7), integer(3)}), expected.at(0).toDouble(), "mod(7, 3)");
    expectReal(world.call("mod", {integer(-7), integer(3)}), expected.at(1).toDouble(), "mod(-7, 3)");
    // A zero divisor gives an empty string and no error, not fmod's NaN.
    expectText(world.call("mod", {integer(7), integer(0)}), QString(), "mod(7, 0)");

    // A zero base or a zero exponent gives an integer, while the ordinary case below gives a real,
    // 1024.0.
    expectInteger(world.call("pow", {integer(0), integer(5)}), 0, "pow(0, 5)");
    expectInteger(world.call("pow", {integer(5), integer(0)}), 1, "pow(5, 0)");
    expectReal(world.call("pow", {integer(2), integer(10)}), expected.at(2).toDouble(), "pow(2, 10)");
    // With both zero neither of those answers applies: the result is an empty string, although C's
    // pow returns 1.
    expectText(world.call("pow", {integer(0), integer(0)}), QString(), "pow(0, 0)");

    expectReal(world.call("logn", {integer(8), integer(2)}), expected.at(3).toDouble(), "logn(8, 2)");
    expectReal(world.call("sqrt", {integer(2)}), expected.at(4).toDouble(), "sqrt(2)");
}

// Domain and range errors of libm give 20 and keep the computed NaN or infinity; sqrt of a negative
// number is an empty string without an error.
TEST(builtin_functions, DomainAndRangeErrors)
{
    BuiltinWorld world;
    expectText(world.call("sqrt", {integer(-1)}), QString(), "sqrt(-1)");

    // A power of 0.5 is a square root, yet pow reports the negative base as an error where sqrt
    // above stays silent.
    const BuiltinWorld::Call negativeRoot = world.call("pow", {integer(-8), number(0.5)});
    EXPECT_EQ(negativeRoot.code, ExpressionOutOfRange);
    EXPECT_TRUE(std::isnan(negativeRoot.result.doubleValue()));

    // The logarithm of 0 is minus infinity; std::isinf accepts either sign.
    const BuiltinWorld::Call logOfZero = world.call("log", {integer(0)});
    EXPECT_EQ(logOfZero.code, ExpressionOutOfRange);
    EXPECT_TRUE(std::isinf(logOfZero.result.doubleValue()));

    EXPECT_EQ(world.call("ln", {integer(-1)}).code, ExpressionOutOfRange);
    // e to the 1000 is far above the largest double, about 1.8e308, so it overflows to infinity.
    const BuiltinWorld::Call huge = world.call("exp", {integer(1000)});
    EXPECT_EQ(huge.code, ExpressionOutOfRange);
    EXPECT_TRUE(std::isinf(huge.result.doubleValue()));
    // The logarithm of the base 1 is 0, so log(5) / log(1) has no finite value.
    EXPECT_EQ(world.call("logn", {integer(5), integer(1)}).code, ExpressionOutOfRange);
    EXPECT_EQ(world.call("acos", {integer(2)}).code, ExpressionOutOfRange);
    // A call after a failing one starts from a clear error indicator.
    expectReal(world.call("acos", {integer(1)}), 0.0, "acos(1)");

    // An infinite angle has no sine, cosine or tangent: a domain error like acos(2), keeping the NaN.
    for (const char* name : {"sin", "cos", "tan"}) {
        for (const double angle : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
            const BuiltinWorld::Call call = world.call(name, {number(angle)});
            EXPECT_EQ(call.code, ExpressionOutOfRange) << name << "(" << angle << ")";
            EXPECT_TRUE(std::isnan(call.result.doubleValue())) << name << "(" << angle << ")";
        }
        // Only an infinite angle is refused; a finite one is accepted however large it is.
        EXPECT_EQ(world.call(name, {number(1e300)}).code, ExpressionOk) << name << " of a huge finite angle";
    }
}

TEST(builtin_functions, NormalDistributionAgreesWithPythonStatistics)
{
    BuiltinWorld world;
    const QStringList expected =
        pythonValues({"NormalDist().cdf(1.96)", "NormalDist().cdf(-1.96)", "NormalDist().inv_cdf(0.975)"});
    const BuiltinWorld::Call upper = world.call("pofz", {number(1.96)});
    const BuiltinWorld::Call lower = world.call("pofz", {number(-1.96)});
    EXPECT_EQ(upper.code, ExpressionOk);
    // pofz is held to a tolerance rather than to equality. The two tails, about 0.975 and 0.025,
    // would show a mix-up of the sign.
    EXPECT_NEAR(upper.result.doubleValue(), expected.at(0).toDouble(), 1e-8);
    EXPECT_NEAR(lower.result.doubleValue(), expected.at(1).toDouble(), 1e-8);
    expectReal(world.call("pofz", {integer(0)}), 0.5, "pofz(0)");

    // The inverse of pofz: 0.975 leads back to about 1.96. The tolerance is wider than for pofz
    // because the value is found by bisection, which stops near the root.
    const BuiltinWorld::Call z = world.call("zofp", {number(0.975)});
    EXPECT_EQ(z.code, ExpressionOk);
    EXPECT_NEAR(z.result.doubleValue(), expected.at(2).toDouble(), 1e-6);
    // A probability outside 0 to 1 gives -1 without an error code. Only the integer kind tells it
    // from a true z of -1.0, which is a real.
    expectInteger(world.call("zofp", {number(1.5)}), -1, "zofp(1.5)");
    expectInteger(world.call("zofp", {number(-0.1)}), -1, "zofp(-0.1)");
    // The bisection never lands on 0 itself.
    expectReal(world.call("zofp", {number(0.5)}), 4.470348358154297e-08, "zofp(0.5)");
}

TEST(builtin_functions, AnglesMinimaAndMaxima)
{
    BuiltinWorld world;
    const QStringList expected = pythonValues({"math.degrees(math.pi)", "math.radians(180)"});
    // Goes through evaluate because M_PI is a name that the expression language has to resolve;
    // call takes finished values.
    EXPECT_EQ(world.evaluate(QStringLiteral("deg(M_PI)")).doubleValue(), expected.at(0).toDouble());
    expectReal(world.call("rad", {integer(180)}), expected.at(1).toDouble(), "rad(180)");
    // The same call against a literal, so the result is pinned to the double nearest to pi
    // independently of Python.
    expectReal(world.call("rad", {integer(180)}), 3.141592653589793, "rad(180)");
    // abs gives a real even for an integer argument.
    expectReal(world.call("abs", {integer(-3)}), 3.0, "abs(-3)");

    // The smallest value stands last, so a version that looked at only two arguments would fail.
    expectReal(world.call("min", {integer(3), number(2.5), number(1.5)}), 1.5, "min(3, 2.5, 1.5)");
    // On a tie the earlier argument wins, and keeps its kind.
    expectInteger(world.call("max", {integer(2), number(2.0)}), 2, "max(2, 2.0)");
    // The arguments are the value, the lower and the upper bound. 12 is above 10, so the bound
    // itself is returned, with its integer kind.
    expectInteger(world.call("clip", {integer(12), integer(0), integer(10)}), 10, "clip(12, 0, 10)");
    expectReal(world.call("clip", {number(-0.5), number(0.0), number(1.0)}), 0.0, "clip(-0.5, 0.0, 1.0)");
}

TEST(builtin_functions, TextFunctions)
{
    BuiltinWorld world;
    // Positions count from 0, and -1 means not found. The search is case-sensitive, as the next
    // line shows.
    expectInteger(world.call("search", {text("abc"), text("c")}), 2, "search(abc, c)");
    expectInteger(world.call("search", {text("abc"), text("C")}), -1, "search(abc, C)");
    // startswith and endswith ignore case, unlike search above and contains below; the answers are
    // the integers 1 and 0.
    expectInteger(world.call("startswith", {text("Abc"), text("a")}), 1, "startswith(Abc, a)");
    expectInteger(world.call("endswith", {text("Abc"), text("BC")}), 1, "endswith(Abc, BC)");
    expectInteger(world.call("contains", {text("Abc"), text("bC")}), 0, "contains(Abc, bC)");
    // Trimming ignores case: a lower-case x also removes the X near the end, and further down an
    // upper-case X removes both x's case forms.
    expectText(world.call("trim", {text("xxAbcXx"), text("x")}), QStringLiteral("Abc"), "trim");
    expectText(world.call("trimleft", {text("xxAbcXx"), text("x")}), QStringLiteral("AbcXx"), "trimleft");
    expectText(world.call("trimright", {text("xxAbcXx"), text("X")}), QStringLiteral("xxAbc"), "trimright");

    // The third argument is a length, not an end position: three characters from position 1 are
    // "ell".
    expectText(world.call("substring", {text("hello"), integer(1), integer(3)}), QStringLiteral("ell"), "1, 3");
    // A length that runs past the end is cut to what is there.
    expectText(world.call("substring", {text("hello"), integer(3), integer(10)}), QStringLiteral("lo"), "3, 10");
    // A length of -1 takes the rest of the text.
    expectText(world.call("substring", {text("hello"), integer(2), integer(-1)}), QStringLiteral("llo"), "2, -1");
    // At or past the end the result is an empty text, never what the holder held before.
    expectText(world.call("substring", {text("hello"), integer(5), integer(1)}), QString(), "5, 1");
    // A negative start follows QString::mid.
    expectText(world.call("substring", {text("hello"), integer(-2), integer(4)}), QStringLiteral("he"), "-2, 4");

    // "(world)" stays as it is because the word starts with the bracket, not with a letter.
    expectText(world.call("capitalize", {text("hello (world) foo")}), QStringLiteral("Hello (world) Foo"), "capitalize");
    expectText(world.call("replaceall", {text("a-b-c"), text("-"), text("+")}), QStringLiteral("a+b+c"), "replaceall");
    expectText(world.call("concat", {text("ab"), integer(3)}), QStringLiteral("ab3"), "concat");
    // The result may be longer than the input: ß becomes SS, so six characters turn into seven.
    expectText(world.call("toupper", {text("straße")}), QStringLiteral("STRASSE"), "toupper");
    // Positions count UTF-16 units.
    expectInteger(world.call("length", {text("a😀")}), 3, "length");
}

TEST(builtin_functions, ChoicesAndNoStaleResults)
{
    BuiltinWorld world;
    // The sign of the first argument picks the result: negative, zero, positive. With only two
    // choices, as in the next call, zero and positive share the second.
    expectText(world.call("select", {integer(1), text("n"), text("z"), text("p")}), QStringLiteral("p"), "select 4");
    expectText(world.call("select", {integer(1), text("n"), text("z")}), QStringLiteral("z"), "select 3");
    expectText(world.call("select", {integer(-3), text("n"), text("z")}), QStringLiteral("n"), "select negative");
    // A first argument that is no number has no sign, so nothing is chosen and the result is
    // empty.
    EXPECT_EQ(world.call("select", {text("abc"), text("n"), text("z")}).result.kind(), ExpressionValue::KindEmpty);

    // A false condition without a third argument is not an error; the result just holds nothing.
    const BuiltinWorld::Call ifelse = world.call("ifelse", {integer(0), integer(1)});
    EXPECT_EQ(ifelse.code, ExpressionOk);
    EXPECT_EQ(ifelse.result.kind(), ExpressionValue::KindEmpty);
    expectInteger(world.call("ifelse", {integer(0), integer(1), integer(2)}), 2, "ifelse false 3");
    // A text that is no number still counts as true here.
    expectInteger(world.call("ifelse", {text("x"), integer(1)}), 1, "ifelse true");
}

TEST(builtin_functions, RandStaysWithinItsBounds)
{
    BuiltinWorld world;
    Function* rand = world.script->functionMap.value(QStringLiteral("rand"));
    ASSERT_NE(rand, nullptr);
    const QList<ExpressionValue> bounds{integer(0), integer(10)};
    // Both start at the opposite end of the range, so the first draws pull them to real values.
    double lowest = 10.0;
    double highest = 0.0;
    for (int i = 0; i < 10000; ++i) {
        ExpressionValue result;
        // ASSERT rather than EXPECT, so a broken function stops the loop at once instead of
        // reporting up to 10000 failures.
        ASSERT_EQ(rand->evaluate(nullptr, nullptr, bounds, result), ExpressionOk);
        ASSERT_EQ(result.kind(), ExpressionValue::KindDouble);
        const double value = result.doubleValue();
        ASSERT_GE(value, 0.0);
        ASSERT_LE(value, 10.0);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    // Draws that never moved would be no random numbers at all.
    EXPECT_LT(lowest, 1.0);
    // For evenly spread draws the chance that 10000 of them all miss the top tenth is 0.9 to the
    // 10000, practically zero, so this does not fail by bad luck.
    EXPECT_GT(highest, 9.0);
    // Equal bounds leave one possible value, which must come out exactly and still as a real.
    expectReal(world.call("rand", {integer(1), integer(1)}), 1.0, "rand(1, 1)");

    // A spread of 0 removes the randomness, so the mean must come back exactly.
    const BuiltinWorld::Call gaussian = world.call("randgaussian", {integer(100), integer(0)});
    expectReal(gaussian, 100.0, "randgaussian(100, 0)");
}

TEST(builtin_functions, WrongArgumentCountsAreReported)
{
    BuiltinWorld world;
    // A marker no function here would produce, so any write to the result shows.
    const ExpressionValue before(QStringLiteral("kept"));
    // The rows hold both too many and too few arguments, including functions that take a variable
    // number: select refuses five and min refuses none.
    const struct
    {
        const char* name;
        QList<ExpressionValue> arguments;
    } cases[] = {
        {"constant", {integer(5), integer(6)}},
        {"sqrt", {integer(1), integer(2)}},
        {"substring", {text("abc"), integer(1)}},
        {"ifelse", {integer(1)}},
        {"select", {integer(1), integer(2), integer(3), integer(4), integer(5)}},
        {"min", {}},
        {"correctstreak", {}},
        {"medianlatency", {}},
        {"insert", {integer(1), integer(2)}},
        {"format", {text("%d")}},
    };
    for (const auto& c : cases) {
        // Set anew for each row, so one function's write cannot hide behind another's.
        ExpressionValue result = before;
        Function* function = world.script->functionMap.value(QString::fromLatin1(c.name));
        // Must stop the test, since the next line dereferences the pointer.
        ASSERT_NE(function, nullptr) << c.name;
        EXPECT_EQ(function->evaluate(nullptr, nullptr, c.arguments, result), ExpressionWrongArgumentCount) << c.name;
        // The result is left as it was.
        EXPECT_EQ(result.toString(), QStringLiteral("kept")) << c.name;
    }

    // Through the language: the call's report with the whole expression's text, then the expression's.
    world.recorder.clear();
    bool ok = true;
    world.evaluate(QStringLiteral("1 + sqrt(1, 2)"), &ok);
    EXPECT_FALSE(ok);
    const QString wrongCount = QStringLiteral("Expression contains the wrong number of arguments in a function call.");
    // Compares the whole list, so the order and the number of reports matter too: one for the
    // function, one for the expression, and no more.
    EXPECT_EQ(world.recorder.texts(),
              (QStringList{QStringLiteral("Error evaluating function '1 + sqrt(1, 2)': ") + wrongCount,
                           QStringLiteral("Error evaluating '1 + sqrt(1, 2)': ") + wrongCount}));
}

// Every name of the table has its fixed id; the Script registers 102 of them globally and three as
// its own methods, the others belong to element types.
TEST(builtin_functions, RegistrationCoversTheGlobalNames)
{
    BuiltinWorld world;
    int global = 0;
    for (auto it = world.script->functionMap.cbegin(); it != world.script->functionMap.cend(); ++it) {
        if (it.value()->isGlobal()) {
            ++global;
            // Ties the map's key to the name table through the function's id, so an entry
            // registered under a neighbour's id fails here.
            EXPECT_EQ(it.key(), QString::fromLatin1(functionNames[it.value()->functionId()]));
        }
    }
    // Adding or removing a global function means changing this count.
    EXPECT_EQ(global, 102);
    // The Script's own methods are found under their qualified names.
    for (const char* name : {"script.abort", "script.debugbreak", "script.debugtrace"})
        EXPECT_NE(world.script->functionMap.value(QString::fromLatin1(name)), nullptr) << name;
    // random and replace are one selection mode.
    EXPECT_EQ(world.script->functionMap.value(QStringLiteral("random"))->callback(),
              world.script->functionMap.value(QStringLiteral("replace"))->callback());
    // These belong to element types, so the Script's map must not offer them under their bare
    // names.
    for (const char* name : {"appenditem", "getmmx", "chartoscancode", "stimulusframe", "resettime", "sort", "indexof"})
        EXPECT_EQ(world.script->functionMap.value(QString::fromLatin1(name)), nullptr) << name;
}

TEST(builtin_functions, EvaluateKeepsOneExpressionPerCallSite)
{
    BuiltinWorld world;
    // Kept in one object for the whole loop, because the compiled text is remembered per call
    // site; a new Expression each time would test nothing.
    auto* call = new Expression(nullptr, QStringLiteral("evaluate(\"1+1\")"), -1);
    ExpressionValue result;
    ASSERT_TRUE(call->evaluate(result));
    EXPECT_EQ(result.intValue(), 2);
    // Taken after the first evaluation, which may add the compiled inner expression. From here on
    // the list must not grow, or a long run would collect one entry per call.
    const int before = world.script->expressionList.size();
    for (int i = 0; i < 10000; ++i) {
        ASSERT_TRUE(call->evaluate(result));
        ASSERT_EQ(result.intValue(), 2);
    }
    EXPECT_EQ(world.script->expressionList.size(), before);

    // A call site whose text changes compiles it anew in the expression it already has.
    auto* changing = new Expression(nullptr, QStringLiteral("evaluate(concat(\"2*\", script.groupassignmentcode))"), -1);
    world.script->groupCode = 3;
    ASSERT_TRUE(changing->evaluate(result));
    EXPECT_EQ(result.intValue(), 6);
    // The baseline again follows the first evaluation. The loop then brings 96 different texts,
    // codes 4 to 99, through the same call site.
    const int afterFirst = world.script->expressionList.size();
    for (int code = 4; code < 100; ++code) {
        world.script->groupCode = code;
        ASSERT_TRUE(changing->evaluate(result));
        // A stale compilation would still return the value for the previous code.
        ASSERT_EQ(result.intValue(), 2 * code);
    }
    EXPECT_EQ(world.script->expressionList.size(), afterFirst);
}

TEST(builtin_functions, EvaluateReportsItsOwnErrors)
{
    BuiltinWorld world;
    // A text that does not compile: the parser's report, and the call fails with its code.
    bool ok = true;
    world.evaluate(QStringLiteral("evaluate(\"nosuch(1)\")"), &ok);
    EXPECT_FALSE(ok);
    const QStringList texts = world.recorder.texts();
    // ASSERT guards the call to first() below, which needs a list that is not empty.
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Expression 'nosuch(1)' is invalid."))) << texts.first().toStdString();

    // A text that compiles but fails to evaluate: its own report; the call itself succeeds, empty.
    world.recorder.clear();
    // ok is still false from the first part, so the true expected below is set by this call.
    const ExpressionValue value = world.evaluate(QStringLiteral("evaluate(\"sqrt(1, 2)\")"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(value.kind(), ExpressionValue::KindEmpty);
    // Only asks that the inner expression's report is among the texts, and prints them all when it
    // is not.
    EXPECT_TRUE(world.recorder.texts().contains(QStringLiteral(
        "Error evaluating 'sqrt(1, 2)': Expression contains the wrong number of arguments in a function call.")))
        << world.recorder.texts().join(QLatin1Char('|')).toStdString();
}
