/*
 * Checks how properties and functions are named, read, written, called and reported. A Property
 * keeps no value of its own in these tests: reads and writes go through the owning element, and a
 * failure is charged to that element, where the tests look for the message. Elements are reached
 * either through Property pointers or through script text, and both ways must agree. The debug
 * window state is shared by all properties, so it is opened only within a scope.
 */
#include "ExpressionTestSupport.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// An element of any type, with a chosen name (empty: unnamed), for the naming rules.
class TypedElement : public Element
{
public:
    TypedElement(int type, const QString& name) : Element(name, QString(), type) {}
};

} // namespace

TEST(expression_properties, QualifiedNames)
{
    Script script;
    // An index of -1 means the property has no number. An element named like its type is not named
    // twice, giving trial.latency, and one without a name goes by its type alone, giving
    // text.item.2. The index 0 of the list's items does not show in the name.
    const struct
    {
        int type;
        const char* name;
        int index;
        const char* fullName;
        const char* localName;
    } cases[] = {
        {ElementType::trial, "trial", -1, "trial.latency", "latency"},
        {ElementType::trial, "t1", -1, "trial.t1.latency", "latency"},
        {ElementType::text, "t", 3, "text.t.item.3", "item.3"},
        {ElementType::text, "", 2, "text.item.2", "item.2"},
        {ElementType::list, "l", 0, "list.l.items", "items"},
    };
    for (const auto& c : cases) {
        auto* element = new TypedElement(c.type, QString::fromLatin1(c.name));
        const int id = c.type == ElementType::trial ? PropertyId::latency
                     : c.type == ElementType::list  ? PropertyId::items
                                                    : PropertyId::item;
        // Built on the spot and not registered, since a name needs only the owner, the id and the
        // index.
        Property property(element, id, 0, c.index);
        EXPECT_EQ(property.fullName(), QString::fromLatin1(c.fullName)) << c.fullName;
        EXPECT_EQ(property.localName(), QString::fromLatin1(c.localName)) << c.fullName;
    }
    // Every expt is named in full, even one without a name of its own.
    auto* expt = new TypedElement(ElementType::expt, QString());
    EXPECT_EQ(Property(expt, PropertyId::latency, 0, -1).fullName(), QStringLiteral("expt.expt.latency"));
    // Functions: a global one by its bare name, the others by their owner.
    auto* list = new TypedElement(ElementType::list, QStringLiteral("l"));
    EXPECT_EQ(Function(list, FunctionId::sort).fullName(), QStringLiteral("list.l.sort"));
    EXPECT_EQ(Function(&script, FunctionId::abort).fullName(), QStringLiteral("script.abort"));
    // The owner is the list here too, yet with true as the last argument the name leaves it out.
    EXPECT_EQ(Function(list, FunctionId::abs, nullptr, true).fullName(), QStringLiteral("abs"));
}

TEST(expression_properties, ReadOnlyWritesAreRefusedWithAMessage)
{
    ExpressionWorld world;
    auto* trial = new TestValues(QStringLiteral("t1"));
    Property* latency = trial->addReadOnly(PropertyId::latency, ExpressionValue(250));
    ASSERT_NE(latency, nullptr);
    // setValue returns true even for a refused write, so only the unchanged value and the message
    // tell what happened.
    EXPECT_TRUE(latency->setValue(ExpressionValue(1)));
    EXPECT_EQ(latency->getInt64(), 250);
    EXPECT_EQ(trial->messageTexts(), QStringList{QStringLiteral(
                                         "Unable to set the value of readonly property 'latency' on element 'values.t1'.")});

    Property* open = trial->add(QStringLiteral("open"));
    // This property is writable, but its element turns the write down, which gives a different
    // message from that for a read-only property.
    trial->refuseWrites = true;
    trial->messages.clear();
    EXPECT_TRUE(open->setValue(ExpressionValue(2)));
    EXPECT_EQ(trial->messageTexts(),
              QStringList{QStringLiteral("Failed to set the value of property 'open' on element 'values.t1'.")});
}

TEST(expression_properties, FailedReadsAreReportedAndNameTheProperty)
{
    ExpressionWorld world;
    // Registered with no value behind it, so that the read below fails.
    world.values->registerProperty(PropertyId::correct, false, -1, -1);
    Property* missing = world.values->findOwnProperty(PropertyId::correct);
    ASSERT_NE(missing, nullptr);
    // Read only for its effects: the property's name is left in currentAttribute and the failure
    // is reported.
    missing->getValue();
    EXPECT_EQ(world.values->currentAttribute, QStringLiteral("correct"));
    EXPECT_EQ(world.values->messageTexts(),
              QStringList{QStringLiteral("Failed to get the value of property 'correct' on element 'values'.")});
}

TEST(expression_properties, ReadsAndWritesGoThroughTheOwner)
{
    ExpressionWorld world;
    // The text is stored with its quotes. getText returns them, while the numeric reads convert
    // what is between them to 7.
    Property* score = world.values->add(QStringLiteral("score"), ExpressionValue(QStringLiteral("\"7\"")));
    EXPECT_EQ(score->getText(), QStringLiteral("\"7\""));
    EXPECT_EQ(score->getInt64(), 7);
    EXPECT_EQ(score->getDouble(), 7.0);
    EXPECT_TRUE(score->setValue(ExpressionValue(2.5)));
    EXPECT_EQ(world.values->get(QStringLiteral("score")).toDouble(), 2.5);
    // A lookup by full name returns the same Property object, not a copy.
    EXPECT_EQ(world.script->findProperty(QStringLiteral("values.score"), nullptr), score);
}

TEST(expression_properties, NothingChangesWhileTheDebugWindowIsOpen)
{
    ExpressionWorld world;
    world.values->add(QStringLiteral("x"), ExpressionValue(1));
    auto* readOnly = world.values->addReadOnly(PropertyId::latency, ExpressionValue(3));
    {
        // The window counts as open until this object is destroyed at the closing brace. It needs
        // a name, as an unnamed temporary would be gone before the next statement.
        Property::DebugWindowScope open;
        EXPECT_TRUE(Property::isDebugWindowOpen());
        world.evaluate(QStringLiteral("values.x = 5"));
        readOnly->setValue(ExpressionValue(9));
    }
    EXPECT_FALSE(Property::isDebugWindowOpen());
    EXPECT_EQ(world.values->get(QStringLiteral("x")).toInt64(), 1);
    // The writes were dropped in silence, even the one to the read-only property, which is
    // otherwise reported.
    EXPECT_TRUE(world.values->messageTexts().isEmpty());
    world.evaluate(QStringLiteral("values.x = 5"));
    EXPECT_EQ(world.values->get(QStringLiteral("x")).toInt64(), 5);
}

// An evaluation that fails in a function call reports the call's failure, then its own.
TEST(expression_properties, AFailedCallIsReportedByTheCallAndByItsExpression)
{
    ExpressionWorld world;
    world.recorder.clear();
    // A second evaluation reports the failure again, so two rounds of two messages make four.
    for (int evaluation = 1; evaluation <= 2; ++evaluation) {
        bool ok = true;
        world.evaluate(QStringLiteral("concat(\"a\", \"b\", \"c\")"), &ok, world.values);
        EXPECT_FALSE(ok);
    }
    const QString wrongCount = QStringLiteral("Expression contains the wrong number of arguments in a function call.");
    const QString call = QStringLiteral("Error evaluating function 'concat(\"a\", \"b\", \"c\")': ") + wrongCount;
    const QString expression = QStringLiteral("Error evaluating 'concat(\"a\", \"b\", \"c\")': ") + wrongCount;
    EXPECT_EQ(world.values->messageTexts(), (QStringList{call, expression, call, expression}));
}

TEST(expression_properties, MemberFunctionsRunThroughTheOwner)
{
    class WithMethod : public TestValues
    {
    public:
        WithMethod() : TestValues(QStringLiteral("m")) {}
        int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result) override
        {
            // Ids other than reset go to the base class, which is how sort, though registered,
            // fails below.
            if (functionId != FunctionId::reset)
                return TestValues::callFunction(functionId, arguments, result);
            // The result tells how many arguments arrived: two give 20 and none gives 0.
            result.setInt(arguments.size() * 10);
            return ExpressionOk;
        }
    };
    ExpressionWorld world;
    auto* element = new WithMethod;
    ASSERT_NE(element->registerFunction(new Function(element, FunctionId::reset)), nullptr);
    // Registering lets the name compile; whether the call works is decided only when callFunction
    // runs. That is why the failure shows at evaluation, as an item not found.
    ASSERT_NE(element->registerFunction(new Function(element, FunctionId::sort)), nullptr);
    EXPECT_EQ(world.evaluate(QStringLiteral("values.m.reset(1, 2)")).toInt64(), 20);
    // A short name is found in the owner's own functions.
    EXPECT_EQ(world.evaluate(QStringLiteral("reset()"), nullptr, element).toInt64(), 0);
    world.recorder.clear();
    bool ok = true;
    world.evaluate(QStringLiteral("values.m.sort()"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(world.recorder.texts(), (QStringList{QStringLiteral("Error evaluating function 'values.m.sort()': Item not found."),
                                                   QStringLiteral("Error evaluating 'values.m.sort()': Item not found.")}));
}

TEST(expression_properties, DiagnosticLinesMaskSecrets)
{
    ExpressionWorld world;
    Property* a = world.values->add(QStringLiteral("a"), ExpressionValue(7));
    QString out;
    // The first four columns are the element's type, its name, the property and its value.
    a->writeDiagnosticLine(out);
    EXPECT_EQ(out, QStringLiteral("values\tvalues\ta\t7\t-1\t349\n"));

    auto* data = new TestValues(QStringLiteral("d"));
    Property* password = data->addReadOnly(PropertyId::password, ExpressionValue(QStringLiteral("\"secret\"")));
    Property* key = data->addReadOnly(PropertyId::encryptionkey, ExpressionValue(QString()));
    // Each call adds its line to the end of the string, so the first line is removed before the
    // next two are collected.
    out.clear();
    password->writeDiagnosticLine(out);
    key->writeDiagnosticLine(out);
    EXPECT_EQ(out, QStringLiteral("values\td\tpassword\t********\t-1\t218\nvalues\td\tencryptionkey\t\t-1\t57\n"));
    // The mask is eight asterisks whatever the length: one letter here and six in the password
    // above give the same text.
    EXPECT_EQ(Property::displayText(PropertyId::encryptionkey, QStringLiteral("k")), QStringLiteral("********"));
    EXPECT_EQ(Property::displayText(PropertyId::latency, QStringLiteral("k")), QStringLiteral("k"));
}
