// Item sets of event lists: orders drawn for all positions that share a set, sequences with their end
// mark, stepping back, and selection by a list.
#include "SelectorTestSupport.h"

#include "runtime/script/parsers/ParserWorld.h"

#include "runtime/events/Event.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/script/PlaceholderElement.h"
#include "runtime/selection/VTSet.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

struct SetWorld : SelectorWorld
{
    SetWorld()
    {
        for (const char* name : {"a", "b", "c"})
            trials.append(new PlaceholderElement(QString::fromLatin1(name), QString(), ElementType::trial));
    }

    // A set over a, b and c in a mode, standing at uses positions.
    VTSet* set(int mode, int uses)
    {
        auto* made = new VTSet;
        made->selectionMode = mode;
        for (Element* trial : qAsConst(trials))
            made->appendItem(trial);
        for (int i = 0; i < uses; ++i)
            made->addUse();
        return made;
    }

    static QString step(VTSet* set)
    {
        Element* element = nullptr;
        set->next(element);
        return element ? element->name() : QStringLiteral("-");
    }

    static QStringList steps(VTSet* set, int n)
    {
        QStringList names;
        for (int i = 0; i < n; ++i)
            names << step(set);
        return names;
    }

    QList<Element*> trials;
};

} // namespace

TEST(VTSet, SixPositionsOfThreeItemsGetEachTwiceAndAFreshOrderAfterwards)
{
    SetWorld world;
    QList<quint32> seedList;
    for (quint32 seed = 1; seed <= 300; ++seed)
        seedList << seed;
    const RandomGenerator::TestSeedScope seeds(seedList);
    VTSet* set = world.set(Counter::ModeNoReplace, 6);
    QSet<QString> orders;
    for (int round = 0; round < 200; ++round) {
        const QStringList names = SetWorld::steps(set, 6);
        for (const char* name : {"a", "b", "c"})
            ASSERT_EQ(names.count(QString::fromLatin1(name)), 2) << "round " << round << ": " << names.join(',').toStdString();
        orders.insert(names.join(QLatin1Char(',')));
        EXPECT_EQ(set->orderPosition, 6);
    }
    // Each use after the sixth drew a new order.
    EXPECT_GT(orders.size(), 50);
}

// Within an order and where one order meets the next (a set without uses counted, as a trial's frame,
// draws an order of its three items every third step).
TEST(VTSet, NoRepeatOrdersHaveNoEqualNeighbours)
{
    SetWorld world;
    for (const int mode : {int(Counter::ModeNoReplaceNoRepeat), int(Counter::ModeReplaceNoRepeat)}) {
        for (const int uses : {6, 7, 3, 0}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", uses " << uses);
            VTSet* set = world.set(mode, uses);
            const QStringList names = SetWorld::steps(set, 3000);
            for (int i = 1; i < names.size(); ++i)
                ASSERT_NE(names.at(i), names.at(i - 1)) << "step " << i << ": " << names.mid(qMax(0, i - 8), 9).join(',').toStdString();
        }
    }
}

TEST(VTSet, RandomModesWithReplacementDrawFromTheItems)
{
    SetWorld world;
    VTSet* set = world.set(Counter::ModeReplace, 0);
    QHash<QString, int> counts;
    for (const QString& name : SetWorld::steps(set, 3000))
        ++counts[name];
    // Without uses counted the order is as long as the items.
    EXPECT_EQ(set->useCount, 3);
    for (const char* name : {"a", "b", "c"})
        EXPECT_GT(counts.value(QString::fromLatin1(name)), 800) << name;
}

TEST(VTSet, SequenceEndsEachRoundWithOneEndMark)
{
    SetWorld world;
    VTSet* set = world.set(Counter::ModeSequence, 1);
    EXPECT_EQ(SetWorld::steps(set, 9), (QStringList{"a", "b", "c", "-", "a", "b", "c", "-", "a"}));
    auto* empty = new VTSet;
    empty->selectionMode = Counter::ModeSequence;
    EXPECT_EQ(SetWorld::steps(empty, 2), (QStringList{"-", "-"}));
}

TEST(VTSet, ConstantAndUnknownModes)
{
    SetWorld world;
    VTSet* constant = world.set(Counter::ModeConstant, 3);
    EXPECT_EQ(SetWorld::steps(constant, 3), (QStringList{"a", "a", "a"}));
    EXPECT_TRUE(constant->previous());
    VTSet* other = world.set(Counter::ModeCurrent, 1);
    EXPECT_EQ(SetWorld::steps(other, 2), (QStringList{"-", "-"}));
    EXPECT_FALSE(other->previous());
}

// Stepping back makes the element handed out last current again, and the next step gives it once
// more; the order is not disturbed.
TEST(VTSet, PreviousStepsBackWithoutDisturbingTheOrder)
{
    SetWorld world;
    VTSet* set = world.set(Counter::ModeNoReplace, 3);
    EXPECT_FALSE(set->previous());
    const QStringList first = SetWorld::steps(set, 3);
    EXPECT_TRUE(set->previous());
    EXPECT_EQ(set->currentItem->name(), first.at(2));
    EXPECT_EQ(SetWorld::step(set), first.at(2));
    EXPECT_TRUE(set->previous());
    EXPECT_TRUE(set->previous());
    EXPECT_EQ(set->currentItem->name(), first.at(1));
    EXPECT_EQ(SetWorld::steps(set, 2), first.mid(1));

    VTSet* sequence = world.set(Counter::ModeSequence, 1);
    EXPECT_TRUE(sequence->previous());
    EXPECT_EQ(sequence->currentItem->name(), QStringLiteral("c"));
    // After the end mark, a and b: one step back, and the next step gives b again.
    EXPECT_EQ(SetWorld::steps(sequence, 3), (QStringList{"-", "a", "b"}));
    EXPECT_TRUE(sequence->previous());
    EXPECT_EQ(sequence->currentItem->name(), QStringLiteral("a"));
    EXPECT_EQ(SetWorld::step(sequence), QStringLiteral("b"));
}

TEST(VTSet, AListChoosesTheElement)
{
    SetWorld world;
    List* list = world.list(QStringLiteral("pick"), {QStringLiteral("trial.b"), QStringLiteral("3")});
    list->setSelectionMode(15);
    auto* set = new VTSet;
    set->selectionMode = VTSet::ModeList;
    set->listSelector = list;
    Element* element = nullptr;
    EXPECT_TRUE(set->next(element));
    EXPECT_EQ(element, world.trials.at(1));
    // A value that is no element: no element and false, for the event to report.
    EXPECT_FALSE(set->next(element));
    EXPECT_EQ(element, nullptr);
    EXPECT_EQ(set->currentItem, nullptr);
}

TEST(VTSet, TheScriptOwnsTheSetsAndTheirOrderCounters)
{
    SetWorld world;
    const int elements = world.script->elementMap.size();
    VTSet* set = world.set(Counter::ModeNoReplace, 3);
    EXPECT_TRUE(world.script->setList.contains(set));
    SetWorld::steps(set, 4);
    EXPECT_EQ(world.script->elementMap.size(), elements + 2);
    EXPECT_TRUE(world.recorder.texts().isEmpty()) << world.recorder.texts().join(QLatin1Char('\n')).toStdString();
}

// Through the event-list parser: the entry's positions share one set and one order.
TEST(VTSet, AnEventListEntrySharesOneOrderAcrossItsPositions)
{
    parsertest::ParserWorld world;
    for (const char* name : {"a", "b", "c"})
        world.element(ElementType::trial, QString::fromLatin1(name));
    auto* block = dynamic_cast<parsertest::RecordingEvent*>(world.element(ElementType::block, QStringLiteral("b")));
    ASSERT_NE(block, nullptr);
    block->currentAttribute = QStringLiteral("trials");
    QList<VTSet*> positions;
    block->resizeEventSets(positions, 7);
    ASSERT_GE(Event::parseEventList(block, positions, QStringLiteral("[1-6 = noreplace(a, b, c); 7 = sequence(a, b, c)]"),
                                    world.script->trialLookup),
              0);
    EXPECT_TRUE(block->messages.isEmpty());
    VTSet* shared = positions.at(0);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(positions.at(i), shared) << i;
    EXPECT_EQ(shared->useCount, 6);
    for (int round = 0; round < 50; ++round) {
        QStringList names;
        for (int position = 0; position < 6; ++position)
            names << SetWorld::step(positions.at(position));
        for (const char* name : {"a", "b", "c"})
            ASSERT_EQ(names.count(QString::fromLatin1(name)), 2) << names.join(',').toStdString();
    }
    EXPECT_EQ(SetWorld::steps(positions.at(6), 5), (QStringList{"a", "b", "c", "-", "a"}));
}
