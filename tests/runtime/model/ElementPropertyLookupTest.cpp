// Elements register their built-in properties and member functions by id; the objects are made when a
// lookup first names them. What a script sees must be what registering them at once would give.
#include "runtime/model/Element.h"
#include "runtime/model/Function.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/script/PropertyDiagnostics.h"
#include "runtime/model/Script.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace vortelan;

namespace {

class LookupElement : public Element
{
public:
    LookupElement(int type, const QString& name) : Element(name, QString(), type)
    {
        // The arguments are the id, read-only, the index (-1 for none) and the id of the property
        // name that an alias may leave out (-1 for no alias).
        registerProperty(PropertyId::latency, true, -1, -1);
        // A second registration under the same name is refused: the read-only one stays.
        registerProperty(PropertyId::latency, false, -1, -1);
        // Registered without an index and with index 2, items can be reached as "items" and
        // "items.2", and through the alias as the element's name alone or followed by ".2".
        registerProperty(PropertyId::items, false, -1, PropertyId::items);
        registerProperty(PropertyId::items, false, 2, PropertyId::items);
        registerProperty(PropertyId::password, false, -1, -1);
        registerMemberFunction(FunctionId::reset);
    }
    bool getProperty(const Property& property, ExpressionValue& out) override
    {
        // A quoted text that must not appear in the property dump; the other properties answer
        // with their index, so a value shows which property object was asked.
        if (property.id() == PropertyId::password) {
            out.setQuotedString(QStringLiteral("secret"));
            return true;
        }
        out = ExpressionValue(std::int64_t(property.index()));
        return true;
    }
};

struct LookupWorld
{
    // The script path places the files written next to the script in the temporary folder, which
    // is removed with this object.
    LookupWorld() { script->scriptPath = folder.path() + QStringLiteral("/s.vtx"); }
    ~LookupWorld()
    {
        // Refused elements belong to this struct and go while the Script still exists; the Script
        // then takes the registered ones with it.
        refused.clear();
        script.reset();
    }
    LookupElement* make(int type, const QString& name)
    {
        // The constructor registers the element with the current Script. If the map holds another
        // element under that name, or none, the Script will not delete this one, so refused takes
        // ownership.
        auto* element = new LookupElement(type, name);
        if (script->elementMap.value(element->qualifiedName()) != element)
            refused.emplace_back(element);
        return element;
    }
    QTemporaryDir folder;
    std::unique_ptr<Script> script = std::make_unique<Script>();
    std::vector<std::unique_ptr<Element>> refused;
};

} // namespace

TEST(ElementPropertyLookup, PropertiesAreMadeWhenFirstNamedUnderEveryName)
{
    LookupWorld world;
    Script& script = *world.script;
    // Compared after the element is made: an unchanged size shows that registering puts no
    // Property into the map.
    const int before = script.propertyMap.size();
    LookupElement* fruits = world.make(ElementType::list, QStringLiteral("Fruits"));
    EXPECT_EQ(script.propertyMap.size(), before);
    EXPECT_EQ(fruits->findOwnProperty(QStringLiteral("nosuch")), nullptr);

    // Lookup ignores case, while fullName keeps the element's own spelling, "list.Fruits.latency".
    Property* latency = script.findProperty(QStringLiteral("LIST.fruits.Latency"), nullptr);
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->owner(), fruits);
    EXPECT_TRUE(latency->isReadOnly());
    EXPECT_EQ(latency->fullName(), QStringLiteral("list.Fruits.latency"));
    // Every later lookup, by full name or by short name with the element as context, must return
    // this same object and not make another.
    EXPECT_EQ(script.findProperty(QStringLiteral("list.fruits.latency"), nullptr), latency);
    EXPECT_EQ(fruits->findOwnProperty(QStringLiteral("latency")), latency);
    EXPECT_EQ(script.findProperty(QStringLiteral("latency"), fruits), latency);

    // The indexed property and its alias without the property name are two objects of one index.
    Property* second = fruits->findOwnProperty(QStringLiteral("items.2"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->index(), 2);
    EXPECT_EQ(script.findProperty(QStringLiteral("list.fruits.items.2"), nullptr), second);
    Property* alias = script.findProperty(QStringLiteral("list.fruits.2"), nullptr);
    ASSERT_NE(alias, nullptr);
    EXPECT_NE(alias, second);
    EXPECT_EQ(alias->index(), 2);
    // The element's name alone reaches items without an index; "list.fruits.3" finds nothing
    // because index 3 was never registered.
    Property* unindexed = script.findProperty(QStringLiteral("list.fruits"), nullptr);
    ASSERT_NE(unindexed, nullptr);
    EXPECT_EQ(unindexed->id(), int(PropertyId::items));
    EXPECT_EQ(unindexed->index(), -1);
    EXPECT_EQ(script.findProperty(QStringLiteral("list.fruits.3"), nullptr), nullptr);

    Function* reset = script.findFunction(QStringLiteral("List.Fruits.Reset"), nullptr);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->owner(), fruits);
    EXPECT_EQ(reset->fullName(), QStringLiteral("list.Fruits.reset"));
    EXPECT_EQ(script.findFunction(QStringLiteral("reset"), fruits), reset);
    EXPECT_EQ(script.findFunction(QStringLiteral("list.fruits.rand"), nullptr), nullptr);

    // Unregistering takes the made property, its alias and what is still only registered.
    fruits->unregisterProperty(PropertyId::items, 2, PropertyId::items);
    EXPECT_EQ(script.findProperty(QStringLiteral("list.fruits.items.2"), nullptr), nullptr);
    EXPECT_EQ(script.findProperty(QStringLiteral("list.fruits.2"), nullptr), nullptr);
    // The password property was never looked up, so here only its registration exists and has to
    // go.
    fruits->unregisterProperty(PropertyId::password, -1, -1);
    EXPECT_EQ(fruits->findOwnProperty(QStringLiteral("password")), nullptr);
}

TEST(ElementPropertyLookup, OwnersAreFoundWhateverTheirNames)
{
    LookupWorld world;
    Script& script = *world.script;
    // Named after its type: its names begin with the type alone.
    LookupElement* sameAsType = world.make(ElementType::trial, QStringLiteral("trial"));
    // A name with a point in it.
    LookupElement* dotted = world.make(ElementType::trial, QStringLiteral("a.b"));
    LookupElement* plain = world.make(ElementType::trial, QStringLiteral("a"));
    // A refused duplicate registers nothing anyone can find.
    LookupElement* duplicate = world.make(ElementType::trial, QStringLiteral("A"));
    // Keys where the end of the element name is not obvious. "trial.a.b.2" has to be read as
    // element "a.b" with index 2, not as something of element "a", while "trial.a.items.2" belongs
    // to "a".
    const struct { const char* key; const Element* owner; } cases[] = {
        {"trial.latency", sameAsType},
        {"trial.a.b.latency", dotted},
        {"trial.a.latency", plain},
        {"trial.a.b.items.2", dotted},
        {"trial.a.b.2", dotted},
        {"trial.a.items.2", plain},
    };
    for (const auto& c : cases) {
        Property* property = script.findProperty(QString::fromLatin1(c.key), nullptr);
        ASSERT_NE(property, nullptr) << c.key;
        EXPECT_EQ(property->owner(), c.owner) << c.key;
    }
    // "A" equals "a" without case, so this element was refused, and even asking it directly finds
    // nothing.
    EXPECT_EQ(duplicate->findOwnProperty(QStringLiteral("latency")), nullptr);
    EXPECT_EQ(script.findProperty(QStringLiteral("trial.c.latency"), nullptr), nullptr);
}

TEST(ElementPropertyLookup, TheDumpListsEveryRegisteredPropertyWithSecretsMasked)
{
    LookupWorld world;
    world.make(ElementType::text, QStringLiteral("word"));
    // The variable is set only around the call, so other tests in the same process run without the
    // dump. No property has been looked up before this, so the dump has to cover those that are
    // only registered.
    qputenv("VTDIAGNOSTICS", "1");
    writePropertyDiagnostics();
    qunsetenv("VTDIAGNOSTICS");
    QFile dump(world.folder.filePath(QStringLiteral("s_properties.txt")));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(dump.readAll());
    // The fields are type, element, property, value and index, separated by tabs. The value of
    // items.2 is its index, hence 2 twice; the password's value is replaced by asterisks while its
    // index stays.
    for (const char* line : {"text\tword\tlatency\t-1\t-1\t", "text\tword\titems\t-1\t-1\t", "text\tword\titems.2\t2\t2\t",
                             "text\tword\tpassword\t********\t-1\t"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << "\n" << text.toStdString();
}
