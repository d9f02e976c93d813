/*
 * Checks how a Script makes its built-in objects and turns definitions into elements: which calls
 * give a new element, which give back an existing one, and which are refused with null. The tests
 * share a fixture whose Script already has a current file and its built-ins. They then call
 * createElement and read the Script's public maps, its lookups and its errorTexts. The hidden
 * default events are reached through names outside the Script, and making or destroying another
 * Script changes them, so the order in which Scripts live and die matters here. The registration
 * test goes round the factory and constructs elements directly, which shows what the constructor
 * alone enters in the maps.
 */
#include "runtime/script/ElementFactory.h"

#include "runtime/events/Defaults.h"
#include "runtime/model/Element.h"
#include "runtime/expressions/ExpressionParser.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/script/PlaceholderElement.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vortelan;

namespace {

// gtest constructs a new fixture for each test, so definitions made in one test are not seen by
// the next. The recorder is declared before the Script: members are destroyed in reverse order, so
// it is still alive while the Script is torn down.
class FactoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The current file is set before the built-ins are made.
        // ElementsNameTheFileTheyWereDefinedIn expects the second argument, the URL, as the
        // sourcePath of elements, not the local path given first.
        script->setCurrentFile(QStringLiteral("/e/main.vtx"), QStringLiteral("http://host/e/main.vtx"));
        script->createBuiltInElements();
    }

    // Null means that the definition was refused or that the factory does not make the type;
    // errorTexts tells a reported duplicate from a silent refusal. An empty name stands for a tag
    // without one.
    Element* create(int type, const char* name) { return script->createElement(type, QString::fromUtf8(name)); }
    // Puts the text into the form in which errorTexts keeps it, with a space before and a line
    // feed after: "<expt 2> is defined more than once." becomes " <expt 2> is defined more than
    // once.\n".
    QString duplicate(const char* text) { return QLatin1Char(' ') + QString::fromUtf8(text) + QLatin1Char('\n'); }

    testsupport::MessageRecorder recorder;
    std::unique_ptr<Script> script = std::make_unique<Script>();
};

TEST_F(FactoryTest, EveryScriptHasItsBuiltInObjects)
{
    // Spelled out instead of taken from hiddenEventName, so that a change of the constant fails
    // here and does not pass unnoticed through the lookups below.
    const QString hidden = QStringLiteral("774b20cfb65944ab9584b2746da09439");
    EXPECT_EQ(hiddenEventName, hidden);
    ASSERT_NE(defaultExpt, nullptr);
    ASSERT_NE(defaultBlock, nullptr);
    ASSERT_NE(defaultTrial, nullptr);
    EXPECT_EQ(script->elementLookup.value(QStringLiteral("expt.") + hidden), defaultExpt);
    EXPECT_EQ(script->elementLookup.value(QStringLiteral("block.") + hidden), defaultBlock);
    EXPECT_EQ(script->elementLookup.value(QStringLiteral("trial.") + hidden), defaultTrial);
    // Comparing the whole key list also shows that a new Script holds no expt, block or trial
    // besides the hidden one.
    EXPECT_EQ(script->exptMap.keys(), QStringList{hidden});
    EXPECT_EQ(script->blockMap.keys(), QStringList{hidden});
    EXPECT_EQ(script->trialMap.keys(), QStringList{hidden});
    EXPECT_EQ(script->trialLookup.value(hidden), defaultTrial);
    // The hidden events are implicit and not defined, which sets them apart from events of a
    // script: an unnamed expt made through the factory is not implicit, as UnnamedExptsAreNumbered
    // checks.
    for (Element* event : {defaultExpt, defaultBlock, defaultTrial}) {
        EXPECT_TRUE(event->isImplicit());
        EXPECT_FALSE(event->isDefined());
        EXPECT_EQ(event->parent(), nullptr);
        EXPECT_EQ(event->name(), hidden);
    }

    // The clearscreen of the first monitor, and its unnamed copy that scripts call clearscreen.
    ASSERT_EQ(script->clearScreens.size(), 2);
    EXPECT_EQ(script->clearScreens.at(0)->qualifiedName(), QStringLiteral("clearscreen.monitor1"));
    EXPECT_EQ(script->clearScreens.at(1)->qualifiedName(), QStringLiteral("clearscreen"));
    // The monitor's clearscreen has two keys, its qualified name and its bare name, while the
    // alias has only the one word. Both keys of the first must lead to the same object.
    EXPECT_EQ(script->stimulusMap.value(QStringLiteral("clearscreen.monitor1")), script->clearScreens.at(0));
    EXPECT_EQ(script->stimulusMap.value(QStringLiteral("monitor1")), script->clearScreens.at(0));
    EXPECT_EQ(script->stimulusMap.value(QStringLiteral("clearscreen")), script->clearScreens.at(1));
    EXPECT_EQ(script->stimulusLookup.value(QStringLiteral("clearscreen")), script->clearScreens.at(1));

    for (int type : {ElementType::data, ElementType::defaults, ElementType::systembeep, ElementType::instruct,
                     ElementType::monkey}) {
        SCOPED_TRACE(elementTypeNames[type]);
        // placeholderObjects is keyed by type number and elementLookup by type name; both have to
        // give the same object, because createElement hands out the placeholder when a script
        // defines such an element.
        Element* object = script->placeholderObjects.value(type);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(script->elementLookup.value(QString::fromLatin1(elementTypeNames[type])), object);
    }
    // The mouse, product and joystick objects are no elements: scripts reach them by their properties.
    ASSERT_NE(script->mouse, nullptr);
    ASSERT_NE(script->product, nullptr);
    ASSERT_NE(script->joystick, nullptr);
    for (const char* name : {"mouse.x", "vortelan.build", "joystick.x"})
        EXPECT_NE(script->findProperty(QLatin1String(name), nullptr), nullptr) << name;
    EXPECT_EQ(script->screenColor, nullptr);
    ASSERT_NE(script->expressionParser, nullptr);
    EXPECT_EQ(script->startDate.size(), 6);
    EXPECT_EQ(script->startTime.size(), 8);

    // The parser's notrial, noblock and noexpt are this Script's hidden events.
    ExpressionValue value;
    // Asserted, since value holds no element to compare if the name does not resolve.
    ASSERT_TRUE(ExpressionParser::current()->resolveName(QStringLiteral("notrial"), value));
    EXPECT_EQ(value.element(), defaultTrial);

    // Made once: a second call adds nothing.
    const int elements = script->elementMap.size();
    // The pointer is kept as well as the count: a second call that replaced the hidden expt by a
    // new one could leave the number of elements unchanged.
    Element* expt = defaultExpt;
    script->createBuiltInElements();
    EXPECT_EQ(script->elementMap.size(), elements);
    EXPECT_EQ(defaultExpt, expt);
    EXPECT_TRUE(recorder.texts().isEmpty());
}

// The stimuli, the display and device input read the defaults through the Script's settings pointer: it
// must name the defaults element's own settings, and never outlive the element.
TEST_F(FactoryTest, TheDefaultsSettingsAreThoseOfTheDefaultsElement)
{
    // Without this check the next comparison would also pass with null on both sides.
    ASSERT_NE(script->defaults, nullptr);
    EXPECT_EQ(script->defaultsSettings(), static_cast<const DefaultsSettings*>(script->defaults));
    script->createBuiltInElements();
    EXPECT_EQ(script->defaultsSettings(), static_cast<const DefaultsSettings*>(script->defaults));

    // Both pointers must read null afterwards, so that a caller asking for the settings finds none
    // instead of memory that is gone.
    script->releaseElements();
    EXPECT_EQ(script->defaults, nullptr);
    EXPECT_EQ(script->defaultsSettings(), nullptr);
}

TEST_F(FactoryTest, EachScriptMakesItsOwnHiddenEvents)
{
    // Kept here because defaultTrial is cleared as soon as the inner Script is constructed and is
    // not set back when that Script ends.
    Element* outerTrial = defaultTrial;
    {
        Script inner;
        EXPECT_EQ(defaultTrial, nullptr);
        EXPECT_EQ(defaultExpt, nullptr);
        inner.createBuiltInElements();
        ASSERT_NE(defaultTrial, nullptr);
        // The outer trial is still alive at this point, so its address cannot have been reused and
        // a different pointer does mean a different event.
        EXPECT_NE(defaultTrial, outerTrial);
        EXPECT_EQ(inner.trialLookup.value(hiddenEventName), defaultTrial);
    }
    // Nothing points at the inner Script's deleted events.
    EXPECT_EQ(defaultTrial, nullptr);
    EXPECT_EQ(defaultBlock, nullptr);
    EXPECT_EQ(defaultExpt, nullptr);
    // Only the shared names were cleared. The outer Script still has its hidden trial in its own
    // lookup.
    EXPECT_EQ(script->trialLookup.value(hiddenEventName), outerTrial);
}

// The alias holds the name clearscreen only until a script defines a stimulus of that name. The
// first such stimulus replaces it in the stimulus maps without an error; the second is an ordinary
// duplicate.
TEST_F(FactoryTest, AScriptElementTakesTheNameClearscreenFromTheAlias)
{
    Element* alias = script->clearScreens.at(1);
    // Definitions that make no new stimulus leave the alias where it is.
    EXPECT_EQ(create(ElementType::clearscreen, "clearscreen"), nullptr);
    EXPECT_NE(create(ElementType::systembeep, "clearscreen"), nullptr);
    EXPECT_EQ(script->stimulusMap.value(QStringLiteral("clearscreen")), alias);
    EXPECT_EQ(script->stimulusLookup.value(QStringLiteral("clearscreen")), alias);

    // The shape takes over the bare name in both stimulus maps and adds its own qualified name,
    // shape.clearscreen, to the lookup.
    Element* shape = create(ElementType::shape, "clearscreen");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(script->stimulusMap.value(QStringLiteral("clearscreen")), shape);
    EXPECT_EQ(script->stimulusLookup.value(QStringLiteral("clearscreen")), shape);
    EXPECT_EQ(script->stimulusLookup.value(QStringLiteral("shape.clearscreen")), shape);
    // The built-in stays a clearscreen of the Script.
    EXPECT_EQ(script->clearScreens.at(1), alias);
    // elementLookup goes by qualified name. The alias's is the bare word clearscreen and the
    // shape's is shape.clearscreen, so they do not collide there.
    EXPECT_EQ(script->elementLookup.value(QStringLiteral("clearscreen")), alias);

    EXPECT_EQ(create(ElementType::text, "clearscreen"), nullptr);
    // A single entry: the clearscreen definition refused at the start of the test also gave null,
    // but it left no error.
    EXPECT_EQ(script->errorTexts, QStringList{duplicate("<text clearscreen> is defined more than once.")});
}

// Four behaviours are covered. Data and defaults hand out their placeholder once and are then
// refused; systembeep hands it out each time; expressions, values and parameters are made once and
// then shared; variables and eyetracker are made once and then refused.
TEST_F(FactoryTest, SingleInstanceElementsAreRefusedOrShared)
{
    Element* data = script->placeholderObjects.value(ElementType::data);
    EXPECT_EQ(create(ElementType::data, ""), data);
    EXPECT_TRUE(script->definedFlags.data);
    EXPECT_EQ(create(ElementType::data, ""), nullptr);
    EXPECT_EQ(create(ElementType::defaults, ""), script->placeholderObjects.value(ElementType::defaults));
    EXPECT_EQ(create(ElementType::defaults, ""), nullptr);

    // The built-in system beep is never refused.
    Element* beep = script->placeholderObjects.value(ElementType::systembeep);
    EXPECT_EQ(create(ElementType::systembeep, ""), beep);
    EXPECT_EQ(create(ElementType::systembeep, ""), beep);

    Element* expressions = create(ElementType::expressions, "");
    ASSERT_NE(expressions, nullptr);
    EXPECT_EQ(create(ElementType::expressions, ""), expressions);
    EXPECT_EQ(create(ElementType::expressions, ""), expressions);
    // The definitions all go to the one shared element and add up: three bodies with one setting
    // each leave three attributes, so a later definition does not discard an earlier one.
    for (const char* body : {"/a = 1", "/b = 2", "/c = 3"})
        expressions->setDefinition(QString::fromUtf8(body), 0, 6);
    EXPECT_EQ(expressions->attributes.size(), 3);
    EXPECT_EQ(script->elementLookup.value(QStringLiteral("expressions")), expressions);

    Element* values = create(ElementType::values, "");
    EXPECT_EQ(create(ElementType::values, ""), values);
    // Sharing is per type: repeated values tags share one element, but not the one that
    // expressions tags use.
    EXPECT_NE(values, expressions);
    Element* parameters = create(ElementType::parameters, "");
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(create(ElementType::parameters, ""), parameters);

    // The variables and eyetracker elements are made on their first definition only.
    Element* variables = create(ElementType::variables, "");
    ASSERT_NE(variables, nullptr);
    EXPECT_TRUE(script->definedFlags.variables);
    EXPECT_EQ(create(ElementType::variables, ""), nullptr);
    Element* eyetracker = create(ElementType::eyetracker, "");
    ASSERT_NE(eyetracker, nullptr);
    // The number is written out, so that renumbering the types shows up here.
    EXPECT_EQ(eyetracker->typeId(), 14);
    EXPECT_EQ(create(ElementType::eyetracker, ""), nullptr);

    // The texts stand in the order of the refusals, and the shared types add none. The space
    // before the closing bracket is there because the name is empty: type, space, then nothing.
    EXPECT_EQ(script->errorTexts, (QStringList{duplicate("<data > is defined more than once."),
                                               duplicate("<defaults > is defined more than once."),
                                               duplicate("<variables > is defined more than once."),
                                               duplicate("<eyetracker > is defined more than once.")}));
}

// An unnamed expt gets its number as its name. If that name is taken, the definition is refused;
// the numbering does not skip ahead to a free number such as 3.
TEST_F(FactoryTest, UnnamedExptsAreNumbered)
{
    Element* first = create(ElementType::expt, "");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->qualifiedName(), QStringLiteral("expt.1"));
    EXPECT_FALSE(first->isImplicit());
    EXPECT_EQ(create(ElementType::expt, "2")->name(), QStringLiteral("2"));
    // The next unnamed expt would be number 2, which is taken.
    EXPECT_EQ(create(ElementType::expt, ""), nullptr);
    EXPECT_EQ(script->errorTexts, QStringList{duplicate("<expt 2> is defined more than once.")});
}

// Named expts do not advance the numbering: with expt 1 already defined by name, the first unnamed
// one is still number 1 and so collides.
TEST_F(FactoryTest, ANamedExptTakesTheNumberOfAnUnnamedOne)
{
    ASSERT_NE(create(ElementType::expt, "1"), nullptr);
    EXPECT_EQ(create(ElementType::expt, ""), nullptr);
    EXPECT_EQ(script->errorTexts, QStringList{duplicate("<expt 1> is defined more than once.")});
}

TEST_F(FactoryTest, TrialLikeElementsShareTheTrialMap)
{
    const int kinds[] = {ElementType::likert, ElementType::openended, ElementType::surveypage, ElementType::namingtrial};
    for (int type : kinds) {
        // The type name is part of the name, as in likertx, because the kinds share one map and a
        // common name would be refused from the second kind on.
        const QString name = QString::fromLatin1(elementTypeNames[type]) + QStringLiteral("x");
        Element* element = script->createElement(type, name);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(script->trialMap.value(name), element);
        EXPECT_EQ(script->trialLookup.value(element->qualifiedName()), element);
    }
    ASSERT_NE(create(ElementType::trial, "rate"), nullptr);
    // Names collide across the trial-like types and regardless of case: likert Rate meets trial
    // rate. The message shows the type and spelling of the refused definition, not of the one that
    // holds the name.
    EXPECT_EQ(create(ElementType::likert, "Rate"), nullptr);
    EXPECT_EQ(script->errorTexts, QStringList{duplicate("<likert Rate> is defined more than once.")});
}

TEST_F(FactoryTest, ElementsNameTheFileTheyWereDefinedIn)
{
    Element* made = create(ElementType::text, "t");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->sourcePath, QStringLiteral("http://host/e/main.vtx"));
    // Unlike the text element, monkey has had a placeholder since SetUp; it must name the file
    // too.
    Element* monkey = create(ElementType::monkey, "");
    ASSERT_NE(monkey, nullptr);
    EXPECT_EQ(monkey->sourcePath, QStringLiteral("http://host/e/main.vtx"));
}

// Besides types that are made elsewhere or not at all, the list has the numbers -1 and 53, which
// must also give null. The refusal is silent: no element is added and no error or message appears,
// unlike with a duplicate.
TEST_F(FactoryTest, TypesTheFactoryDoesNotMakeGiveNothing)
{
    const int elements = script->elementMap.size();
    for (int type : {int(ElementType::batch), int(ElementType::include), int(ElementType::usermanual),
                     int(ElementType::mouse), int(ElementType::computer), int(ElementType::script),
                     int(ElementType::display), int(ElementType::joystick), int(ElementType::vortelan),
                     int(ElementType::clearscreen), -1, 53}) {
        // The bare number is traced, since -1 would read outside elementTypeNames.
        SCOPED_TRACE(type);
        EXPECT_EQ(script->createElement(type, QStringLiteral("x")), nullptr);
    }
    EXPECT_EQ(script->elementMap.size(), elements);
    EXPECT_TRUE(script->errorTexts.isEmpty());
    EXPECT_TRUE(recorder.texts().isEmpty());
}

// One row of the table in RegistrationEntersEachKindInItsMaps. The members are plain function
// pointers taking the Script, so the lambdas may capture nothing and a row can be applied to the
// new Script of each pass.
struct RegistrationCase
{
    int type;
    // The name map (by name only) and the lookup (name and qualified name; null when the kind has none).
    QStringList (*names)(Script&);
    QStringList (*lookup)(Script&);
};

// Sorts the keys, so that comparisons do not depend on the order in which a map type lists them. A
// template, because the Script's maps need not share one type.
template <typename Map>
QStringList keysOf(const Map& map)
{
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

// For each kind, checks which maps the constructor of an element fills, under which keys, and what
// happens when the same name comes again.
TEST_F(FactoryTest, RegistrationEntersEachKindInItsMaps)
{
    const RegistrationCase cases[] = {
        {ElementType::block, [](Script& s) { return keysOf(s.blockMap); }, [](Script& s) { return keysOf(s.blockLookup); }},
        {ElementType::survey, [](Script& s) { return keysOf(s.blockMap); }, [](Script& s) { return keysOf(s.blockLookup); }},
        {ElementType::expt, [](Script& s) { return keysOf(s.exptMap); }, nullptr},
        {ElementType::trial, [](Script& s) { return keysOf(s.trialMap); }, [](Script& s) { return keysOf(s.trialLookup); }},
        {ElementType::text, [](Script& s) { return keysOf(s.stimulusMap); }, [](Script& s) { return keysOf(s.stimulusLookup); }},
        {ElementType::port, [](Script& s) { return keysOf(s.stimulusMap); }, [](Script& s) { return keysOf(s.stimulusLookup); }},
        {ElementType::counter, [](Script& s) { return keysOf(s.selectorMap); }, [](Script& s) { return keysOf(s.selectorLookup); }},
        {ElementType::list, [](Script& s) { return keysOf(s.selectorMap); }, [](Script& s) { return keysOf(s.selectorLookup); }},
        {ElementType::htmlpage, [](Script& s) { return keysOf(s.pageMap); }, [](Script& s) { return keysOf(s.pageLookup); }},
        {ElementType::slider, [](Script& s) { return keysOf(s.surveyItemMap); }, [](Script& s) { return keysOf(s.surveyItemLookup); }},
        {ElementType::item, [](Script& s) { return keysOf(s.itemMap); }, nullptr},
        {ElementType::response, [](Script& s) { return keysOf(s.responseMap); }, nullptr},
        {ElementType::summarydata, [](Script& s) { return keysOf(s.summaryDataMap); }, nullptr},
        {ElementType::tcpiplistener, [](Script& s) { return keysOf(s.tcpIpListenerMap); }, nullptr},
        {ElementType::include, [](Script& s) { return keysOf(s.includeMap); }, nullptr},
        {ElementType::batch, [](Script& s) { return keysOf(s.batchNames); }, nullptr},
    };
    for (const RegistrationCase& c : cases) {
        const QString type = QString::fromLatin1(elementTypeNames[c.type]);
        SCOPED_TRACE(type.toStdString());
        // Must come before the elements: their constructor is given no Script, yet they turn up in
        // this one. No built-ins are made in it, so the key lists can be compared whole.
        Script fresh;
        auto* first = new PlaceholderElement(QStringLiteral("Same"), QString(), c.type);
        EXPECT_TRUE(fresh.elementLookup.contains(type + QStringLiteral(".same")));
        const QStringList names = c.names(fresh);
        // Keys are in lower case, so Same is found as same. Batch has no separate lookup, and its
        // one map holds the qualified name as well.
        const QStringList expectedNames = c.type == ElementType::batch
            ? QStringList{QStringLiteral("batch.same"), QStringLiteral("same")} // sorted
            : QStringList{QStringLiteral("same")};
        EXPECT_EQ(names, expectedNames);
        if (c.lookup) {
            QStringList both{QStringLiteral("same"), type + QStringLiteral(".same")};
            // Where the qualified name sorts depends on the type: block.same comes before same,
            // trial.same after it.
            both.sort();
            EXPECT_EQ(c.lookup(fresh), both);
        }

        // A second element of that name, made past the factory, leaves the first in every map.
        auto* second = new PlaceholderElement(QStringLiteral("same"), QString(), c.type);
        EXPECT_EQ(fresh.elementLookup.value(type + QStringLiteral(".same")), first);
        EXPECT_EQ(c.names(fresh), names);
        // The surveys list differs from the maps: it takes both elements, in the order they were
        // made, although blockMap keeps only the first.
        if (c.type == ElementType::survey) {
            EXPECT_EQ(fresh.surveys, (QList<Element*>{first, second}));
        }
        // Not in the Script's map, so not the Script's to delete.
        fresh.elementMap.clear();
        fresh.elementLookup.clear();
        // Runs while fresh still exists, as it is destroyed only at the end of this pass.
        delete second;
        delete first;
    }
}

// A name starting with trial reaches any kind kept in the trial map, here a surveypage, while the
// property's full name keeps the element's own type.
TEST_F(FactoryTest, TrialPropertiesAreFoundUnderTheElementsOwnType)
{
    auto* page = static_cast<Element*>(create(ElementType::surveypage, "x"));
    ASSERT_NE(page, nullptr);
    // Registered by hand, so that the page has a latency property of its own to be found.
    page->registerProperty(PropertyId::latency, true, -1, -1);
    Property* latency = page->findOwnProperty(PropertyId::latency);
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->fullName(), QStringLiteral("surveypage.x.latency"));
    EXPECT_EQ(script->findProperty(QStringLiteral("trial.x.latency"), nullptr), latency);
    EXPECT_EQ(script->findProperty(QStringLiteral("Trial.X.Latency"), nullptr), latency);
    // The free function must give the same result as the Script's method.
    EXPECT_EQ(findProperty(script.get(), QStringLiteral("trial.x.latency"), nullptr), latency);

    // Without a trial-like element of that name: the bag's own property of that name, or nothing.
    Element* other = create(ElementType::text, "t");
    // The whole dotted text is the name of one custom property. As no trial-like element is called
    // y, it is found only when its owner is passed along; with null there is nowhere else to look.
    Property* own = other->registerCustomProperty(QStringLiteral("trial.y.latency"), customPropertyId);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(script->findProperty(QStringLiteral("trial.y.latency"), other), own);
    EXPECT_EQ(script->findProperty(QStringLiteral("trial.y.latency"), nullptr), nullptr);
    // Compared with what the page itself returns, so this also holds if both are null.
    EXPECT_EQ(script->findProperty(QStringLiteral("trial.x.correct"), nullptr), page->findOwnProperty(PropertyId::correct));
    // A name that stops at the element, with no property after it, finds nothing.
    EXPECT_EQ(script->findProperty(QStringLiteral("trial.x"), nullptr), nullptr);
}

TEST_F(FactoryTest, ABuiltInPlaceholderHasNothingToParse)
{
    // A built-in object that the script did not define has nothing to parse.
    Element* defaults = script->placeholderObjects.value(ElementType::defaults);
    // Parsing must cope with a placeholder that no setDefinition call has given a body, and must
    // not leave a message on it.
    defaults->parse();
    EXPECT_TRUE(defaults->messages.isEmpty());
}

} // namespace
