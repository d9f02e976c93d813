/*
 * Checks how objects publish properties and functions under dotted names, and the value,
 * error-text and rectangle types used alongside. Registering enters an item both in the
 * script-wide map under its full name and in the object's own map under its local name. The
 * objects are never handed a Script; registration succeeds while one exists and returns null
 * otherwise, so most tests create the Script first. Bags declared after it are destroyed before
 * it.
 */
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Function.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/PropertyBag.h"
#include "runtime/model/Script.h"

#include "TestBag.h"
#include "support/MessageRecorder.h"

#include <QDebug>

#include <gtest/gtest.h>

using namespace vortelan;

// The full name is type, object name, property and index joined by dots. Parts drop out by case:
// an object without a name, or named like its type, contributes only the type, except expt, which
// keeps both.
TEST(PropertyBag, QualifiedNames)
{
    Script script;
    TestBag trial(ElementType::trial, QStringLiteral("t1"));
    TestBag sameAsType(ElementType::trial, QStringLiteral("trial"));
    TestBag computer(ElementType::computer);
    TestBag expt(ElementType::expt, QStringLiteral("expt"));
    // Only an index above 0 adds a suffix in these cases: 3 gives "latency.3", while 0 and -1
    // leave the name bare. With no property given, the local name is the object's own, "t1".
    const struct { const PropertyBag* bag; const char* property; int index; const char* local; const char* full; } cases[] = {
        {&trial, "latency", -1, "latency", "trial.t1.latency"},
        {&trial, "latency", 3, "latency.3", "trial.t1.latency.3"},
        {&trial, "", -1, "t1", "trial.t1."},
        {&sameAsType, "latency", -1, "latency", "trial.latency"},
        {&computer, "cpuspeed", 0, "cpuspeed", "computer.cpuspeed"},
        {&expt, "latency", -1, "latency", "expt.expt.latency"},
    };
    for (const auto& c : cases) {
        QString local;
        QString full;
        c.bag->qualifyPropertyName(QString::fromLatin1(c.property), c.index, local, full);
        EXPECT_EQ(local, QString::fromLatin1(c.local)) << c.full;
        EXPECT_EQ(full, QString::fromLatin1(c.full));
    }
}

TEST(PropertyBag, FirstRegistrationWins)
{
    Script script;
    TestBag trial(ElementType::trial, QStringLiteral("T1"));
    // The arguments are the id, the read-only flag, the index and the id of the property that also
    // gets a short alias; -1 means no index or no alias.
    Property* first = trial.registerProperty(PropertyId::latency, true, -1, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fullName(), QStringLiteral("trial.T1.latency"));
    EXPECT_TRUE(first->isReadOnly());
    // A taken name gives null, and the first property stays with its read-only flag as it was.
    EXPECT_EQ(trial.registerProperty(PropertyId::latency, false, -1, -1), nullptr);
    EXPECT_EQ(script.findProperty(QStringLiteral("TRIAL.t1.Latency"), nullptr), first);
    EXPECT_EQ(trial.propertyMap.value(QStringLiteral("latency")), first);

    // Names that differ only in case are one name.
    TestBag other(ElementType::trial, QStringLiteral("t1"));
    EXPECT_EQ(other.registerProperty(PropertyId::latency, false, -1, -1), nullptr);
    // A refused registration must leave no trace in the object's own map either, or the object
    // would list a property that belongs to another.
    EXPECT_TRUE(other.propertyMap.isEmpty());
}

TEST(PropertyBag, NothingIsRegisteredWithoutAScript)
{
    TestBag trial(ElementType::trial, QStringLiteral("t1"));
    EXPECT_EQ(trial.registerProperty(PropertyId::latency, false, -1, -1), nullptr);
    // Each kind of registration has to be ready for the null result, as objects may exist before
    // any script does.
    EXPECT_EQ(trial.registerCustomProperty(QStringLiteral("mine"), customPropertyId), nullptr);
    EXPECT_EQ(trial.registerFunction(FunctionId::reset, nullptr, false), nullptr);
    EXPECT_TRUE(trial.propertyMap.isEmpty());
}

TEST(PropertyBag, IndexedAliasIsFoundUnderBothKeysAndUnregistered)
{
    Script script;
    TestBag fruits(ElementType::list, QStringLiteral("fruits"));
    ASSERT_EQ(PropertyId::items, 97);
    // The last argument equals the property's own id, which asks for a second key without the
    // property name. Index 2 thus gives "list.fruits.items.2" and "list.fruits.2".
    Property* item = fruits.registerProperty(PropertyId::items, false, 2, PropertyId::items);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(script.findProperty(QStringLiteral("list.fruits.items.2"), nullptr), item);
    Property* alias = script.findProperty(QStringLiteral("list.fruits.2"), nullptr);
    ASSERT_NE(alias, nullptr);
    // The alias is a separate Property object with the same index, so code must not compare
    // pointers to see whether two names mean the same property.
    EXPECT_NE(alias, item);
    EXPECT_EQ(alias->index(), 2);
    EXPECT_EQ(fruits.propertyMap.value(QStringLiteral("items.2")), item);

    // The same index and alias id must be passed as at registration, since both keys are built
    // again from them. The result is true when both entries were removed; a second call finds
    // nothing and returns false.
    EXPECT_TRUE(fruits.unregisterProperty(PropertyId::items, 2, PropertyId::items));
    EXPECT_EQ(script.findProperty(QStringLiteral("list.fruits.items.2"), nullptr), nullptr);
    EXPECT_EQ(script.findProperty(QStringLiteral("list.fruits.2"), nullptr), nullptr);
    EXPECT_TRUE(fruits.propertyMap.isEmpty());
    EXPECT_FALSE(fruits.unregisterProperty(PropertyId::items, 2, PropertyId::items));
}

// Without an index the alias key is just type and object name, so "list.veg" stands for the list's
// items.
TEST(PropertyBag, AliasWithoutIndexIsTheOwnersName)
{
    Script script;
    TestBag list(ElementType::list, QStringLiteral("veg"));
    Property* items = list.registerProperty(PropertyId::items, false, -1, PropertyId::items);
    ASSERT_NE(items, nullptr);
    Property* alias = script.findProperty(QStringLiteral("list.veg"), nullptr);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->id(), PropertyId::items);
}

TEST(PropertyBag, AliasWithATakenKeyIsLeftOut)
{
    Script script;
    testsupport::MessageRecorder recorder;
    // Another object's property already sits at the key the alias would take.
    TestBag other(ElementType::text, QStringLiteral("x"));
    auto* holder = new Property(&other, PropertyId::latency, 0, -1);
    // Placed directly in the script's map under "trial.veg", the key that the alias of a trial
    // named veg would need.
    ASSERT_TRUE(script.propertyMap.insertIfAbsent(QStringLiteral("trial.veg"), holder));

    TestBag named(ElementType::trial, QStringLiteral("veg"));
    Property* latency = named.registerProperty(PropertyId::latency, false, -1, PropertyId::latency);
    // A clash on the alias doesn't undo the main registration: the property is reachable by its
    // full name, and the holder keeps the short one.
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(script.findProperty(QStringLiteral("trial.veg.latency"), nullptr), latency);
    EXPECT_EQ(script.findProperty(QStringLiteral("trial.veg"), nullptr), holder);

    // Unregistering removes only what this object registered.
    EXPECT_FALSE(named.unregisterProperty(PropertyId::latency, -1, PropertyId::latency));
    EXPECT_EQ(script.findProperty(QStringLiteral("trial.veg.latency"), nullptr), nullptr);
    EXPECT_EQ(script.findProperty(QStringLiteral("trial.veg"), nullptr), holder);
    // Leaving the alias out is silent; no message reaches the user.
    EXPECT_TRUE(recorder.texts().isEmpty());
}

TEST(PropertyBag, CustomPropertiesAndFunctions)
{
    Script script;
    TestBag values(ElementType::values);
    // Custom properties all use the one id 349, so the name alone tells them apart. It keeps the
    // case it was given, "values.Score", but still clashes with "score".
    Property* custom = values.registerCustomProperty(QStringLiteral("Score"), customPropertyId);
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->fullName(), QStringLiteral("values.Score"));
    EXPECT_FALSE(custom->isReadOnly());
    EXPECT_EQ(custom->index(), -1);
    EXPECT_EQ(values.registerCustomProperty(QStringLiteral("score"), customPropertyId), nullptr);

    // Stands in as a callback that does nothing and reports success; the test only needs something
    // to register.
    const FunctionCallback evaluator = [](Expression*, ExpressionNode*, const QList<ExpressionValue>&,
                                          ExpressionValue&) { return int(ExpressionOk); };
    // Registered on the script itself, a function has no prefix, and its full name is plain "abs".
    // A second registration gives null, as with properties.
    Function* global = script.registerFunction(FunctionId::abs, evaluator, true);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->fullName(), QStringLiteral("abs"));
    EXPECT_EQ(script.registerFunction(FunctionId::abs, evaluator, true), nullptr);

    TestBag list(ElementType::list, QStringLiteral("fruits"));
    // This overload takes a ready-made Function instead of building one. Its owner supplies the
    // prefix, so the script-wide key is "list.fruits.reset" and the list's own key is "reset".
    Function* member = list.registerFunction(new Function(&list, FunctionId::reset));
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->fullName(), QStringLiteral("list.fruits.reset"));
    EXPECT_EQ(member->localName(), QStringLiteral("reset"));
    EXPECT_EQ(script.functionMap.value(QStringLiteral("LIST.fruits.reset")), member);
    EXPECT_EQ(list.functionMap.value(QStringLiteral("reset")), member);
}

TEST(PropertyBag, BaseBehaviour)
{
    testsupport::MessageRecorder recorder;
    TestBag bag(ElementType::trial, QStringLiteral("t"));
    ExpressionValue result;
    // The base knows no functions, so a call returns error 3, the number whose text is checked in
    // the next line.
    EXPECT_EQ(bag.callFunction(FunctionId::reset, {}, result), 3);
    EXPECT_EQ(expressionErrorText(3), QStringLiteral("Item not found."));
    EXPECT_FALSE(bag.isElement());
    EXPECT_FALSE(bag.isImplicit());
    EXPECT_FALSE(bag.isStimulus());

    // The same call becomes an error or a warning depending on the script: an error only while one
    // exists and is building, a warning while it runs or when there is none.
    bag.reportProblem(QStringLiteral("without a script"));
    {
        Script script;
        script.isBuilding = true;
        bag.reportProblem(QStringLiteral("while building"));
        script.isBuilding = false;
        bag.reportProblem(QStringLiteral("while running"));
    }
    EXPECT_EQ(bag.errors, QStringList{QStringLiteral("while building")});
    EXPECT_EQ(bag.warnings, (QStringList{"without a script", "while running"}));

    // The base posts: errors as execution errors, warnings as script warnings.
    class PlainBag : public TestBag
    {
    public:
        using TestBag::TestBag;
        void scriptError(const QString& text) override { PropertyBag::scriptError(text); }
        void scriptWarning(const QString& text) override { PropertyBag::scriptWarning(text); }
    } plain(ElementType::trial);
    plain.scriptError(QStringLiteral("e"));
    plain.scriptWarning(QStringLiteral("w"));
    const auto messages = recorder.messages();
    // Exactly two messages, both from plain: the three reports above went into the lists of bag.
    // Fatal, as the next lines index the result.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type(), DiagnosticMessage::ExecutionError);
    EXPECT_EQ(messages[1].type(), DiagnosticMessage::ScriptWarning);
}

TEST(PropertyBag, ExpressionErrorTexts)
{
    EXPECT_EQ(expressionErrorText(15), QStringLiteral("Expression contains an unknown function."));
    EXPECT_EQ(expressionErrorText(16), QStringLiteral("An argument with an invalid value was passed to a function."));
    EXPECT_EQ(expressionErrorText(17),
              QStringLiteral("Expression contains the wrong number of arguments in a function call."));
    EXPECT_EQ(expressionErrorText(32), QStringLiteral("The expression recurses infinitely."));
    // 33 is a gap between two known errors and 35 lies beyond the last one checked; both get the
    // general text rather than a neighbour's.
    EXPECT_EQ(expressionErrorText(33), QStringLiteral("Unknown error."));
    EXPECT_EQ(expressionErrorText(34), QStringLiteral("The expression nests too deeply."));
    EXPECT_EQ(expressionErrorText(35), QStringLiteral("Unknown error."));
}

TEST(ExpressionValue, KindsAndSetters)
{
    EXPECT_EQ(ExpressionValue().kind(), ExpressionValue::KindEmpty);
    EXPECT_EQ(ExpressionValue(3).kind(), ExpressionValue::KindInteger);
    EXPECT_EQ(ExpressionValue(2.5).kind(), ExpressionValue::KindDouble);
    EXPECT_EQ(ExpressionValue(QStringLiteral("t")).kind(), ExpressionValue::KindString);
    ExpressionValue value;
    value.setBool(true);
    // From here on the kinds are compared with plain numbers, so renumbering the enum fails the
    // test even if all names still compile.
    EXPECT_EQ(value.kind(), 1);
    value.setDouble(1.5);
    EXPECT_EQ(value.kind(), 2);
    value.setQuotedString(QStringLiteral("a"));
    EXPECT_EQ(value.kind(), 6);
    value.clear();
    EXPECT_TRUE(value.isEmpty());
}

TEST(Rect, TextUniteAndContains)
{
    EXPECT_EQ((Rect{1, 2, 3, 4}.toString()), QStringLiteral("(x:1, y:2, w:3, h:4)"));
    QString debugText;
    // QDebug puts quotes around a QString and a blank after it, hence the escaped quotes and the
    // trimmed().
    QDebug(&debugText) << Rect{1, 2, 3, 4};
    EXPECT_EQ(debugText.trimmed(), QStringLiteral("\"(x:1, y:2, w:3, h:4)\""));

    // A rectangle with no width or height counts as empty and adds nothing. In the last case the
    // edges are left 0, top -5, right max(10, 15) = 15 and bottom max(10, 5) = 10, which gives 15
    // by 15.
    const struct { Rect self; Rect other; Rect united; } unions[] = {
        {{5, 5, 10, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},        // height 0: becomes the other
        {{0, 0, 10, 10}, {50, 50, 0, 5}, {0, 0, 10, 10}},   // other without width: unchanged
        {{0, 0, 10, 10}, {50, 50, 5, 0}, {0, 0, 10, 10}},   // other without height: unchanged
        {{0, 0, 10, 10}, {5, -5, 10, 10}, {0, -5, 15, 15}}, // smallest rectangle holding both
    };
    for (const auto& u : unions) {
        Rect r = u.self;
        r.unite(u.other);
        EXPECT_EQ(r.toString(), u.united.toString());
    }

    const Rect area{0, 0, 10, 10};
    // Shared edges count as inside: 5 + 5 reaches 10 exactly, while 5 + 6 = 11 is out. With a
    // negative size the far corner is at 5 - 6 = -1, so it is outside although the origin is
    // within the area.
    const struct { Rect other; bool inside; } containment[] = {
        {{0, 0, 10, 10}, true}, {{5, 5, 5, 5}, true}, {{2, 2, 3, 3}, true},
        {{5, 5, 6, 5}, false}, {{-1, 0, 2, 2}, false}, {{5, 5, -6, -6}, false},
    };
    for (const auto& c : containment)
        EXPECT_EQ(area.contains(c.other), c.inside) << qPrintable(c.other.toString());
}
