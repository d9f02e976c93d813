// Lists: the selection pool and its weights, draws with and without replacement under run limits and
// exclusions, nested selection, index expressions, item editing, functions, statistics and validation.
#include "runtime/expressions/PythonReference.h"
#include "SelectorTestSupport.h"

#include "runtime/events/Defaults.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/Function.h"
#include "runtime/model/KeywordTables.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// How many pool entries refer to each item, in item order.
QList<int> copiesPerItem(const List* list)
{
    // The pool holds pointers to the list's own item expressions, so the count goes by identity:
    // two items with equal values are still counted apart. An item missing from the pool shows up
    // as 0.
    QList<int> copies;
    for (Expression* item : list->items())
        copies << int(list->pool().count(item));
    return copies;
}

// The return value is the status code of the call, while the function's answer goes into result.
// The tests reuse one result object across calls, so they look at it only after a call that gave
// ExpressionOk.
int callListFunction(List* list, int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    return list->callFunction(functionId, arguments, result);
}

} // namespace

// ---- The pool ----

TEST(ListPool, ALargerPoolHoldsCopiesAndDrawsEachBeforeAnyThirdTime)
{
    SelectorWorld world;
    // Three items in a pool of 6 get 6 / 3 = 2 copies apiece. No /replace is given, so draws are
    // made without replacement and a round lasts six draws.
    auto* list = world.defined<List>(QStringLiteral("l"),
                                     QStringLiteral("/items = (\"a\", \"b\", \"c\") /poolsize = 6 /selectionrate = always"));
    EXPECT_TRUE(list->messages.isEmpty()) << SelectorWorld::collected(list).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(copiesPerItem(list), (QList<int>{2, 2, 2}));
    const QStringList drawn = SelectorWorld::draw(list, 6000);
    // The list is fresh, so its rounds start at draws 0, 6, 12 and so on, and a step of 6 stays
    // aligned with them. A slice that straddled two rounds could rightly hold three or four of one
    // value.
    for (int round = 0; round < 6000; round += 6) {
        QHash<QString, int> counts;
        for (const QString& value : drawn.mid(round, 6))
            ++counts[value];
        // Checking two of the three values is enough: with two a's and two b's among six draws,
        // two places are left for c.
        ASSERT_EQ(counts.value(QStringLiteral("a")), 2) << "round at " << round;
        ASSERT_EQ(counts.value(QStringLiteral("b")), 2) << "round at " << round;
    }
}

// Probabilities act through the number of pool copies: with 8 places, 0.5 becomes 4 copies and
// 0.25 becomes 2. Drawing with replacement keeps those shares constant from draw to draw, so the
// observed frequencies can be held against the probabilities themselves.
TEST(ListPool, ExplicitProbabilitiesGiveCopiesAndShares)
{
    SelectorWorld world;
    auto* list = world.defined<List>(QStringLiteral("l"),
                                     QStringLiteral("/items = (\"a\", \"b\", \"c\") /itemprobabilities = (0.5, 0.25, 0.25) "
                                                    "/poolsize = 8 /replace = true /selectionrate = always"),
                                     2024);
    EXPECT_TRUE(list->messages.isEmpty()) << SelectorWorld::collected(list).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(copiesPerItem(list), (QList<int>{4, 2, 2}));
    // 12 is the random mode reported for a list that draws with replacement.
    EXPECT_EQ(list->selectionMode(), 12);
    QHash<QString, int> counts;
    const int draws = 32000;
    for (const QString& value : SelectorWorld::draw(list, draws))
        ++counts[value];
    // For 32000 independent draws the standard deviation of a share of 0.5 is about 0.0028, so the
    // tolerance of 0.015 is more than five deviations wide. Lowering the number of draws calls for
    // a wider tolerance.
    EXPECT_NEAR(counts.value(QStringLiteral("a")) / double(draws), 0.5, 0.015);
    EXPECT_NEAR(counts.value(QStringLiteral("b")) / double(draws), 0.25, 0.015);
    EXPECT_NEAR(counts.value(QStringLiteral("c")) / double(draws), 0.25, 0.015);
}

// Five items take the binomial coefficients of the fourth power, 1, 4, 6, 4, 1. They add up to 16,
// so a pool of that size holds them exactly, with no rounding and no message about an adjusted
// size.
TEST(ListPool, NormalWeightsAreBinomial)
{
    SelectorWorld world;
    auto* list = world.defined<List>(QStringLiteral("l"),
                                     QStringLiteral("/items = (1, 2, 3, 4, 5) /itemprobabilities = normal /poolsize = 16"));
    EXPECT_TRUE(list->messages.isEmpty()) << SelectorWorld::collected(list).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(copiesPerItem(list), (QList<int>{1, 4, 6, 4, 1}));
}

TEST(ListPool, PoolRebuildMessages)
{
    SelectorWorld world;
    // Each body breaks one rule and is paired with the full message, led by the name of the
    // attribute it is reported on. In the first case three equally likely items cannot share 8
    // places, so the size goes up to 9, the next multiple of 3.
    const struct
    {
        const char* body;
        const char* message;
    } cases[] = {
        {"/items = (\"a\", \"b\", \"c\") /poolsize = 8",
         "poolsize: In order to more precisely satisfy the probabilities specified in /itemsprobabilities, the size of "
         "the selection pool was adjusted from 8 to 9."},
        {"/items = (1, 2) /itemprobabilities = (0.3, 0.3) /poolsize = 10",
         "itemprobabilities: The sum of the probabilities must be 1. The current sum is 0.6."},
        {"/items = (1, 2) /itemprobabilities = (0.5, 0.5)",
         "itemprobabilities: The /itemsprobabilities command requires that /poolsize command is specified."},
        {"/items = (1, 2) /itemprobabilities = normal",
         "itemprobabilities: The /itemsprobabilities command requires that /poolsize command is specified."},
        {"/items = (1, 2, 3) /itemprobabilities = (0.5, 0.5) /poolsize = 4",
         "itemprobabilities: The number of /itemsprobabilities is not equal to the the number of /items."},
        {"/items = (1, 2) /select = sequence /replace = false",
         "replace: Can not be 'false' when the selectionmode is 'sequence'."},
        {"/items = (1, 2) /select = values.n /replace = false",
         "replace: Can not be 'false' when the selectionmode is 'expression'."},
        {"/items = (1, 2) /select = sequence /maxrunsize = 2",
         "maxrunsize: This attribute is invalid when selectionmode is set to 'sequence'."},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The running number gives each case a list name of its own, since all of them are defined
        // in the same world.
        auto* list = world.defined<List>(QStringLiteral("l%1").arg(++n), QString::fromUtf8(c.body));
        // The whole collection is compared with a one-entry list, so a second message for the same
        // mistake fails the test just as a missing one does.
        EXPECT_EQ(SelectorWorld::collected(list), QStringList{QString::fromUtf8(c.message)}) << c.body;
    }
}

// A refused rebuild keeps the old pool, and the check runs again at the next selection.
TEST(ListPool, ARefusedRebuildKeepsTheOldPoolAndTriesAgain)
{
    SelectorWorld world;
    auto* list = world.defined<List>(QStringLiteral("l"),
                                     QStringLiteral("/items = (1, 2) /itemprobabilities = (0.5, 0.5) /poolsize = 2 "
                                                    "/selectionrate = always"));
    ASSERT_TRUE(list->messages.isEmpty());
    // This is a copy taken before the change, so the later comparison can tell whether the list's
    // own pool was touched. It compares pointers, in order.
    const QList<Expression*> pool = list->pool();
    // Positions in property paths count from 1, so this is the second of the two probabilities.
    // Setting it to 0.1 makes the sum 0.5 + 0.1 = 0.6.
    Property* second = world.script->findProperty(QStringLiteral("list.l.itemprobabilities.2"), nullptr);
    ASSERT_NE(second, nullptr);
    second->setValue(ExpressionValue(0.1));
    // The write merely marks the pool as out of date. The rebuild, and with it the check of the
    // sum, waits for the next selection.
    EXPECT_TRUE(list->isPoolDirty());
    world.recorder.clear();
    // Two selections are made so that the message must appear twice: the refused rebuild leaves
    // the dirty mark set, and the second selection tries and reports again.
    for (int i = 0; i < 2; ++i)
        list->selectNext(false);
    EXPECT_EQ(list->pool(), pool);
    EXPECT_TRUE(list->isPoolDirty());
    EXPECT_EQ(world.recorder.texts(),
              (QStringList{QStringLiteral("The sum of the probabilities must be 1. The current sum is 0.6."),
                           QStringLiteral("The sum of the probabilities must be 1. The current sum is 0.6.")}));
    // Writing the value held changes nothing; a good value lets the pool be built.
    second->setValue(ExpressionValue(0.5));
    // Clearing after the write means that the empty recorder below speaks for the selection alone,
    // which is where the pool gets rebuilt.
    world.recorder.clear();
    list->selectNext(false);
    EXPECT_FALSE(list->isPoolDirty());
    EXPECT_TRUE(world.recorder.texts().isEmpty());
}

// ---- Draws ----

TEST(ListDraws, RunLimitOfOneAvoidsEqualNeighboursWhileItCan)
{
    SelectorWorld world;
    // The three values differ and are drawn without replacement, so equal neighbours could come up
    // only where two rounds meet, as in 1, 2, 3 followed by 3, 1, 2. A new round has two other
    // values to offer, so the limit can always be kept here.
    auto* list = world.defined<List>(QStringLiteral("l"), QStringLiteral("/items = (1, 2, 3) /maxrunsize = 1 /selectionrate = always"),
                                     17);
    const QStringList drawn = SelectorWorld::draw(list, 9000);
    for (int i = 1; i < drawn.size(); ++i)
        ASSERT_NE(drawn.at(i), drawn.at(i - 1)) << "draw " << i;
    // With replacement too.
    auto* replaced = world.defined<List>(QStringLiteral("r"),
                                         QStringLiteral("/items = (1, 2) /maxrunsize = 1 /replace = true /selectionrate = always"));
    // With two items and a run limit of 1, one value is left to choose after the first draw, so
    // the draws must alternate strictly.
    const QStringList alternating = SelectorWorld::draw(replaced, 1000);
    for (int i = 1; i < alternating.size(); ++i)
        ASSERT_NE(alternating.at(i), alternating.at(i - 1)) << "draw " << i;
}

// Thousands of selections over many rounds of the pool: a list remembers no more of them than its run
// limit looks back on, and the limit still holds where one round meets the next (a round of 1, 1, 2, 2
// may end with two 1s and the next begin with a 1).
TEST(ListDraws, AListRemembersOnlyWhatItsRunLimitNeeds)
{
    SelectorWorld world;
    // kept is both the expected length of the history and the longest run allowed. It equals
    // /maxrunsize, or 0 where no limit is set and nothing has to be remembered.
    const struct {
        const char* body;
        int kept;
    } cases[] = {
        {"/items = (1, 1, 2, 2) /maxrunsize = 2 /selectionrate = always", 2},
        {"/items = (1, 2, 3) /maxrunsize = 1 /selectionrate = always", 1},
        {"/items = (1, 2) /maxrunsize = 3 /replace = true /selectionrate = always", 3},
        {"/items = (1, 2, 3) /selectionrate = always", 0},
        {"/items = (1, 2) /replace = true /selectionrate = always", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto* list = world.defined<List>(QStringLiteral("l%1").arg(++n), QString::fromLatin1(c.body));
        const QStringList drawn = SelectorWorld::draw(list, 6000);
        // 6000 draws are far more than any of the limits, so a history that grew with the draws
        // would show here.
        EXPECT_EQ(list->history().size(), c.kept);
        // Without a run limit a run may have any length, so there is nothing more to check.
        if (c.kept == 0)
            continue;
        int run = 1;
        for (int i = 1; i < drawn.size(); ++i) {
            // run is the length of the run that ends at draw i: for 1, 1, 2 it goes 1, 2, 1. It
            // carries on across the ends of rounds, which is where a limit applied to single
            // rounds would fail.
            run = drawn.at(i) == drawn.at(i - 1) ? run + 1 : 1;
            ASSERT_LE(run, c.kept) << "draw " << i;
        }
    }
}

// When only the same value is left undrawn the limit gives way, and so do exclusions that leave
// nothing: every draw ends.
TEST(ListDraws, LimitsGiveWayWhenNothingElseIsLeft)
{
    SelectorWorld world;
    // The pool is 1, 1, 2. If a round goes 1, 2, 1, the limit makes the next one start with 2, and
    // then two 1s are left that have to follow each other. Repeats are therefore unavoidable over
    // many rounds.
    auto* list = world.defined<List>(QStringLiteral("l"), QStringLiteral("/items = (1, 1, 2) /maxrunsize = 1 /selectionrate = always"));
    const QStringList drawn = SelectorWorld::draw(list, 3000);
    // 3000 draws make 1000 rounds with two 1s in each. Giving way on the limit must not disturb
    // these shares, as skipping an item or ending a round early would.
    EXPECT_EQ(drawn.count(QStringLiteral("1")), 2000);
    int repeats = 0;
    for (int i = 1; i < drawn.size(); ++i)
        repeats += drawn.at(i) == drawn.at(i - 1) ? 1 : 0;
    EXPECT_GT(repeats, 0);

    // In these lists /not excludes all the values there are, once without replacement, once with
    // it, and once together with a run limit on a single item.
    for (const char* body : {"/items = (1, 1) /not = (1) /selectionrate = always",
                             "/items = (1, 1) /not = (1) /replace = true /selectionrate = always",
                             "/items = (5) /not = (5) /maxrunsize = 1 /selectionrate = always"}) {
        // The hash of the body serves to give each list a different name; its value does not
        // matter.
        auto* excluded = world.defined<List>(QStringLiteral("x%1").arg(qHash(QLatin1String(body))), QString::fromLatin1(body));
        const QStringList values = SelectorWorld::draw(excluded, 20);
        EXPECT_EQ(values.size(), 20) << body;
        // The text "/items = (" is ten characters long, so the character at index 10 is the first
        // item's digit. The draw must give that value and not an empty one.
        EXPECT_EQ(values.first(), QString::fromLatin1(body).mid(10, 1)) << body;
    }
}

// An entry of /not may be an expression: [2; 1 + 2] excludes 2 and 3, leaving 1 and 4. Without
// replacement, 2 and 3 are still undrawn once 1 and 4 are used up. A new round must then begin,
// because giving way to the exclusions at that point would draw one of them.
TEST(ListDraws, ExclusionsAreNeverDrawnWhileOthersCanBe)
{
    SelectorWorld world;
    for (const char* replace : {"false", "true"}) {
        auto* list = world.defined<List>(QStringLiteral("l%1").arg(QLatin1String(replace)),
                                         QStringLiteral("/items = (1, 2, 3, 4) /not = [2; 1 + 2] /replace = %1 "
                                                        "/selectionrate = always")
                                             .arg(QLatin1String(replace)));
        for (const QString& value : SelectorWorld::draw(list, 2000))
            ASSERT_TRUE(value == QLatin1String("1") || value == QLatin1String("4")) << replace << ": " << value.toStdString();
    }
}

TEST(ListDraws, SequenceAndIndexExpression)
{
    SelectorWorld world;
    auto* sequence = world.defined<List>(QStringLiteral("s"), QStringLiteral("/items = (\"a\", \"b\", \"c\") /select = sequence "
                                                                             "/selectionrate = always"));
    // The sequence wraps round after its last item, so the fourth draw is "a" again.
    EXPECT_EQ(SelectorWorld::draw(sequence, 5), (QStringList{"a", "b", "c", "a", "b"}));
    // Five draws have left the sequence at "b", so the next would be "c". Getting "a" shows that
    // the reset went back to the start.
    sequence->resetSelection();
    EXPECT_EQ(SelectorWorld::draw(sequence, 1), QStringList{"a"});

    // A /select that is neither a keyword nor a source of values is an index expression. 1 + 1
    // gives 2, and indexes count from 1, so each draw yields the second item, "b".
    auto* indexed = world.defined<List>(QStringLiteral("i"), QStringLiteral("/items = (\"a\", \"b\", \"c\") /select = 1 + 1 "
                                                                            "/selectionrate = always"));
    EXPECT_EQ(indexed->selectionMode(), 2);
    EXPECT_EQ(SelectorWorld::draw(indexed, 2), (QStringList{"b", "b"}));
    EXPECT_EQ(world.read(QStringLiteral("list.i.currentindex")).intValue(), 2);
    // Index 4 is past the three items, and the selection gives an empty value instead of wrapping
    // round or stopping at the last item.
    indexed->setSelectExpression(QStringLiteral("4"));
    EXPECT_TRUE(indexed->selectNext(false).isEmpty());
    // The constant takes the place of the expression set just before, so index 3 now selects "c".
    indexed->setConstant(ExpressionValue(3));
    EXPECT_EQ(indexed->selectNext(false).toString(), QStringLiteral("c"));
}

// An item may select from its own list once more; the level below that is refused.
TEST(ListDraws, NestedSelectionOfTheSameListIsBounded)
{
    SelectorWorld world;
    auto* list = world.defined<List>(QStringLiteral("l"),
                                     QStringLiteral("/items = (list.l.nextvalue) /select = sequence /selectionrate = always"));
    EXPECT_TRUE(list->messages.isEmpty()) << SelectorWorld::collected(list).join(QLatin1Char('\n')).toStdString();
    world.recorder.clear();
    // The first selection evaluates the item, which selects from the list again. Evaluating the
    // item at that second level asks for a third selection, which is refused, so exactly one
    // message is recorded.
    list->selectNext(false);
    EXPECT_EQ(world.recorder.texts(),
              QStringList{QStringLiteral("Recursive <list> next index/value dependency. Skipping selection and returning "
                                         "current index/value.")});

    auto* once = world.defined<List>(QStringLiteral("once"),
                                     QStringLiteral("/items = [\"x\"; list.once.currentindex + 10] /select = sequence "
                                                    "/selectionrate = always"));
    world.recorder.clear();
    // The second draw gives 11 and not 12: while the item at position 2 is being evaluated,
    // currentindex still holds 1 from the draw before. Reading currentindex selects nothing, so it
    // does not count as recursion and records no message.
    EXPECT_EQ(SelectorWorld::draw(once, 2), (QStringList{"x", "11"}));
    EXPECT_TRUE(world.recorder.texts().isEmpty());
}

TEST(ListDraws, BlockRateAndItsOwnResetInterval)
{
    SelectorWorld world;
    // The default is a global shared with the other tests, so it is put back as soon as the list
    // has been defined and checked.
    const std::int32_t saved = defaultResetInterval;
    defaultResetInterval = 1;
    auto* list = world.defined<List>(QStringLiteral("l"), QStringLiteral("/items = (1, 2, 3, 4) /selectionrate = block"));
    // The defaults' interval is the counters' only.
    EXPECT_EQ(list->resetInterval(), 0);
    defaultResetInterval = saved;
    for (int block = 1; block <= 3; ++block) {
        world.script->blockNumber = block;
        const QString value = world.read(QStringLiteral("list.l.nextvalue")).toString();
        // A second read in the same block must repeat the value. With the block rate a new
        // selection is made when the block number changes, not whenever nextvalue is read.
        EXPECT_EQ(world.read(QStringLiteral("list.l.nextvalue")).toString(), value);
    }
    // Three blocks have used three of the four pool entries, which leaves 1. Had the pool been
    // reset for each block, 3 would be left.
    EXPECT_EQ(world.read(QStringLiteral("list.l.unselectedcount")).intValue(), 1);
}

// ---- Items, properties and functions ----

TEST(ListItems, PropertiesAndEditing)
{
    SelectorWorld world;
    auto* list = world.defined<List>(QStringLiteral("l"), QStringLiteral("/items = (\"a\", \"b\") /select = sequence"));
    EXPECT_EQ(world.read(QStringLiteral("list.l.items.2")).toString(), QStringLiteral("b"));
    EXPECT_EQ(world.read(QStringLiteral("list.l.2")).toString(), QStringLiteral("b"));
    EXPECT_EQ(world.read(QStringLiteral("list.l.poolitems.1")).toString(), QStringLiteral("a"));
    EXPECT_EQ(world.read(QStringLiteral("list.l.itemcount")).intValue(), 2);
    EXPECT_EQ(world.read(QStringLiteral("list.l.poolsize")).intValue(), 2);
    // replace was not given in the definition and reads as 0, so lists draw without replacement
    // unless told otherwise.
    EXPECT_EQ(world.read(QStringLiteral("list.l.replace")).intValue(), 0);

    // Appending with filling adds the item's pool copy at once.
    world.script->findProperty(QStringLiteral("list.l.items"), nullptr)->setValue(ExpressionValue(QStringLiteral("c")));
    EXPECT_EQ(list->pool().size(), 3);
    EXPECT_EQ(world.read(QStringLiteral("list.l.poolitems.3")).toString(), QStringLiteral("c"));
    // The editing methods count positions from 0, while property paths count from 1. Inserting at
    // 0 therefore shows up as poolitems.1, and the list is now z, a, b, c.
    list->insertItem(0, ExpressionValue(QStringLiteral("z")));
    EXPECT_EQ(list->itemValue(0).toString(), QStringLiteral("z"));
    EXPECT_EQ(world.read(QStringLiteral("list.l.poolitems.1")).toString(), QStringLiteral("z"));

    // Replacing an item replaces it in the pool; removing it removes its entries, and the positions
    // stay 1 to the count.
    list->setItem(1, ExpressionValue(QStringLiteral("A")));
    EXPECT_EQ(world.read(QStringLiteral("list.l.poolitems.2")).toString(), QStringLiteral("A"));
    // This takes out "z" and leaves A, b, c. The properties are numbered anew, so "A" moves from
    // items.2 to items.1 and the fourth position can no longer be found.
    list->removeItem(0);
    EXPECT_EQ(list->itemCount(), 3);
    EXPECT_EQ(list->pool().size(), 3);
    EXPECT_EQ(world.read(QStringLiteral("list.l.items.1")).toString(), QStringLiteral("A"));
    EXPECT_EQ(world.script->findProperty(QStringLiteral("list.l.items.4"), nullptr), nullptr);
    EXPECT_EQ(world.script->findProperty(QStringLiteral("list.l.poolitems.4"), nullptr), nullptr);
    // Out of range reads are empty; writes there fail.
    EXPECT_TRUE(list->itemValue(9).isEmpty());
    // The property is fetched while the third item still exists, because looking up items.3 finds
    // nothing once two items are left. Writing through it afterwards has to return false and not
    // append an item.
    Property* third = world.script->findProperty(QStringLiteral("list.l.items.3"), nullptr);
    list->removeItem(2);
    EXPECT_FALSE(list->setProperty(*third, ExpressionValue(1)));

    list->clearItems();
    EXPECT_EQ(list->itemCount(), 0);
    EXPECT_EQ(list->pool().size(), 0);
    EXPECT_EQ(world.script->findProperty(QStringLiteral("list.l.items.1"), nullptr), nullptr);
}

// These calls use the positions of the script language, which count from 1, unlike the list's own
// C++ methods. The edits build on each other, so their order matters for the draws checked near
// the end.
TEST(ListItems, Functions)
{
    SelectorWorld world;
    auto* list = world.defined<List>(QStringLiteral("l"), QStringLiteral("/items = (10, 9, 10) /select = sequence /selectionrate = always"));
    ExpressionValue result;
    EXPECT_EQ(callListFunction(list, FunctionId::indexof, {ExpressionValue(10)}, result), ExpressionOk);
    EXPECT_EQ(result.toInt64(), 1);
    // A second argument of 2 or of -1 leads past the 10 at position 1 to the one at position 3. A
    // value that is not in the list gives -1 with ExpressionOk, so it is not an error.
    EXPECT_EQ(callListFunction(list, FunctionId::indexof, {ExpressionValue(10), ExpressionValue(2)}, result), ExpressionOk);
    EXPECT_EQ(result.toInt64(), 3);
    EXPECT_EQ(callListFunction(list, FunctionId::indexof, {ExpressionValue(10), ExpressionValue(-1)}, result), ExpressionOk);
    EXPECT_EQ(result.toInt64(), 3);
    EXPECT_EQ(callListFunction(list, FunctionId::indexof, {ExpressionValue(7)}, result), ExpressionOk);
    EXPECT_EQ(result.toInt64(), -1);
    EXPECT_EQ(callListFunction(list, FunctionId::indexof, {}, result), ExpressionWrongArgumentCount);

    EXPECT_EQ(callListFunction(list, FunctionId::item, {ExpressionValue(2)}, result), ExpressionOk);
    EXPECT_EQ(result.toInt64(), 9);
    EXPECT_EQ(callListFunction(list, FunctionId::item, {ExpressionValue(4)}, result), ExpressionOutOfRange);
    // The value comes first and the position second. With three items, position 4 is allowed and
    // appends, while 5 would leave a gap and is refused.
    EXPECT_EQ(callListFunction(list, FunctionId::insertitem, {ExpressionValue(1), ExpressionValue(5)}, result),
              ExpressionOutOfRange);
    EXPECT_EQ(callListFunction(list, FunctionId::insertitem, {ExpressionValue(1), ExpressionValue(4)}, result), ExpressionOk);
    EXPECT_EQ(callListFunction(list, FunctionId::setitem, {ExpressionValue(2), ExpressionValue(4)}, result), ExpressionOk);
    EXPECT_EQ(callListFunction(list, FunctionId::removeitem, {ExpressionValue(0)}, result), ExpressionOutOfRange);
    EXPECT_EQ(callListFunction(list, FunctionId::removeitem, {ExpressionValue(1)}, result), ExpressionOk);
    // The edits run as follows: 10, 9, 10 becomes 10, 9, 10, 1 by the insertion, then 10, 9, 10, 2
    // by setitem, then 9, 10, 2 by the removal. The draws confirm that the pool followed the
    // items.
    EXPECT_EQ(SelectorWorld::draw(list, 3), (QStringList{"9", "10", "2"}));
    EXPECT_EQ(callListFunction(list, FunctionId::appenditem, {}, result), ExpressionWrongArgumentCount);
    // abs is a known function id but not one that a list answers, which is reported differently
    // from a wrong number of arguments.
    EXPECT_EQ(callListFunction(list, FunctionId::abs, {}, result), ExpressionItemNotFound);

    // Through the language, by the list's qualified function names.
    EXPECT_EQ(world.evaluate(QStringLiteral("list.l.item(1)")).toInt64(), 9);
}

// Without arguments the items are sorted as text, where "100" comes before "9" because the first
// characters decide. The first argument chooses ascending (1) or descending (0) order, and a
// second argument of 0 compares the items as numbers.
TEST(ListItems, SortAsTextOrAsNumbers)
{
    SelectorWorld world;
    auto* list = world.defined<List>(QStringLiteral("l"), QStringLiteral("/items = (9, 10, 100)"));
    // Reading by index selects nothing and does not rebuild the pool, so the check of the dirty
    // mark at the end still sees what the sort left behind.
    const auto items = [&]() {
        QStringList texts;
        for (int i = 0; i < list->itemCount(); ++i)
            texts << list->itemValue(i).toString();
        return texts;
    };
    ExpressionValue result;
    list->callFunction(FunctionId::sort, {}, result);
    EXPECT_EQ(items(), (QStringList{"10", "100", "9"}));
    list->callFunction(FunctionId::sort, {ExpressionValue(1), ExpressionValue(0)}, result);
    EXPECT_EQ(items(), (QStringList{"9", "10", "100"}));
    list->callFunction(FunctionId::sort, {ExpressionValue(0), ExpressionValue(0)}, result);
    EXPECT_EQ(items(), (QStringList{"100", "10", "9"}));
    // Sorting reorders the items but leaves the pool to be rebuilt later, unlike appending, which
    // updates the pool at once.
    EXPECT_TRUE(list->isPoolDirty());
}

TEST(ListItems, StatisticsOfTheItems)
{
    SelectorWorld world;
    world.defined<List>(QStringLiteral("l"), QStringLiteral("/items = (1, 2, 3, 4)"));
    EXPECT_EQ(world.read(QStringLiteral("list.l.median")).toDouble(), 2.5);
    EXPECT_EQ(world.read(QStringLiteral("list.l.mean")).toDouble(), 2.5);
    EXPECT_EQ(world.read(QStringLiteral("list.l.minimum")).toDouble(), 1.0);
    EXPECT_EQ(world.read(QStringLiteral("list.l.maximum")).toDouble(), 4.0);
    // Python's statistics module supplies the expected values. Its variance and stdev are those of
    // a sample, dividing by n - 1: for 1, 2, 3, 4 the squared deviations add up to 5, and 5 / 3 is
    // about 1.667. Dividing by n would give 1.25 and fail.
    const QStringList reference = pythonValues({QStringLiteral("__import__('statistics').variance([1, 2, 3, 4])"),
                                                QStringLiteral("__import__('statistics').stdev([1, 2, 3, 4])"),
                                                QStringLiteral("__import__('statistics').variance([0.1, 7.25, -3, 1e3])")});
    EXPECT_NEAR(world.read(QStringLiteral("list.l.variance")).toDouble(), reference.at(0).toDouble(), 1e-12);
    EXPECT_NEAR(world.read(QStringLiteral("list.l.standarddeviation")).toDouble(), reference.at(1).toDouble(), 1e-12);
    auto* spread = world.defined<List>(QStringLiteral("s"), QStringLiteral("/items = (0.1, 7.25, -3, 1e3)"));
    // This variance is about 249,000, where neighbouring doubles lie some 3e-11 apart. The
    // tolerance of 1e-12 used above would demand exact equality here.
    EXPECT_NEAR(spread->variance(), reference.at(2).toDouble(), 1e-9);
    // A list without items reports 0 for its statistics, so these methods must deal with a count
    // of zero before they divide or look for a middle item.
    auto* empty = world.defined<List>(QStringLiteral("e"), QStringLiteral("/select = sequence"));
    EXPECT_EQ(empty->median(), 0.0);
    EXPECT_EQ(empty->variance(), 0.0);
    EXPECT_EQ(empty->minimum(), 0.0);
}

// Reset is more than starting the selection over: items added at run time are dropped and the
// attributes are read from the definition again.
TEST(ListItems, ResetReadsTheDefinitionAgain)
{
    SelectorWorld world;
    auto* list = world.defined<List>(QStringLiteral("l"), QStringLiteral("/items = (1, 2) /not = (2) /select = sequence "
                                                                          "/selectionrate = always"));
    list->appendItem(ExpressionValue(3));
    SelectorWorld::draw(list, 2);
    ExpressionValue result;
    EXPECT_EQ(list->callFunction(FunctionId::reset, {}, result), ExpressionOk);
    EXPECT_EQ(list->itemCount(), 2);
    // A size of 1 shows that the exclusions are replaced. Adding the definition's entry to the one
    // already held would give 2.
    EXPECT_EQ(list->notExpressions().size(), 1);
    // -1 stands for no selection made yet; the next draw then starts the sequence at its first
    // item.
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_EQ(SelectorWorld::draw(list, 1), QStringList{"1"});
}

TEST(ListItems, SelectionModeNumbers)
{
    SelectorWorld world;
    auto* list = world.list(QStringLiteral("l"), {QStringLiteral("1")});
    // Modes 0 and 2 both mean selection by index and are reported as 2, so the mode read back need
    // not be the one written. 8 is no list mode and is reported as -1. All cases run on one list,
    // and 5 comes up again after 12 to show that the switch to replacement can be undone.
    const struct
    {
        int mode;
        int kind;
        int reported;
    } cases[] = {{0, List::KindIndex, 2}, {2, List::KindIndex, 2}, {5, List::KindRandom, 5}, {12, List::KindRandom, 12},
                 {5, List::KindRandom, 5}, {15, List::KindSequence, 15}, {8, List::KindNone, -1}};
    for (const auto& c : cases) {
        list->setSelectionMode(c.mode);
        EXPECT_EQ(list->selectionKind(), c.kind) << c.mode;
        EXPECT_EQ(list->selectionMode(), c.reported) << c.mode;
    }
}
