// Counters: every selection mode over long runs from known seeds, the rates and the reset interval,
// draws that must end whatever is excluded, links, value editing and validation.
#include "SelectorTestSupport.h"

#include "runtime/events/Defaults.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/stimuli/Stimulus.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// The list is sorted and has no duplicates. isPermutationOfAbc() relies on the order, and with
// distinct values an equal neighbour always means that the same value was drawn twice in a row.
const QStringList abc = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
// A multiple of three, so a run is exactly 10000 whole rounds of abc and loops in steps of three
// end with a full block.
constexpr int longRun = 30000;

bool isPermutationOfAbc(const QStringList& drawn, int from)
{
    // Near the end of the list mid() returns fewer than three values, and such a short block
    // compares as unequal.
    QStringList block = drawn.mid(from, 3);
    block.sort();
    return block == abc;
}

int firstEqualNeighbour(const QStringList& drawn)
{
    // The result is the index of the second value of the pair, so a hit is at least 1 and the
    // callers can test for greater than 0. For a, b, b it is 2.
    for (int i = 1; i < drawn.size(); ++i) {
        if (drawn.at(i) == drawn.at(i - 1))
            return i;
    }
    return -1;
}

// A stimulus whose item selector is the counter it is given.
class ItemStimulus : public Stimulus
{
public:
    ItemStimulus(const QString& name, Selector* items) : Stimulus(name, QString(), ElementType::text) { selector = items; }
};

} // namespace

TEST(CounterModes, ConstantAlwaysGivesTheFirstValue)
{
    SelectorWorld world;
    Counter* counter = world.counter(QStringLiteral("c"), abc, Counter::ModeConstant);
    EXPECT_EQ(SelectorWorld::draw(counter, longRun), QStringList(QVector<QString>(longRun, QStringLiteral("a")).toList()));
}

TEST(CounterModes, SequenceStartsAgainAfterTheLastValueAndAfterAReset)
{
    SelectorWorld world;
    Counter* counter = world.counter(QStringLiteral("c"), abc, Counter::ModeSequence);
    const QStringList drawn = SelectorWorld::draw(counter, longRun);
    for (int i = 0; i < longRun; ++i)
        ASSERT_EQ(drawn.at(i), abc.at(i % 3)) << "draw " << i;
    // The long run ended with a whole round, so this draw takes "a". Without the reset the next
    // two draws would be "b" and "c", which is how the check below shows that the reset worked.
    SelectorWorld::draw(counter, 1);
    counter->resetSelection();
    EXPECT_EQ(SelectorWorld::draw(counter, 2), (QStringList{"a", "b"}));
}

// Every aligned block of three draws is a permutation; the script's words random and serial are the
// parser's names of noreplace and sequence.
TEST(CounterModes, DrawsWithoutReplacementGoThroughEveryValueOncePerRound)
{
    SelectorWorld world;
    const struct
    {
        const char* select;
        bool noRepeats;
    } cases[] = {{"noreplace", false}, {"random", false}, {"noreplacecorrect", false},
                 {"noreplaceerror", false}, {"noreplacenorepeat", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        // The rate "always" makes each call draw. At the default rate a second call within the
        // same trial would repeat the value, and the blocks of three would not be rounds.
        auto* counter = world.defined<Counter>(QStringLiteral("c_") + QLatin1String(c.select),
                                               QStringLiteral("/select = %1 /items = (\"a\", \"b\", \"c\") "
                                                              "/selectionrate = always")
                                                   .arg(QLatin1String(c.select)));
        EXPECT_TRUE(counter->messages.isEmpty()) << SelectorWorld::collected(counter).join(QLatin1Char('\n')).toStdString();
        // The expected mode of "random" is given directly because it is an alias; the other words
        // are looked up in the keyword table.
        EXPECT_EQ(counter->selectionMode(), QString::fromLatin1(c.select) == QLatin1String("random")
                                                ? int(Counter::ModeNoReplace)
                                                : findKeyword(QString::fromLatin1(c.select), selectionModeNames,
                                                              selectionModeSearchCount));
        const QStringList drawn = SelectorWorld::draw(counter, longRun);
        // The step of three keeps to the rounds. Blocks that start elsewhere mix two rounds and
        // need not be permutations: a, b, c, c, a, b has b, c, c from index 1.
        for (int i = 0; i < longRun; i += 3)
            ASSERT_TRUE(isPermutationOfAbc(drawn, i)) << "block at " << i << ": " << drawn.mid(i, 3).join(',').toStdString();
        // Within a round the values differ anyway, so a repeat can only come where two rounds
        // meet, as in a, b, c, c, a, b. With independent rounds about one meeting in three gives
        // one, so finding none among 9999 would mean that the rounds are tied together.
        if (c.noRepeats)
            EXPECT_EQ(firstEqualNeighbour(drawn), -1);
        else
            EXPECT_GT(firstEqualNeighbour(drawn), 0) << "rounds should sometimes meet at equal values";
    }
}

TEST(CounterModes, ReplaceGivesEveryValueEquallyOften)
{
    SelectorWorld world;
    Counter* counter = world.counter(QStringLiteral("c"), abc, Counter::ModeReplace, 42);
    QHash<QString, int> counts;
    for (const QString& value : SelectorWorld::draw(counter, longRun))
        ++counts[value];
    // Each value is expected 10000 times with a standard deviation of about 82, so 300 leaves more
    // than three and a half deviations. The fixed seed makes the counts the same in every run.
    for (const QString& value : abc)
        EXPECT_NEAR(counts.value(value), 10000, 300) << value.toStdString();
    // Of 99 neighbouring pairs about a third should be equal when values are put back.
    EXPECT_GT(firstEqualNeighbour(SelectorWorld::draw(counter, 100)), 0);
}

TEST(CounterModes, ReplaceNoRepeatNeverRepeatsAndSplitsTheSuccessorsEvenly)
{
    SelectorWorld world;
    Counter* counter = world.counter(QStringLiteral("c"), abc, Counter::ModeReplaceNoRepeat, 7);
    const QStringList drawn = SelectorWorld::draw(counter, longRun);
    EXPECT_EQ(firstEqualNeighbour(drawn), -1);
    QHash<QString, QHash<QString, int>> successors;
    // Each pair of neighbours is counted under its first value; the last draw has no successor.
    for (int i = 1; i < drawn.size(); ++i)
        ++successors[drawn.at(i - 1)][drawn.at(i)];
    for (const QString& value : abc) {
        const QHash<QString, int>& next = successors.value(value);
        const double total = next.value(QStringLiteral("a")) + next.value(QStringLiteral("b")) + next.value(QStringLiteral("c"));
        for (const QString& other : abc) {
            if (other != value) {
                // With repeats ruled out, only two successors are left for each value and each
                // should take half. For some 10000 successors the share has a standard deviation
                // of 0.005, a quarter of the tolerance.
                EXPECT_NEAR(next.value(other) / total, 0.5, 0.02) << value.toStdString() << " -> " << other.toStdString();
            }
        }
    }
}

// The not counter draws each time too, so the excluded value changes from draw to draw. Without
// replacement the excluded value can only come when it is the last one left of the round.
TEST(CounterModes, NotModesNeverGiveTheExcludedCurrentValue)
{
    SelectorWorld world;
    for (const int mode : {int(Counter::ModeReplaceNot), int(Counter::ModeNoReplaceNot)}) {
        SCOPED_TRACE(mode);
        Counter* other = world.counter(QStringLiteral("other%1").arg(mode), abc, Counter::ModeReplace, 11);
        Counter* counter = world.counter(QStringLiteral("c%1").arg(mode), abc, mode, 12);
        counter->addNotSelector(other);
        QSet<QString> seen;
        int lastOfRound = 0;
        for (int i = 0; i < longRun; ++i) {
            // The other counter draws first, so that its current value is the one the counter must
            // avoid in the draw that follows.
            const QString excluded = other->selectNext(false).toString();
            // The count has to be read before the draw, since the draw itself changes it. It tells
            // whether the counter had any choice.
            const int leftBefore = counter->unselectedCount();
            const QString drawn = counter->selectNext(false).toString();
            if (drawn == excluded) {
                // With replacement there are two other values to take, so the excluded one must
                // not come at all. Without replacement it may come, but only when it is the last
                // one left.
                ASSERT_EQ(mode, int(Counter::ModeNoReplaceNot)) << "draw " << i;
                ASSERT_EQ(leftBefore, 1) << "draw " << i;
                ++lastOfRound;
            }
            seen.insert(drawn);
        }
        // The exclusion changes from draw to draw, so it must not keep any value out for good.
        EXPECT_EQ(seen.size(), 3);
        if (mode == Counter::ModeNoReplaceNot) {
            // One draw in three is the last of its round, and the other counter's independent draw
            // meets that value one time in three: 30000 / 9 is about 3333.
            EXPECT_NEAR(lastOfRound, longRun / 9, 300);
        }
    }
}

// A stimulus named in /not is avoided through its item selector.
TEST(CounterModes, NotElementIsReadThroughItsItemSelector)
{
    SelectorWorld world;
    Counter* items = world.counter(QStringLiteral("items"), abc, Counter::ModeSequence);
    auto* stimulus = new ItemStimulus(QStringLiteral("t"), items);
    Counter* counter = world.counter(QStringLiteral("c"), abc, Counter::ModeReplaceNot, 3);
    counter->addNotElement(stimulus);
    for (int i = 0; i < 3000; ++i)
        ASSERT_NE(counter->selectNext(false).toString(), items->selectNext(false).toString());
}

TEST(CounterModes, CurrentFollowsTheLinkedIndexWithoutAdvancingIt)
{
    SelectorWorld world;
    Counter* leader = world.counter(QStringLiteral("leader"), abc, Counter::ModeNoReplace, 5);
    // The same letters in upper case at the same positions: a value shows both which index was
    // used and that it came from the follower's own list.
    Counter* follower = world.counter(QStringLiteral("follower"), {"A", "B", "C"}, Counter::ModeCurrent);
    follower->setLinkedSelector(leader);
    for (int i = 0; i < 3000; ++i) {
        const QString led = leader->selectNext(false).toString();
        // The index is taken before the follower draws, so that the checks below would notice if
        // either of the follower's two draws had moved the leader.
        const int index = leader->currentIndex();
        EXPECT_EQ(follower->selectNext(false).toString(), led.toUpper());
        EXPECT_EQ(follower->selectNext(false).toString(), led.toUpper());
        ASSERT_EQ(leader->currentIndex(), index);
        ASSERT_EQ(follower->currentIndex(), index);
    }
    // The counts are the leader's.
    EXPECT_EQ(follower->itemCount(), 3);
    // Only the sum is checked here: each of the leader's three values is either drawn or not drawn
    // in the current round.
    EXPECT_EQ(follower->selectedCount() + follower->unselectedCount(), 3);
}

TEST(CounterModes, LinkedAndNextAdvanceTheLinkedIndex)
{
    SelectorWorld world;
    for (const int mode : {int(Counter::ModeLinked), int(Counter::ModeNext)}) {
        Counter* leader = world.counter(QStringLiteral("leader%1").arg(mode), abc, Counter::ModeSequence);
        // The follower has one value fewer than the leader, so index 2 lies beyond its list while
        // the leader still has "c" there.
        Counter* follower = world.counter(QStringLiteral("follower%1").arg(mode), {"A", "B"}, mode);
        follower->setLinkedSelector(leader);
        // Beyond its own values the follower takes the leader's value.
        EXPECT_EQ(SelectorWorld::draw(follower, 7), (QStringList{"A", "B", "c", "A", "B", "c", "A"}));
        // Seven draws take the leader through the indices 0, 1, 2, 0, 1, 2, 0.
        EXPECT_EQ(leader->currentIndex(), 0);
    }
}

TEST(CounterModes, ACounterWithoutValuesYieldsOne)
{
    SelectorWorld world;
    for (const int mode : {int(Counter::ModeConstant), int(Counter::ModeNoReplace), int(Counter::ModeReplaceNoRepeat),
                           int(Counter::ModeSequence)}) {
        Counter* counter = world.counter(QStringLiteral("empty%1").arg(mode), {}, mode);
        const ExpressionValue value = counter->selectNext(false);
        // The kind is checked besides the number, because a real or a text could also read as 1.
        EXPECT_EQ(value.kind(), ExpressionValue::KindInteger) << mode;
        EXPECT_EQ(value.intValue(), 1) << mode;
    }
}

// Draws with replacement always end: a single value with repeats off, or every value excluded, gives
// the last value tried.
TEST(CounterEnds, DrawsWhoseEveryCandidateIsRejectedStand)
{
    SelectorWorld world;
    Counter* single = world.counter(QStringLiteral("single"), {"x"}, Counter::ModeReplaceNoRepeat);
    EXPECT_EQ(SelectorWorld::draw(single, 5), (QStringList{"x", "x", "x", "x", "x"}));
    // The pool holds one value, so each round ends after one draw and the next one can only begin
    // with the same value again.
    Counter* singleNoReplace = world.counter(QStringLiteral("single2"), {"x"}, Counter::ModeNoReplaceNoRepeat);
    EXPECT_EQ(SelectorWorld::draw(singleNoReplace, 3), (QStringList{"x", "x", "x"}));

    Counter* other = world.counter(QStringLiteral("other"), {"x"}, Counter::ModeConstant);
    // Until its first draw a counter's current value is 1. This draw makes it "x", the value to be
    // excluded.
    other->selectNext(false);
    for (const int mode : {int(Counter::ModeReplaceNot), int(Counter::ModeNoReplaceNot)}) {
        Counter* excluded = world.counter(QStringLiteral("excluded%1").arg(mode), {"x"}, mode);
        excluded->addNotSelector(other);
        EXPECT_EQ(SelectorWorld::draw(excluded, 3), (QStringList{"x", "x", "x"})) << mode;
    }
    // Two equal values with repeats off: either index, always the one value.
    Counter* equal = world.counter(QStringLiteral("equal"), {"y", "y"}, Counter::ModeReplaceNoRepeat);
    EXPECT_EQ(SelectorWorld::draw(equal, 4), (QStringList{"y", "y", "y", "y"}));
}

// The accepted values stay equally likely when one is excluded.
TEST(CounterEnds, TheRemainingValuesStayEquallyLikely)
{
    SelectorWorld world;
    Counter* other = world.counter(QStringLiteral("other"), {"a"}, Counter::ModeConstant);
    other->selectNext(false);
    Counter* counter = world.counter(QStringLiteral("c"), {"a", "b", "c", "d"}, Counter::ModeReplaceNot, 99);
    counter->addNotSelector(other);
    QHash<QString, int> counts;
    // If a rejected "a" were simply moved on to the next value, "b" would come about 15000 times
    // and "c" and "d" 7500 times each. Equal counts of 10000 show that the accepted values share
    // the draws evenly.
    for (const QString& value : SelectorWorld::draw(counter, longRun))
        ++counts[value];
    EXPECT_EQ(counts.value(QStringLiteral("a")), 0);
    for (const char* value : {"b", "c", "d"})
        EXPECT_NEAR(counts.value(QString::fromLatin1(value)), 10000, 300) << value;
}

// ---- Rates and the reset interval ----

TEST(CounterRates, BlockRateKeepsTheValueWithinABlock)
{
    SelectorWorld world;
    Counter* counter = world.counter(QStringLiteral("c"), {"1", "2", "3", "4", "5", "6", "7", "8"}, Counter::ModeNoReplace);
    counter->setSelectionRate(Selector::RateBlock);
    QStringList perBlock;
    // Eight blocks for eight values: the pool is used up exactly once, so no value may come twice.
    for (int block = 1; block <= 8; ++block) {
        world.script->blockNumber = block;
        // Reading selectedvalue draws when a draw is due. The first read after the block number
        // changes takes a new value, and the reads in the loop below find the block unchanged and
        // must repeat it.
        const QString first = world.read(QStringLiteral("counter.c.selectedvalue")).toString();
        for (int trial = 0; trial < 4; ++trial) {
            world.script->trialNumber += 1;
            ASSERT_EQ(world.read(QStringLiteral("counter.c.selectedvalue")).toString(), first);
        }
        perBlock << first;
    }
    // Without replacement the eight blocks took eight different values.
    EXPECT_EQ(QSet<QString>(perBlock.begin(), perBlock.end()).size(), 8);
}

TEST(CounterRates, TrialRateIsTheDefaultAndExperimentRateDrawsOnce)
{
    SelectorWorld world;
    const RandomGenerator::TestSeedScope seeds({1});
    // Built directly and without a call of setSelectionRate(), so that the rate is the one a
    // counter starts with. The check below shows it as -1, which then works like a rate per trial.
    auto* trialRate = new Counter(QStringLiteral("t"), QString());
    for (int i = 1; i <= 30; ++i)
        trialRate->appendValue(ExpressionValue(i));
    EXPECT_EQ(trialRate->selectionRate(), -1);
    auto* once = new Counter(QStringLiteral("e"), QString());
    for (int i = 1; i <= 30; ++i)
        once->appendValue(ExpressionValue(i));
    once->setSelectionRate(Selector::RateExperiment);

    const ExpressionValue onceValue = once->selectNext(false);
    QSet<QString> perTrial;
    for (int trial = 1; trial <= 5; ++trial) {
        // Both numbers move on each round, so that neither a new trial nor a new block can make
        // the second counter draw again.
        world.script->trialNumber = trial;
        world.script->blockNumber = trial;
        const QString drawn = trialRate->selectNext(false).toString();
        // A second call in the same trial must not draw; the value of the first one stands until
        // the trial number changes.
        EXPECT_EQ(trialRate->selectNext(false).toString(), drawn);
        perTrial.insert(drawn);
        EXPECT_EQ(once->selectNext(false).toString(), onceValue.toString());
    }
    EXPECT_EQ(perTrial.size(), 5);
}

TEST(CounterRates, ReadingTheCurrentItemNeverDraws)
{
    SelectorWorld world;
    Counter* counter = world.counter(QStringLiteral("c"), abc, Counter::ModeSequence);
    // Before the first draw the current item reads as 1. Five reads leave the position alone,
    // since the draw that follows still gives the first value of the sequence.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(world.read(QStringLiteral("counter.c.currentitem")).toString(), QStringLiteral("1"));
    EXPECT_EQ(world.read(QStringLiteral("counter.c.selectedvalue")).toString(), QStringLiteral("a"));
    EXPECT_EQ(world.read(QStringLiteral("counter.c.currentitem")).toString(), QStringLiteral("a"));
    // The property counts positions from 1 and currentIndex() from 0, so the first value is 1 here
    // and 0 below.
    EXPECT_EQ(world.read(QStringLiteral("counter.c.currentitemnumber")).intValue(), 1);
    EXPECT_EQ(counter->currentIndex(), 0);
}

// Writing data and the debug window read selectors without drawing.
TEST(CounterRates, NoDrawWhileDataIsWrittenOrTheDebugWindowIsOpen)
{
    SelectorWorld world;
    Counter* counter = world.counter(QStringLiteral("c"), abc, Counter::ModeSequence);
    EXPECT_EQ(counter->selectNext(false).toString(), QStringLiteral("a"));
    world.script->dataWriting = true;
    EXPECT_EQ(counter->selectNext(false).toString(), QStringLiteral("a"));
    world.script->dataWriting = false;
    {
        // The scope object ends with the inner braces, so the draw after them is an ordinary one
        // again.
        const Property::DebugWindowScope debugWindow;
        EXPECT_EQ(world.read(QStringLiteral("counter.c.selectedvalue")).toString(), QStringLiteral("a"));
    }
    // "b" comes directly after "a", so the calls in between used up no value of the sequence.
    EXPECT_EQ(counter->selectNext(false).toString(), QStringLiteral("b"));
}

// Three draws in each of blocks 1 and 2 of four values; the pool is restored at the first use in
// block 3.
TEST(CounterRates, ResetIntervalRestoresThePoolEverySecondBlock)
{
    SelectorWorld world;
    auto* counter = world.defined<Counter>(QStringLiteral("c"),
                                           QStringLiteral("/select = noreplace(1-4) /resetinterval = 2 /selectionrate = always"));
    EXPECT_TRUE(counter->messages.isEmpty()) << SelectorWorld::collected(counter).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(counter->resetInterval(), 2);
    for (int block = 1; block <= 2; ++block) {
        world.script->blockNumber = block;
        SelectorWorld::draw(counter, 3);
    }
    // Six draws from four values: the first four empty the pool, it fills again by itself, and two
    // more leave two. A reset at block 2 would have left one instead.
    EXPECT_EQ(world.read(QStringLiteral("counter.c.unselectedcount")).intValue(), 2);
    world.script->blockNumber = 3;
    SelectorWorld::draw(counter, 1);
    // The reset brings back all four values and the draw takes one. Without it the two that were
    // left would be down to one.
    EXPECT_EQ(world.read(QStringLiteral("counter.c.unselectedcount")).intValue(), 3);
}

TEST(CounterRates, TheDefaultsIntervalAppliesUnlessTheCounterHasOne)
{
    SelectorWorld world;
    // The default is a global variable, so it is put back at the end for the tests that follow.
    // The checks are of the EXPECT kind, which do not leave the test on failure, so that line is
    // reached in any case.
    const std::int32_t saved = defaultResetInterval;
    defaultResetInterval = 1;
    Counter* counter = world.counter(QStringLiteral("c"), abc, Counter::ModeNoReplace);
    EXPECT_EQ(counter->resetInterval(), 1);
    // A block rate with a default of one block would reset every block: it keeps its pool instead.
    counter->setSelectionRate(Selector::RateBlock);
    EXPECT_EQ(counter->resetInterval(), 0);
    defaultResetInterval = saved;
}

// ---- Modes, values and properties ----

TEST(CounterModes, AnInvalidModeIsStoredAndLeavesTheValue)
{
    SelectorWorld world;
    Counter* counter = world.counter(QStringLiteral("c"), abc, Counter::ModeSequence);
    // This draw gives the value that each invalid mode must then leave in place.
    counter->selectNext(false);
    // Earlier messages are dropped so that the list compared at the end holds exactly one for each
    // of the five modes.
    world.recorder.clear();
    for (const int mode : {10, 11, 16, 17, 40}) {
        counter->setSelectionMode(mode);
        EXPECT_EQ(counter->selectionMode(), mode);
        EXPECT_EQ(counter->selectNext(false).toString(), QStringLiteral("a")) << mode;
    }
    EXPECT_EQ(world.recorder.texts(), QStringList(QVector<QString>(5, QStringLiteral("Invalid selection mode.")).toList()));
}

TEST(CounterValues, ItemPropertiesFollowTheValues)
{
    SelectorWorld world;
    Counter* counter = world.counter(QStringLiteral("c"), abc, Counter::ModeSequence);
    EXPECT_EQ(world.read(QStringLiteral("counter.c.item.2")).toString(), QStringLiteral("b"));
    // The bare name of a position is the item too.
    EXPECT_EQ(world.read(QStringLiteral("counter.c.3")).toString(), QStringLiteral("c"));
    EXPECT_EQ(world.read(QStringLiteral("counter.c.itemcount")).intValue(), 3);

    // removeItem() counts from 0 and the item properties from 1, so this removes item 1. The later
    // values move up, and the property of the last position disappears.
    counter->removeItem(0);
    EXPECT_EQ(world.read(QStringLiteral("counter.c.item.1")).toString(), QStringLiteral("b"));
    EXPECT_EQ(world.read(QStringLiteral("counter.c.item.2")).toString(), QStringLiteral("c"));
    EXPECT_EQ(world.script->findProperty(QStringLiteral("counter.c.item.3"), nullptr), nullptr);

    // Writing a position within the values replaces it; beyond them it fails.
    Property* second = world.script->findProperty(QStringLiteral("counter.c.item.2"), nullptr);
    ASSERT_NE(second, nullptr);
    // The property stands for position 2, so the write replaces the value at index 1.
    EXPECT_TRUE(counter->setProperty(*second, ExpressionValue(QStringLiteral("z"))));
    EXPECT_EQ(counter->itemValue(1).toString(), QStringLiteral("z"));
    counter->removeItem(1);
    // Only "b" is left, so position 2 no longer exists. The property found earlier can still be
    // passed in, but the write is refused and adds nothing.
    EXPECT_FALSE(counter->setProperty(*second, ExpressionValue(QStringLiteral("w"))));
    // Out of range reads as the empty value.
    EXPECT_TRUE(counter->itemValue(7).isEmpty());

    // Without a position a write appends.
    Property* item = world.script->findProperty(QStringLiteral("counter.c.item"), nullptr);
    ASSERT_NE(item, nullptr);
    // With "b" as the only value, the appended one becomes item 2.
    item->setValue(ExpressionValue(QStringLiteral("n")));
    EXPECT_EQ(world.read(QStringLiteral("counter.c.item.2")).toString(), QStringLiteral("n"));
}

TEST(CounterValues, AConstantKeepsItsValueThroughClearAndRange)
{
    SelectorWorld world;
    auto* counter = world.defined<Counter>(QStringLiteral("c"), QStringLiteral("/select = 7"));
    EXPECT_EQ(counter->selectionMode(), int(Counter::ModeConstant));
    EXPECT_EQ(counter->selectNext(true).toDouble(), 7.0);
    // None of these four edits may reach the constant, neither by emptying the list nor by
    // replacing its only entry.
    counter->clearItems();
    counter->setRange(1, 3);
    counter->setItem(0, ExpressionValue(1));
    counter->removeItem(0);
    EXPECT_EQ(counter->selectNext(true).toDouble(), 7.0);

    // A new constant replaces the old one.
    counter->setConstant(ExpressionValue(8));
    // The size shows that the new constant took the place of the old one and was not put beside
    // it.
    EXPECT_EQ(counter->values().size(), 1);
    EXPECT_EQ(counter->selectNext(true).toInt64(), 8);
}

TEST(CounterValues, RangeAndSelectExpression)
{
    SelectorWorld world;
    Counter* counter = world.counter(QStringLiteral("c"), abc, Counter::ModeSequence);
    counter->setRange(4, 6);
    // The range replaces a, b and c and includes both ends. Its values are stored as reals, as the
    // check below shows, yet are written without a decimal point.
    EXPECT_EQ(SelectorWorld::draw(counter, 3), (QStringList{"4", "5", "6"}));
    EXPECT_EQ(counter->itemValue(0).kind(), ExpressionValue::KindDouble);

    counter->setSelectExpression(QStringLiteral("2 + 3"));
    EXPECT_EQ(counter->selectionMode(), int(Counter::ModeExpression));
    // Setting the expression also empties the list of values, so the 5 below can only be the
    // computed result.
    EXPECT_EQ(counter->itemCount(), 0);
    EXPECT_EQ(counter->selectNext(true).toInt64(), 5);
}

// ---- Validation ----

TEST(CounterValidation, RepeatsOffWhereTheModeForbidsIt)
{
    SelectorWorld world;
    auto* sequence = world.defined<Counter>(QStringLiteral("s"), QStringLiteral("/select = sequence(1-3) /allowrepeats = false"));
    EXPECT_EQ(SelectorWorld::collected(sequence),
              QStringList{QStringLiteral("allowrepeats: Can not be 'false' when the selectionmode is 'sequence'.")});
    // The counterpart: without replacement the same setting is accepted without a message, and the
    // counter keeps it.
    auto* random = world.defined<Counter>(QStringLiteral("r"), QStringLiteral("/select = noreplace(1-3) /allowrepeats = false"));
    EXPECT_TRUE(random->messages.isEmpty());
    EXPECT_FALSE(random->allowsRepeats());
}

// The walk along the links keeps what it has seen: a -> b -> c -> b ends without a report for a, and
// b finds itself.
TEST(CounterValidation, LinkLoopsAreFoundAndTheWalkEnds)
{
    SelectorWorld world;
    auto* a = new Counter(QStringLiteral("a"), QString());
    auto* b = new Counter(QStringLiteral("b"), QString());
    auto* c = new Counter(QStringLiteral("c"), QString());
    world.script->isBuilding = true;
    for (Counter* counter : {a, b, c})
        counter->setSelectionMode(Counter::ModeLinked);
    a->setLinkedSelector(b);
    b->setLinkedSelector(c);
    // The loop runs between b and c only, and a merely leads into it. A walk that stopped only on
    // meeting its starting point would never end for a.
    c->setLinkedSelector(b);
    a->validate();
    EXPECT_TRUE(a->messages.isEmpty()) << SelectorWorld::collected(a).join(QLatin1Char('\n')).toStdString();
    b->validate();
    EXPECT_EQ(SelectorWorld::collected(b),
              QStringList{QStringLiteral("select: Can not link to an element that links back to this element.")});
    world.script->isBuilding = false;
    // A loop met while selecting leaves the value as it is instead of recursing.
    EXPECT_EQ(b->selectNext(false).intValue(), 1);
}

TEST(CounterValidation, NotNamesMustLeaveSomethingToDraw)
{
    SelectorWorld world;
    world.counter(QStringLiteral("x"), abc, Counter::ModeNoReplace);
    // One counter is excluded while the pool still holds no values, and 0 is not greater than 1.
    auto* counter = world.defined<Counter>(QStringLiteral("c"), QStringLiteral("/select = noreplacenot(x) /items = (1)"));
    // /select comes first: at that time the counter has no values to leave.
    EXPECT_EQ(SelectorWorld::collected(counter),
              QStringList{QStringLiteral("select: Selection pool size must be greater than number of excluded items.")});
    // The message does not undo the setting: the excluded counter stays registered.
    EXPECT_EQ(counter->notSelectors().size(), 1);
}
