/*
 * Exercises Element from creation to destruction: naming and registration in the Script, splitting
 * a definition body into settings, parsing them, and reporting messages. Most tests use a fixture
 * whose Script must exist before elements are made, since their constructors register with the
 * current Script. setDefinition splits the body, and parse later hands the settings to the virtual
 * hooks, which RecordingElement overrides to log the calls. Messages are read from the element
 * itself or, once posted, from a MessageRecorder.
 */
#include "runtime/model/Element.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <memory>

using namespace vortelan;

namespace {

using testsupport::textsOf;

// Records what the parse sequence hands to the attribute hook, and which steps ran.
class RecordingElement : public Element
{
public:
    using Element::Element;

    int parseAttribute(AttributeSetting& setting) override
    {
        // A setting with the value "throw" stands for a handler that fails, so the tests can see
        // what parse does with the exception.
        if (setting.value.trimmed() == QLatin1String("throw"))
            throw std::runtime_error("bad setting");
        // Logs currentAttribute and not setting.name, which also proves that the caller set it
        // before the call.
        parsed << currentAttribute + QLatin1Char('=') + setting.value.trimmed();
        return 0;
    }
    void applyDefaults() override { steps << QStringLiteral("defaults"); }
    void validate() override { steps << QStringLiteral("validate"); }

    QStringList parsed;
    QStringList steps;
};

class ElementTest : public ::testing::Test
{
protected:
    // The Script owns every registered element and deletes it.
    Element* make(int type, const QString& name = QString())
    {
        return new Element(name, QString(), type);
    }

    // Gives the element a body, which is split into settings at once; no hook runs until parse is
    // called.
    Element* defined(int type, const QString& name, const QString& body)
    {
        Element* element = make(type, name);
        element->setDefinition(body, 0, body.size());
        return element;
    }

    std::unique_ptr<Script> script = std::make_unique<Script>();
};

struct SplitCase
{
    const char* body;
    const char* warning; // null: none
    // An id of -1 marks a setting whose name was not matched to a known attribute.
    QStringList settings; // "name|value|id"
};

QStringList settingsOf(const Element& element)
{
    QStringList result;
    for (const AttributeSetting* setting : element.attributes)
        result << QStringLiteral("%1|%2|%3").arg(setting->name, setting->value, QString::number(setting->id));
    return result;
}

// Takes the name from the attribute table, so a setting written as /TIMEOUT is expected under the
// table's spelling.
QString setting(int id, const char* value)
{
    return QStringLiteral("%1|%2|%3").arg(QLatin1String(attributeNames[id]), QLatin1String(value), QString::number(id));
}

} // namespace

TEST_F(ElementTest, SplitsTrialBodiesIntoSettings)
{
    using namespace AttributeId;
    // Where an unknown name stands decides its fate. In "/zz = 3 /timeout = 1" it opens the body
    // and is refused with a warning, but in "/timeout = 1 /zz = 2" it stays part of the value " 1
    // /zz = 2". A lone "/foo" before a line feed is kept with id -1, while a carriage return
    // before the line feed makes it invalid. A close tag starts a setting of its own, named after
    // the type and holding the text behind it.
    const SplitCase cases[] = {
        {"/timeout = 1 /pretrialpause = 2 ", nullptr, {setting(timeout, " 1 "), setting(pretrialpause, " 2 ")}},
        {"/zz = 3 /timeout = 1", "Setting has invalid text '/zz = 3 '.", {setting(timeout, " 1")}},
        {"/ontrialend = [values.p = \"C:/pics/x.png\"]", nullptr,
         {setting(ontrialend, " [values.p = \"C:/pics/x.png\"]")}},
        {"/TIMEOUT=1", nullptr, {setting(timeout, "1")}},
        {"/foo\n", nullptr, {QStringLiteral("foo||-1")}},
        {"/foo\r\n", "Setting has invalid text '/foo'.", {}},
        {"/timeout = 5 </trial> junk", nullptr, {setting(timeout, " 5 "), QStringLiteral("trial| junk|-1")}},
        {"\n   \t/timeout = 1", nullptr, {setting(timeout, " 1")}},
        {"/", nullptr, {QStringLiteral("||-1")}},
        {"/timeout = 1 /", nullptr, {setting(timeout, " 1 /")}},
        {"/timeout = 1 /zz = 2", nullptr, {setting(timeout, " 1 /zz = 2")}},
        {"/timeout = a/b /timeout= c", nullptr, {setting(timeout, " a/b "), setting(timeout, " c")}},
        // A slash right after a refused name does not hide the setting behind it.
        {"//timeout = 1", "Setting has invalid text '/'.", {setting(timeout, " 1")}},
        {"/zz/timeout = 1", "Setting has invalid text '/zz'.", {setting(timeout, " 1")}},
        // A body with text but no setting says so.
        {"timeout = 5\n", "Setting has invalid text 'timeout = 5'.", {}},
        {"/itmes = 5", "Setting has invalid text '/itmes = 5'.", {}},
        {"  \n ", nullptr, {}},
    };
    for (const SplitCase& c : cases) {
        const QString body = QString::fromLatin1(c.body);
        Element* trial = defined(ElementType::trial, QString(), body);
        EXPECT_EQ(settingsOf(*trial), c.settings) << c.body;
        // A null warning means an empty list, so an unexpected message fails the case too.
        const QStringList expected = c.warning ? QStringList{QString::fromLatin1(c.warning)} : QStringList{};
        EXPECT_EQ(textsOf(*trial), expected) << c.body;
        for (const DiagnosticMessage& message : trial->messages)
            EXPECT_EQ(message.type(), DiagnosticMessage::ScriptWarning);
        delete trial; // the unnamed trials share one key; only the first one is registered
    }
}

TEST_F(ElementTest, SplitsByTheAttributesOfTheElementsType)
{
    // Any valid name is a member of a values element, so a slash with a name and "=" splits there.
    Element* values = defined(ElementType::values, QString(), QStringLiteral("/x = 1 /y = a/b = 2"));
    EXPECT_EQ(settingsOf(*values), (QStringList{QStringLiteral("x| 1 |-1"), QStringLiteral("y| a|-1"),
                                                QStringLiteral("b| 2|-1")}));

    Element* counter = defined(ElementType::counter, QStringLiteral("c"), QStringLiteral("/select = 1 /items = (1)"));
    // Stops here if the split gave another count, since the lines below index the list.
    ASSERT_EQ(counter->attributes.size(), 2);
    // The flag comes from the element's type: a counter needs /select but not /items.
    EXPECT_TRUE(counter->attributes[0]->mandatory);
    EXPECT_FALSE(counter->attributes[1]->mandatory);
    EXPECT_EQ(counter->attributes[1]->id, int(AttributeId::items));

    // A setting named like the element's type without ">" after it is no close tag.
    Element* text = defined(ElementType::text, QStringLiteral("t"), QStringLiteral("/items = a/text b"));
    EXPECT_EQ(settingsOf(*text), QStringList{QStringLiteral("items| a/text b|%1").arg(int(AttributeId::items))});
}

TEST_F(ElementTest, NamesAreCheckedForInvalidCharactersAndKeywords)
{
    Element* ab = make(ElementType::text, QStringLiteral("a-b"));
    ASSERT_EQ(ab->messages.size(), 1);
    EXPECT_EQ(ab->messages[0].text(), QStringLiteral("<text a-b> element name contains invalid characters."));
    EXPECT_EQ(ab->messages[0].type(), DiagnosticMessage::ScriptError);
    EXPECT_EQ(ab->name(), QStringLiteral("a-b")); // still stored

    // Each of these ten characters alone, as in "p-q", must cause exactly one message.
    for (QChar c : QStringLiteral("-/<>[]();,")) {
        Element* element = make(ElementType::picture, QStringLiteral("p") + c + QStringLiteral("q"));
        EXPECT_EQ(textsOf(*element).size(), 1) << QString(c).toStdString();
    }

    const struct
    {
        // Keywords match without case, as with "NOREPLACE". A type name such as "text" is allowed
        // as an element name. Unlike invalid characters, a keyword gives only a warning.
        int type;
        const char* name;
        const char* warning;
    } cases[] = {
        {ElementType::list, "Random", "<list Random> element name is a Vortelan keyword."},
        {ElementType::trial, "Timeout", "<trial Timeout> element name is a Vortelan keyword."},
        {ElementType::counter, "NOREPLACE", "<counter NOREPLACE> element name is a Vortelan keyword."},
        {ElementType::trial, "text", nullptr},
        {ElementType::list, "selector", nullptr}, // never matched as a selection mode
        {ElementType::text, "fruit", nullptr},
    };
    for (const auto& c : cases) {
        Element* element = make(c.type, QString::fromLatin1(c.name));
        const QStringList expected = c.warning ? QStringList{QString::fromLatin1(c.warning)} : QStringList{};
        EXPECT_EQ(textsOf(*element), expected) << c.name;
        for (const DiagnosticMessage& message : element->messages)
            EXPECT_EQ(message.type(), DiagnosticMessage::ScriptWarning);
    }
}

TEST_F(ElementTest, IdentityWithAndWithoutName)
{
    Element* named = new Element(QStringLiteral("T1"), QStringLiteral("First"), ElementType::trial);
    EXPECT_TRUE(named->isNamed());
    EXPECT_EQ(named->name(), QStringLiteral("T1"));
    EXPECT_EQ(named->qualifiedName(), QStringLiteral("trial.T1"));
    EXPECT_EQ(named->displayName(), QStringLiteral("First"));
    EXPECT_EQ(named->typeName(), QStringLiteral("trial"));
    EXPECT_EQ(named->typeId(), int(ElementType::trial));
    EXPECT_TRUE(named->isElement());
    EXPECT_FALSE(named->isImplicit());
    EXPECT_FALSE(named->isDefined());
    EXPECT_EQ(named->parent(), nullptr);
    // Compares pointers: the element refers to the shared entry of the type table and not to a
    // copy.
    EXPECT_EQ(named->typeInfo, elementTypeInfo(ElementType::trial));
    EXPECT_EQ(named->parseFirstCount, int(elementTypeInfo(ElementType::trial)->parseFirstCount));
    EXPECT_EQ(named->aliasPropertyId, -1);
    // Both maps are asked in a case that differs from the given name, "T1".
    EXPECT_EQ(script->elementMap.value(QStringLiteral("TRIAL.t1")), named);
    EXPECT_EQ(script->elementLookup.value(QStringLiteral("trial.t1")), named);
    ASSERT_NE(script->findProperty(QStringLiteral("trial.t1.name"), nullptr), nullptr);
    EXPECT_EQ(script->findProperty(QStringLiteral("trial.t1.typename"), nullptr)->owner(), named);
    EXPECT_TRUE(script->findProperty(QStringLiteral("trial.t1.name"), nullptr)->isReadOnly());
    ExpressionValue value;
    EXPECT_TRUE(named->getProperty(*script->findProperty(QStringLiteral("trial.t1.name"), nullptr), value));
    // toText puts quotes around a string value, hence the escaped quotes.
    EXPECT_EQ(value.toText(), QStringLiteral("\"T1\""));
    EXPECT_TRUE(named->getProperty(*script->findProperty(QStringLiteral("trial.t1.typename"), nullptr), value));
    EXPECT_EQ(value.toText(), QStringLiteral("\"trial\""));
    // The built-in name is read-only, so setting it must report failure.
    EXPECT_FALSE(named->setProperty(*script->findProperty(QStringLiteral("trial.t1.name"), nullptr), value));

    // Without a name, the type name stands in for name, qualified name and display name, and is
    // also the key in elementMap.
    Element* unnamed = make(ElementType::block);
    EXPECT_FALSE(unnamed->isNamed());
    EXPECT_EQ(unnamed->name(), QStringLiteral("block"));
    EXPECT_EQ(unnamed->qualifiedName(), QStringLiteral("block"));
    EXPECT_EQ(unnamed->displayName(), QStringLiteral("block"));
    EXPECT_EQ(script->elementMap.value(QStringLiteral("block")), unnamed);
    unnamed->scriptError(QStringLiteral("x"));
    ASSERT_EQ(unnamed->messages.size(), 1);
    // The message does not use that substitute: its element name stays empty and only the type id
    // tells what reported it.
    EXPECT_EQ(unnamed->messages[0].elementName(), QString());
    EXPECT_EQ(unnamed->messages[0].elementType(), int(ElementType::block));
}

TEST_F(ElementTest, DestructionLeavesOtherElementsEntries)
{
    Element* first = make(ElementType::text, QStringLiteral("same"));
    Element* duplicate = make(ElementType::text, QStringLiteral("Same"));
    EXPECT_EQ(script->elementMap.value(QStringLiteral("text.same")), first);
    // The duplicate was never entered, because "Same" equals "same" without case. Its destructor
    // must not remove the entry under that key, which belongs to the first element.
    delete duplicate;
    EXPECT_EQ(script->elementMap.value(QStringLiteral("text.same")), first);
    EXPECT_EQ(script->elementLookup.value(QStringLiteral("text.same")), first);
    // Deleting a registered element by hand takes it out of both maps, so the Script does not meet
    // it again at the end of the test.
    delete first;
    EXPECT_FALSE(script->elementMap.contains(QStringLiteral("text.same")));
    EXPECT_FALSE(script->elementLookup.contains(QStringLiteral("text.same")));
}

TEST_F(ElementTest, CreationKindsNameElements)
{
    Element* fruits = make(ElementType::list, QStringLiteral("fruits"));
    // NameFromParent joins the parent's type, the parent's name and the given name with
    // underscores, while the display name stays the given one.
    Element* fromList = new Element(fruits, QStringLiteral("c"), NameFromParent, ElementType::counter);
    EXPECT_EQ(fromList->name(), QStringLiteral("list_fruits_c"));
    EXPECT_EQ(fromList->displayName(), QStringLiteral("c"));
    EXPECT_TRUE(fromList->isImplicit());
    EXPECT_EQ(fromList->parent(), fruits);

    Element* unnamedParent = make(ElementType::trial);
    // An unnamed parent contributes its label instead, giving "hidden_c"; with no parent the given
    // name is used unchanged.
    unnamedParent->setLabel(QStringLiteral("hidden"));
    EXPECT_EQ((new Element(unnamedParent, QStringLiteral("c"), NameFromParent, ElementType::list))->name(),
              QStringLiteral("hidden_c"));
    EXPECT_EQ((new Element(nullptr, QStringLiteral("solo"), NameFromParent, ElementType::list))->name(),
              QStringLiteral("solo"));

    QStringList hex;
    for (int i = 0; i < 2; ++i)
        hex << (new Element(fruits, QString(), HexCounterName, ElementType::page))->name();
    // Moving the counter shows the format: hexadecimal in lower case, padded with spaces to four
    // places. 0x1a becomes "  1a" and the counter then stands at 0x1b.
    script->pageCounter = 0x1a;
    Element* page = new Element(fruits, QString(), HexCounterName, ElementType::page);
    hex << page->name();
    EXPECT_EQ(hex, (QStringList{QStringLiteral("   1"), QStringLiteral("   2"), QStringLiteral("  1a")}));
    EXPECT_EQ(script->pageCounter, 0x1b);
    EXPECT_TRUE(page->isImplicit());
    EXPECT_EQ(page->displayName(), QStringLiteral("  1a"));

    // These names are plain numbers from 1, and the elements do not count as implicit. The batch
    // below starts at 1 again, so it does not share the counter of the two expt elements.
    Element* expt1 = new Element(nullptr, QString(), ExptCounterName, ElementType::expt);
    Element* expt2 = new Element(nullptr, QString(), ExptCounterName, ElementType::expt);
    EXPECT_EQ(expt1->name(), QStringLiteral("1"));
    EXPECT_EQ(expt2->name(), QStringLiteral("2"));
    EXPECT_FALSE(expt1->isImplicit());
    EXPECT_EQ((new Element(nullptr, QString(), BatchCounterName, ElementType::batch))->name(), QStringLiteral("1"));

    // This counter is a global and not part of the Script, so earlier tests may have moved it; the
    // test reads it and expects the next two numbers.
    const std::int32_t next = autoNameCounter;
    Element* auto1 = new Element(fruits, QStringLiteral("shape"), AutoNumberedName, ElementType::shape);
    Element* auto2 = new Element(fruits, QStringLiteral("shape"), AutoNumberedName, ElementType::shape);
    EXPECT_EQ(auto1->name(), QStringLiteral("shape.%1").arg(next));
    EXPECT_EQ(auto2->name(), QStringLiteral("shape.%1").arg(next + 1));
    EXPECT_TRUE(auto1->isImplicit());
}

TEST_F(ElementTest, AuxiliaryElementsReportOnTheirScriptElement)
{
    Element* fruits = defined(ElementType::list, QStringLiteral("fruits"), QStringLiteral("/items = (1)"));
    fruits->currentAttribute = QStringLiteral("items");
    Element* counter = new Element(fruits, QStringLiteral("c"), NameFromParent, ElementType::counter);
    // Both elements have a current attribute, so the result shows which one is used: the message
    // lands on the parent with the parent's "items", not the counter's "select".
    counter->currentAttribute = QStringLiteral("select");
    counter->scriptError(QStringLiteral("Invalid selection mode."));

    EXPECT_TRUE(counter->messages.isEmpty());
    ASSERT_EQ(fruits->messages.size(), 1);
    const DiagnosticMessage& message = fruits->messages[0];
    EXPECT_EQ(message.text(), QStringLiteral("Invalid selection mode."));
    EXPECT_EQ(message.attributeName(), QStringLiteral("items"));
    EXPECT_EQ(message.elementName(), QStringLiteral("fruits"));
    EXPECT_EQ(message.elementType(), int(ElementType::list));
}

TEST_F(ElementTest, MessagesAreCollectedWhileBuildingAndPostedAfterwards)
{
    testsupport::MessageRecorder recorder;
    Element* text = make(ElementType::text, QStringLiteral("t"));
    text->sourcePath = QStringLiteral("/scripts/part.vtx");

    // While the script is building, a message is stored on its element but neither posted nor
    // counted as an error.
    script->isBuilding = true;
    text->scriptError(QStringLiteral("during"));
    EXPECT_TRUE(recorder.all().empty());
    EXPECT_EQ(script->errorCount, 0);

    script->isBuilding = false;
    text->currentAttribute = QStringLiteral("items");
    text->scriptError(QStringLiteral("after"));
    text->scriptWarning(QStringLiteral("warned"));
    Element::attachMessage(text, DiagnosticMessage::executionError(QStringLiteral("ran")));
    // Counts "after" and "ran"; the warning does not count, and neither does "during", which was
    // reported while building.
    EXPECT_EQ(script->errorCount, 2);

    const auto posted = recorder.messages();
    ASSERT_EQ(posted.size(), 3u);
    // Outside a build the posted copy of a script error is turned into an execution error, while
    // the one stored on the element keeps its own kind.
    EXPECT_EQ(posted[0].type(), DiagnosticMessage::ExecutionError);
    EXPECT_EQ(posted[0].text(), QStringLiteral("after"));
    EXPECT_EQ(posted[0].attributeName(), QStringLiteral("items"));
    // The element's own sourcePath is reported, here that of a part and not of the main script.
    EXPECT_EQ(posted[0].scriptPath(), QStringLiteral("/scripts/part.vtx"));
    EXPECT_EQ(posted[1].type(), DiagnosticMessage::ScriptWarning);
    EXPECT_EQ(posted[2].type(), DiagnosticMessage::ExecutionError);

    // All four are stored: "during", "after", "warned" and "ran".
    ASSERT_EQ(text->messages.size(), 4);
    EXPECT_EQ(text->messages[0].type(), DiagnosticMessage::ScriptError);
    EXPECT_EQ(text->messages[1].type(), DiagnosticMessage::ScriptError); // the stored message keeps its kind
    EXPECT_EQ(text->messages[1].text(), QStringLiteral("after"));
}

TEST_F(ElementTest, PostMessagesPostsHeaderAndDropsConsecutiveDuplicates)
{
    script->isBuilding = true;
    Element* trial = defined(ElementType::trial, QStringLiteral("t1"), QString());
    // The sequence is A, A, B, A. Only a repeat directly after its equal is dropped, so A, B, A is
    // posted and the last A survives.
    trial->scriptError(QStringLiteral("A"));
    trial->scriptError(QStringLiteral("A"));
    trial->scriptWarning(QStringLiteral("B"));
    trial->scriptError(QStringLiteral("A"));

    testsupport::MessageRecorder recorder;
    // The result counts posted errors only: two for A, none for the warning, the header or the
    // dropped repeat.
    EXPECT_EQ(trial->postMessages(), 2);
    const auto posted = recorder.messages();
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[0].text(), QStringLiteral("<trial t1> "));
    EXPECT_EQ(posted[0].type(), DiagnosticMessage::Text);
    // The header is plain text that names the element in its wording and carries no element or
    // attribute of its own.
    EXPECT_EQ(posted[0].elementType(), -1);
    EXPECT_EQ(posted[0].elementName(), QString());
    EXPECT_EQ(posted[0].attributeName(), QString());
    EXPECT_EQ((QStringList{posted[1].text(), posted[2].text(), posted[3].text()}),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(posted[1].type(), DiagnosticMessage::ScriptError);

    recorder.clear();
    // A defined element without messages still posts its header, here only the type, and returns
    // 0.
    Element* unnamed = defined(ElementType::block, QString(), QString());
    EXPECT_EQ(unnamed->postMessages(), 0);
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].text(), QStringLiteral("<block> "));

    // Neither an undefined element nor an auxiliary one posts anything.
    recorder.clear();
    Element* undefined = make(ElementType::text, QStringLiteral("u"));
    undefined->scriptError(QStringLiteral("lost?"));
    EXPECT_EQ(undefined->postMessages(), 0);
    Element* child = new Element(trial, QStringLiteral("c"), NameFromParent, ElementType::list);
    // The child is given a definition, so only its being auxiliary can keep it from posting.
    child->setDefinition(QString(), 0, 0);
    EXPECT_EQ(child->postMessages(), 0);
    EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(ElementTest, MandatoryAttributesAreReportedByName)
{
    const struct
    {
        int type;
        // The first mandatory attribute missing for the type; with an empty body it is also the
        // only message expected.
        const char* attribute; // null: no message
    } cases[] = {
        {ElementType::counter, "select"},
        {ElementType::response, "mode"},
        {ElementType::list, nullptr},
        {ElementType::trial, nullptr},
    };
    for (const auto& c : cases) {
        Element* element = defined(c.type, QStringLiteral("m"), QString());
        element->parse();
        if (!c.attribute) {
            EXPECT_TRUE(element->messages.isEmpty()) << element->typeName().toStdString();
            continue;
        }
        ASSERT_EQ(element->messages.size(), 1) << element->typeName().toStdString();
        EXPECT_EQ(element->messages[0].text(), QStringLiteral("Mandatory attribute is not defined."));
        EXPECT_EQ(element->messages[0].attributeName(), QLatin1String(c.attribute));
        EXPECT_EQ(element->messages[0].type(), DiagnosticMessage::ScriptError);
        // The attribute is set for the message and cleared afterwards, so later messages are not
        // blamed on it.
        EXPECT_EQ(element->currentAttribute, QString());
    }
}

TEST_F(ElementTest, ParsesParseFirstAttributesThenTheRestInDefinitionOrder)
{
    auto* trial = new RecordingElement(QStringLiteral("t"), QString(), ElementType::trial);
    // Only the first inputdevice is pulled ahead of the rest. The second, "mouse", keeps its place
    // between timeout=3 and frames, and the repeated timeout is handed over both times.
    const QString body = QStringLiteral("/pretrialpause = 1 /timeout = 2 /inputdevice = keyboard /timeout = 3 "
                                        "/inputdevice = mouse /frames = x");
    trial->setDefinition(body, 0, body.size());
    trial->parse();
    EXPECT_EQ(trial->steps, (QStringList{QStringLiteral("defaults"), QStringLiteral("validate")}));
    EXPECT_EQ(trial->parsed, (QStringList{QStringLiteral("inputdevice=keyboard"), QStringLiteral("pretrialpause=1"),
                                          QStringLiteral("timeout=2"), QStringLiteral("timeout=3"),
                                          QStringLiteral("inputdevice=mouse"), QStringLiteral("frames=x")}));
    EXPECT_EQ(trial->currentAttribute, QString());
    for (const AttributeSetting* setting : trial->attributes)
        EXPECT_TRUE(setting->handled);

    // Parsing again starts from clear flags.
    trial->parsed.clear();
    // If the handled flags of the first run were kept, the settings would be skipped and the count
    // would fall short of 6.
    trial->parse();
    EXPECT_EQ(trial->parsed.size(), 6);

    // Without a definition, parse stops after the defaults: nothing is validated and no mandatory
    // attribute is reported.
    auto* undefined = new RecordingElement(QStringLiteral("u"), QString(), ElementType::trial);
    undefined->parse();
    EXPECT_EQ(undefined->steps, QStringList{QStringLiteral("defaults")});
    EXPECT_TRUE(undefined->parsed.isEmpty());
    EXPECT_TRUE(undefined->messages.isEmpty());
}

TEST_F(ElementTest, ASettingThatThrowsIsReportedAndTheOthersStillParse)
{
    auto* trial = new RecordingElement(QStringLiteral("t"), QString(), ElementType::trial);
    const QString body = QStringLiteral("/timeout = throw /pretrialpause = throw /frames = x");
    trial->setDefinition(body, 0, body.size());
    // While building, the two reports are only collected on the element and not posted.
    script->isBuilding = true;
    trial->parse();
    EXPECT_EQ(trial->parsed, QStringList{QStringLiteral("frames=x")});
    ASSERT_EQ(trial->messages.size(), 2);
    QStringList attributes;
    for (const DiagnosticMessage& message : trial->messages) {
        EXPECT_EQ(message.text(), QStringLiteral("Unable to parse command."));
        attributes << message.attributeName();
    }
    // Sorted because the test does not fix which of the two failing settings is parsed first.
    attributes.sort();
    EXPECT_EQ(attributes, (QStringList{QStringLiteral("pretrialpause"), QStringLiteral("timeout")}));
}

TEST_F(ElementTest, ParseAttributeByIdFindsTheFirstSetting)
{
    auto* trial = new RecordingElement(QStringLiteral("t"), QString(), ElementType::trial);
    const QString body = QStringLiteral("/timeout = 2 /timeout = 3");
    trial->setDefinition(body, 0, body.size());
    // Two settings share the name and the first one, with 2, is taken on both calls; a setting
    // already handled is not passed over for the second.
    EXPECT_TRUE(trial->parseAttributeById(AttributeId::timeout));
    EXPECT_TRUE(trial->parseAttributeById(AttributeId::timeout)); // handled again
    EXPECT_EQ(trial->parsed, (QStringList{QStringLiteral("timeout=2"), QStringLiteral("timeout=2")}));
    EXPECT_FALSE(trial->parseAttributeById(AttributeId::frames));
    // The current attribute is set even when the element has no such setting, so a message about
    // the missing one can name it.
    EXPECT_EQ(trial->currentAttribute, QStringLiteral("frames"));
    // Ids just outside the table on both sides must be refused and not used as an index. The last
    // valid id is looked up normally and fails only because no setting has it.
    EXPECT_FALSE(trial->parseAttributeById(-1));
    EXPECT_FALSE(trial->parseAttributeById(attributeNameCount));
    EXPECT_FALSE(trial->parseAttributeById(attributeNameCount - 1));
}

TEST_F(ElementTest, BaseReportsSettingsNoClassHandles)
{
    // One setting with a known id and one made from the close tag. The known one gets the short
    // text with its name as the attribute; the others, with id -1, have the name written into the
    // text after a slash.
    Element* trial = defined(ElementType::trial, QStringLiteral("t"),
                             QStringLiteral("/timeout = 5 </trial> junk"));
    Element* lone = defined(ElementType::text, QStringLiteral("x"), QStringLiteral("/foo\n"));
    Element* slash = defined(ElementType::text, QStringLiteral("y"), QStringLiteral("/"));
    trial->parse();
    lone->parse();
    slash->parse();
    ASSERT_EQ(trial->messages.size(), 2);
    EXPECT_EQ(trial->messages[0].text(), QStringLiteral("is not a valid attribute."));
    EXPECT_EQ(trial->messages[0].attributeName(), QStringLiteral("timeout"));
    EXPECT_EQ(trial->messages[1].text(), QStringLiteral("/trial is not a valid attribute."));
    EXPECT_EQ(trial->messages[1].attributeName(), QStringLiteral("trial"));
    EXPECT_EQ(textsOf(*lone), QStringList{QStringLiteral("/foo is not a valid attribute.")});
    EXPECT_EQ(textsOf(*slash), QStringList{QStringLiteral("/ is not a valid attribute.")});
}

TEST_F(ElementTest, FormattingShortcutsFillInOnePass)
{
    Element* text = make(ElementType::text, QStringLiteral("t"));
    // Text put in for a placeholder must not be scanned again. Filling "%1 and %2" one argument at
    // a time with "%2" and "b" would end as "b and b" instead of "%2 and b".
    text->scriptErrorArg(QStringLiteral("Unknown '%1'."), QStringLiteral("x%1"));
    text->scriptErrorArgs(QStringLiteral("%1 and %2"), QStringLiteral("%2"), QStringLiteral("b"));
    text->scriptErrorNumber(QStringLiteral("Number %1."), -12);
    text->scriptErrorArgNumber(QStringLiteral("%1 has %2"), QStringLiteral("%2"), 3);
    text->scriptErrorNumbers(QStringLiteral("%1 of %2"), 1, 2);
    text->scriptErrorThreeNumbers(QStringLiteral("%1-%2-%3"), 1, 2, 3);
    text->scriptWarningArg(QStringLiteral("Careful: %1"), QStringLiteral("%1"));
    EXPECT_EQ(textsOf(*text), (QStringList{QStringLiteral("Unknown 'x%1'."), QStringLiteral("%2 and b"),
                                           QStringLiteral("Number -12."), QStringLiteral("%2 has 3"),
                                           QStringLiteral("1 of 2"), QStringLiteral("1-2-3"),
                                           QStringLiteral("Careful: %1")}));
    // The first six calls report errors and the seventh, scriptWarningArg, a warning.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(text->messages[i].type(), DiagnosticMessage::ScriptError);
    EXPECT_EQ(text->messages[6].type(), DiagnosticMessage::ScriptWarning);
}

TEST_F(ElementTest, ReferencedElementsAreKeptOnce)
{
    Element* a = make(ElementType::text, QStringLiteral("a"));
    Element* b = make(ElementType::text, QStringLiteral("b"));
    a->addReferencedElement(b);
    a->addReferencedElement(b);
    // An element may refer to itself; only repeats are dropped, and the order of adding is kept.
    a->addReferencedElement(a);
    EXPECT_EQ(a->referencedElements, (QList<Element*>{b, a}));
}

TEST_F(ElementTest, AuditEntryNeedsADataElement)
{
    testsupport::MessageRecorder recorder;
    Element* trial = make(ElementType::trial, QStringLiteral("t"));
    // No data element exists here, so the call must leave lastAuditEntry empty and post nothing.
    trial->writeAuditEntry();
    EXPECT_EQ(trial->lastAuditEntry, QString());
    EXPECT_TRUE(recorder.messages().empty());
}

TEST(Element, WorksWithoutAScript)
{
    // Without the fixture there must be no Script left from an earlier test, or the element would
    // register with it.
    ASSERT_EQ(currentScript, nullptr);
    // On the stack, which works only because no Script takes ownership and deletes it.
    Element element(QStringLiteral("t"), QString(), ElementType::trial);
    const QString body = QStringLiteral("/timeout = 1");
    element.setDefinition(body, 0, body.size());
    element.parse();
    // The single message comes from the base class, which does not handle the timeout setting.
    EXPECT_EQ(element.messages.size(), 1);
    // The page number still starts at 1 with no Script to hold a counter. Declared after its
    // parent, the page is also destroyed before it.
    Element page(&element, QString(), HexCounterName, ElementType::page);
    EXPECT_EQ(page.name(), QStringLiteral("   1"));
}
