// What the rows cannot show: objects made by a parser, the table itself, value sets that the Script
// owns, and the readers that other parsers build on.

#include "ParserWorld.h"

#include "runtime/display/TestGraphics.h"

#include "runtime/model/ColorValue.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/LatencyDistribution.h"
#include "runtime/stimuli/Shape.h"
#include "runtime/model/VTExtent.h"
#include "support/ParserTable.h"
#include "runtime/script/parsers/ValueReaders.h"


#include <gtest/gtest.h>

#include <set>

using namespace vortelan;
using parsertest::ParserWorld;

namespace {

using testsupport::textsOf;

} // namespace

// Walks the whole table first and then spot-checks it with known pairs, so a row that is doubled,
// unreachable or missing shows up under its type and attribute name. The lookups need no Script; a
// ParserWorld is made just for the run at the end.
TEST(ParserTable, EachPairOnceAndOnlyWhereTheTypeHasTheAttribute)
{
    std::set<std::pair<int, int>> seen;
    for (const ParserTableEntry& entry : parserTable()) {
        // insert() returns second as false when the pair is already in the set, so a second row
        // for the same type and attribute fails here.
        EXPECT_TRUE(seen.insert({entry.type, entry.attribute}).second)
            << elementTypeNames[entry.type] << " /" << attributeNames[entry.attribute];
        EXPECT_TRUE(isValidAttribute(entry.type, QString::fromLatin1(attributeNames[entry.attribute])));
        EXPECT_NE(entry.run, nullptr);
        // Compares addresses, not contents: the lookup has to return a pointer into the same
        // storage that parserTable() walks. A copy of the row, or an earlier row with the same
        // pair, would fail.
        EXPECT_EQ(findParserEntry(entry.type, entry.attribute), &entry);
    }
    // The pairs the language's own documentation names for these parsers.
    const std::pair<int, int> expected[] = {
        {ElementType::block, AttributeId::trials},       {ElementType::expt, AttributeId::blocks},
        {ElementType::trial, AttributeId::branch},       {ElementType::block, AttributeId::correcttarget},
        {ElementType::defaults, AttributeId::halign},    {ElementType::list, AttributeId::poolsize},
        {ElementType::trial, AttributeId::validresponse}, {ElementType::trial, AttributeId::response},
        {ElementType::response, AttributeId::rwinccondition}, {ElementType::counter, AttributeId::select},
        {ElementType::list, AttributeId::items},         {ElementType::counter, AttributeId::not_},
        {ElementType::trial, AttributeId::draw},         {ElementType::picture, AttributeId::items},
        {ElementType::text, AttributeId::txcolor},       {ElementType::text, AttributeId::size},
        {ElementType::defaults, AttributeId::canvasaspectratio}, {ElementType::likert, AttributeId::numpoints},
        {ElementType::monkey, AttributeId::latencydistribution}, {ElementType::tcpiplistener, AttributeId::port},
    };
    for (const auto& pair : expected)
        EXPECT_NE(findParserEntry(pair.first, pair.second), nullptr)
            << elementTypeNames[pair.first] << " /" << attributeNames[pair.second];
    // The negative case: an attribute parsed for block has no row for defaults. The same pair is
    // run below to see what a missing row yields.
    EXPECT_EQ(findParserEntry(ElementType::defaults, AttributeId::trials), nullptr);

    ParserWorld world;
    Element* defaults = world.element(ElementType::defaults, QString());
    // With no row to run, the outcome is -1 and the stored text "no parser", so a caller can tell
    // this from a parser that ran and refused its value.
    const ParserOutcome none = runTableParser(world.subjects, *defaults, AttributeId::trials, QStringLiteral("[1 = a]"));
    EXPECT_EQ(none.result, -1);
    EXPECT_EQ(none.stored, QStringLiteral("no parser"));
}

// The Script owns every item set and response value set; each leaves its list when deleted early.
TEST(ParserObjects, ScriptOwnsSetsAndValueSets)
{
    ParserWorld world;
    // Kept in a variable because this set is deleted by hand below; the set and the value set made
    // next are left to the Script, which is why their pointers are dropped.
    auto* early = new VTSet;
    new VTSet;
    new parsertest::RecordingResponseValues;
    EXPECT_EQ(world.script->setList.size(), 2);
    EXPECT_EQ(world.script->responseValuesList.size(), 1);
    // The destructor has to take the set off setList, otherwise releaseElements() would come
    // across a pointer to a deleted object.
    delete early;
    EXPECT_EQ(world.script->setList.size(), 1);
    world.script->releaseElements();
    EXPECT_TRUE(world.script->setList.isEmpty());
    EXPECT_TRUE(world.script->responseValuesList.isEmpty());
    EXPECT_TRUE(world.recorder.texts().isEmpty()) << world.recorder.texts().join(QLatin1Char('\n')).toStdString();
}

// Appending a list to itself while walking it up to its current end would never finish, as each
// step adds another item. The count has to be fixed beforehand: one item becomes two.
TEST(ParserObjects, SetAppendedToItselfDoublesOnce)
{
    ParserWorld world;
    Element* a = world.element(ElementType::trial, QStringLiteral("a"));
    // Declared after the world, so it is destroyed first, while the Script that lists it still
    // exists.
    VTSet set;
    set.appendItem(a);
    set.appendItems(set);
    EXPECT_EQ(set.items, (QList<Element*>{a, a}));
}

// /draw = true gives the trial a shape of its own at the window's centre; its size is the picture's
// to set, which reports until it lands.
TEST(ParserObjects, DrawTrueMakesAnOwnedShapeAtTheWindowCentre)
{
    ParserWorld world;
    TestGraphics display;
    // The screen has to be there before the parse, because the shape's position is worked out from
    // its size.
    display.addScreen(1024, 768);
    Element* trial = world.element(ElementType::trial, QStringLiteral("t"));
    // parseDraw is called directly rather than through runTableParser, so the test names the
    // current attribute itself.
    trial->currentAttribute = QStringLiteral("draw");
    VisualStimulus* target = nullptr;
    // The result is the position just after what was read: "true" is 4 characters long.
    EXPECT_EQ(trial->parseDraw(QStringLiteral("true"), target), 4);
    auto* shape = dynamic_cast<Shape*>(target);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->typeId(), ElementType::shape);
    EXPECT_EQ(shape->parent(), trial);
    EXPECT_EQ(shape->name(), QStringLiteral("trial_t_draw"));
    // Width and height both come out as 2 percent, checked by evaluating the expressions rather
    // than by their text.
    for (Expression* side : {shape->widthExpression, shape->heightExpression}) {
        ASSERT_NE(side, nullptr);
        ExpressionValue value;
        side->evaluate(value);
        EXPECT_EQ(value.toExtent().value, 2.0);
        EXPECT_EQ(value.toExtent().unit, VTExtent::Pct);
    }
    const QString posted = world.recorder.texts().join(QLatin1Char('\n'));
    EXPECT_FALSE(posted.contains(QStringLiteral("setSize"))) << posted.toStdString();
    // Half of the 1024 by 768 screen, written as pixel text: 1024 / 2 = 512 and 768 / 2 = 384.
    EXPECT_EQ(shape->hPosition->text(), QStringLiteral("512px"));
    EXPECT_EQ(shape->vPosition->text(), QStringLiteral("384px"));
    EXPECT_TRUE(textsOf(trial).isEmpty());

    VisualStimulus* second = nullptr;
    trial->parseDraw(QStringLiteral("true"), second);
    EXPECT_NE(second, target);
}

// The list belongs to the trial and takes its name from the trial's type, its name and the
// attribute. A later parse puts a new list in the caller's pointer instead of refilling the one it
// finds there.
TEST(ParserObjects, MonkeyResponseMakesANewHiddenListEachTime)
{
    ParserWorld world;
    Element* trial = world.element(ElementType::trial, QStringLiteral("t"));
    List* first = nullptr;
    trial->parseMonkeyResponse(QStringLiteral("(a, b)"), first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parent(), trial);
    EXPECT_EQ(first->typeId(), ElementType::list);
    EXPECT_EQ(first->name(), QStringLiteral("trial_t_monkeyResponse"));
    // Starts out pointing at the first list, so the parser is handed a target that is not null.
    // The first list is read again below and must outlive this second parse.
    List* second = first;
    trial->parseMonkeyResponse(QStringLiteral("(c)"), second);
    EXPECT_NE(second, first);
    // It draws its responses with replacement at every read.
    EXPECT_EQ(first->selectionMode(), 12);
    EXPECT_EQ(first->selectionRate(), 0);
    EXPECT_EQ(first->itemCount(), 2);
    EXPECT_EQ(second->itemCount(), 1);
    EXPECT_TRUE(world.recorder.texts().isEmpty()) << world.recorder.texts().join(QLatin1Char('\n')).toStdString();
}

// A stimulus that names another stimulus in /select draws by that stimulus's selector.
TEST(ParserObjects, StimulusSelectSharesAnotherStimulussSelector)
{
    ParserWorld world;
    auto* a = dynamic_cast<Stimulus*>(world.element(ElementType::picture, QStringLiteral("a")));
    auto* b = dynamic_cast<Stimulus*>(world.element(ElementType::picture, QStringLiteral("b")));
    ASSERT_TRUE(a && b);
    // Remembered so the test can show that the selector really changed, and not merely that two
    // pointers are equal.
    Selector* own = b->selector;
    runTableParser(world.subjects, *b, AttributeId::select, QStringLiteral("a"));
    EXPECT_EQ(b->selector, a->selector);
    EXPECT_NE(b->selector, own);
    auto* counter = dynamic_cast<parsertest::RecordingCounter*>(world.element(ElementType::counter, QStringLiteral("c")));
    // Naming a counter makes that counter itself the selector, in place of the one shared with
    // picture a.
    runTableParser(world.subjects, *b, AttributeId::select, QStringLiteral("counter.c"));
    EXPECT_EQ(b->selector, counter);
    // This text names neither a stimulus nor a counter, so it goes as an expression to the
    // stimulus's own counter. The unchecked cast below relies on that counter being the recording
    // double.
    runTableParser(world.subjects, *b, AttributeId::select, QStringLiteral("values.n"));
    EXPECT_EQ(static_cast<parsertest::RecordingCounter*>(b->counter)->selectExpression, QStringLiteral("values.n"));
}

TEST(ParserObjects, NewColourReplacesTheOldOneAndBelongsToTheField)
{
    ParserWorld world;
    Element* item = world.element(ElementType::textbox, QStringLiteral("tb"));
    ColorValue* color = nullptr;
    // The pointer is null on the first parse, so the parser has to make the colour; the later
    // parse of "white" finds one already there.
    EXPECT_GE(item->parseNewColor(QStringLiteral("(values.r, 0, 0)"), color), 0);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->owner(), item);
    ASSERT_NE(color->channelExpression(ColorValue::Red), nullptr);
    // The channel's expression belongs to the element, not to the colour that holds it.
    EXPECT_EQ(color->channelExpression(ColorValue::Red)->owner(), item);
    EXPECT_GE(item->parseNewColor(QStringLiteral("white"), color), 0);
    EXPECT_EQ(color->toArgb(), 0xFFFFFFFFu);
    // The parser leaves the colour to whoever holds the pointer. Here that is a local variable, so
    // the test has to delete it.
    delete color;
}

// The unit passed to parseSize applies just to expressions it has to make. Width exists in Mm, so
// it takes the text 20 and stays in Mm although Px is passed; height is null, so it is made with
// Px.
TEST(ParserObjects, ExistingSizeExpressionsKeepTheirUnit)
{
    ParserWorld world;
    Element* text = world.element(ElementType::text, QStringLiteral("t"));
    auto* width = new Expression(text, QStringLiteral("10"), VTExtent::Mm);
    Expression* height = nullptr;
    text->parseSize(QStringLiteral("(20, 30)"), width, height, VTExtent::Px);
    EXPECT_EQ(width->text(), QStringLiteral("20"));
    EXPECT_EQ(width->defaultUnit(), int(VTExtent::Mm));
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->defaultUnit(), int(VTExtent::Px));
}

TEST(ValueReaders, ReadToCloseBracket)
{
    // Each read starts at 1, just past the opening bracket. A tilde escapes the character after
    // it: in "[a ~] b] c" the bracket at 4 is skipped and the one at 7 ends the text, while in "[a
    // ~~] b]" the second tilde is used up by the first, so the bracket at 5 ends it. Quotes give a
    // bracket no protection.
    const struct
    {
        const char* value;
        int from;
        // Index of the closing bracket itself, not of the character after it; -1 when there is
        // none.
        int result;
        // Tildes stay in the text, so unescaping is left to the caller. Without a closing bracket
        // the text still receives the rest of the value.
        const char* text;
    } cases[] = {
        {"[a + b] rest", 1, 6, "a + b"},
        {"[a ~] b] c", 1, 7, "a ~] b"},
        {"[a ~~] b]", 1, 5, "a ~~"},
        {"[\"x]\"]", 1, 3, "\"x"},
        {"[a ~\"] b]", 1, 5, "a ~\""},
        {"[no end", 1, -1, "no end"},
    };
    for (const auto& c : cases) {
        QString text;
        EXPECT_EQ(readToCloseBracket(QString::fromLatin1(c.value), c.from, text), c.result) << c.value;
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.value;
    }
}

// An out-of-range number stays stored, the keyword index is stored before it is checked, and a
// reader given -1 reads nothing.
TEST(ValueReaders, BoundedIntegerAndKeywordStores)
{
    ParserWorld world;
    Element* element = world.element(ElementType::trial, QStringLiteral("t"));
    int target = 7;
    // A start of -1 is an earlier failure passed along. The reader returns the value's length, 3,
    // and leaves the target at 7.
    EXPECT_EQ(element->readIntegerInRange(QStringLiteral("abc"), -1, 0, 10, target), 3);
    EXPECT_EQ(target, 7);
    EXPECT_EQ(element->readIntegerInRange(QStringLiteral(" -5"), 0, 0, 2147483647, target), -1);
    EXPECT_EQ(target, -5);
    // Exactly one message, so the call that started at -1 reported nothing. The text is compared
    // word for word.
    EXPECT_EQ(textsOf(element), QStringList{QStringLiteral("-5 is invalid. Value must greater than 0.")});
    // The lower bound is inclusive: 0 is accepted with a minimum of 0.
    EXPECT_EQ(element->readIntegerInRange(QStringLiteral("0"), 0, 0, 2147483647, target), 1);

    // Starts at a value that none of the reads below should store, so a read that stores nothing
    // would be noticed.
    int index = 9;
    // Tables kept in id order are searched entry by entry.
    EXPECT_EQ(element->readKeywordSetting(QStringLiteral(" VoiceKey"), 0, xidProductNames, xidProductNameCount, index), 9);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(element->readKeywordSetting(QStringLiteral("fast"), 0, monkeyModeNames, monkeyModeNameCount, index), 4);
    EXPECT_EQ(index, 2);
    // An unknown word overwrites the 2 stored just before with -1, so callers must not count on
    // the old index surviving a failed read.
    EXPECT_EQ(element->readKeywordSetting(QStringLiteral("quick"), 0, monkeyModeNames, monkeyModeNameCount, index), -1);
    EXPECT_EQ(index, -1);
}

// No value, however long its ranges, makes a parse loop for long: the largest range accepted is
// parsed once, the ones above it are refused before a single entry is made.
TEST(ValueReaders, RangesAreBoundedBeforeAnyLoop)
{
    ParserWorld world;
    // The cast works because this world is built without realSelectors; with them, element() would
    // make a WatchedList and the result would be null.
    auto* list = dynamic_cast<parsertest::RecordingList*>(world.element(ElementType::list, QStringLiteral("l")));
    ASSERT_NE(list, nullptr);
    list->currentAttribute = QStringLiteral("items");
    EXPECT_TRUE(list->addItemText(QStringLiteral("1-1000"), List::Items));
    EXPECT_EQ(list->items.size(), 1000);
    // The range spans 4294967296 numbers, more than a 32-bit int can hold, so its size has to be
    // computed in a wider type or it would wrap round and slip under the limit.
    EXPECT_FALSE(list->addItemText(QStringLiteral("-2147483648-2147483647"), List::Items));
    EXPECT_FALSE(list->addItemText(QStringLiteral("0-1000000"), List::Items));
    EXPECT_EQ(list->items.size(), 1000);

    // Each part below starts with the script's whole budget of generated entries.
    world.script->generatedEntries = 0;
    auto* counter = dynamic_cast<parsertest::RecordingCounter*>(world.element(ElementType::counter, QStringLiteral("c")));
    counter->currentAttribute = QStringLiteral("select");
    // One million entries is the largest range accepted. The result 11 is the length of the whole
    // value, parentheses included.
    EXPECT_EQ(counter->parseSelectionValues(QStringLiteral("(1-1000000)"), 0), 11);
    EXPECT_EQ(counter->values.size(), 1000000);
    // Starting from 0 makes 1000001 entries, one too many. The refused parse also leaves none of
    // the million values from the parse before.
    EXPECT_EQ(counter->parseSelectionValues(QStringLiteral("(0-1000000)"), 0), -1);
    EXPECT_TRUE(counter->values.isEmpty());
    // 1e300 fits no integer type, so it has to be refused while still a floating-point number;
    // converting it first would be undefined behaviour.
    EXPECT_EQ(counter->parseSelectionValues(QStringLiteral("(1e300-2)"), 0), -1);

    // The bound holds for a value's ranges together, not only for each one.
    world.script->generatedEntries = 0;
    // Either range would pass alone, but together they make 1200000. The first is already stored
    // when the second is refused, so a failed parse can leave 600000 values behind.
    EXPECT_EQ(counter->parseSelectionValues(QStringLiteral("(1-600000, 1-600000)"), 0), -1);
    EXPECT_EQ(counter->values.size(), 600000);
    world.script->generatedEntries = 0;
    // At ten per item, each range costs 600000 of the million. The first is added to the 1000
    // items already there and the second is refused.
    EXPECT_EQ(list->parseListItems(QStringLiteral("(1-60000, 1-60000)"), List::Items), -1);
    EXPECT_EQ(list->items.size(), 1000 + 60000) << "a list item weighs ten numbers";
    auto* block = dynamic_cast<parsertest::RecordingEvent*>(world.element(ElementType::block, QStringLiteral("b")));
    // Made so that the name a in the setting below can be found in trialLookup.
    world.element(ElementType::trial, QStringLiteral("a"));
    block->currentAttribute = QStringLiteral("trials");
    QList<VTSet*> sets;
    world.script->generatedEntries = 0;
    // With 16 slots, the entries numbered above 16 go to the block's outside record, hence 600000
    // - 16 after the first range.
    block->resizeEventSets(sets, 16);
    EXPECT_EQ(Event::parseEventList(block, sets, QStringLiteral("[1-600000, 1-600000 = a]"), world.script->trialLookup), -1);
    EXPECT_EQ(block->outside.size(), 600000 - 16);
    EXPECT_EQ(textsOf(block).last(), QStringLiteral("'[1-600000, 1-600000 = a]' is not a valid setting."));
    // The list's message quotes just the refused range, while the block's and the counter's quote
    // the whole value. last() is used because earlier refusals in this test may have left messages
    // on the same element.
    EXPECT_EQ(textsOf(list).last(), QStringLiteral("'1-60000' is not a valid setting."));
    EXPECT_EQ(textsOf(counter).last(), QStringLiteral("'(1-600000, 1-600000)' is not a valid setting."));
}

// One distribution object is reused through all the parses, so what a later parse finds in it
// comes from the ones before.
TEST(ValueReaders, LatencyDistributionNeedsItsParentheses)
{
    ParserWorld world;
    Element* monkey = world.element(ElementType::monkey, QString());
    LatencyDistribution distribution;
    EXPECT_EQ(monkey->parseLatencyDistribution(QStringLiteral("constant(250)"), distribution), 13);
    EXPECT_EQ(distribution.kind, 0);
    EXPECT_EQ(distribution.meanLatency, 250);
    EXPECT_EQ(monkey->parseLatencyDistribution(QStringLiteral("normal 500, 100"), distribution), -1);
    EXPECT_EQ(monkey->parseLatencyDistribution(QStringLiteral("normal(500"), distribution), -1);
    // Empty parentheses are accepted: the read ends at 9, the length of the value, and both limits
    // are -1.
    EXPECT_EQ(monkey->parseLatencyDistribution(QStringLiteral("uniform()"), distribution), 9);
    EXPECT_EQ(distribution.minLatency, -1);
    EXPECT_EQ(distribution.maxLatency, -1);
    // Two messages for four parses: a missing opening or closing parenthesis is reported, and the
    // empty pair is not.
    EXPECT_EQ(textsOf(monkey), (QStringList{QStringLiteral("Missing '('"), QStringLiteral("Missing ')'")}));
}
