/*
 * Exercises the built-in functions that combine event statistics, those that edit the items of a
 * list, and the inline noreplace selection. Statistics tests feed trials into a StatisticsEvent,
 * whose getProperty supplies the per-event figures, and compare the combined result with numbers
 * worked out by hand. Item tests hand an ItemList to the functions both as a selector and as an
 * element, then look at the list itself. A function is run either by name through call, which
 * gives the status code along with the result, or as script text through evaluate, which adds
 * parsing and name lookup. Error checks read the world's recorder, so it is cleared before a step
 * whose messages matter.
 */
#include "runtime/expressions/BuiltinTestSupport.h"

#include "runtime/selection/Counter.h"
#include "runtime/model/Element.h"
#include "runtime/events/Event.h"
#include "runtime/expressions/ExpressionNode.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/script/PlaceholderElement.h"
#include "runtime/model/Property.h"
#include "runtime/selection/Selector.h"
#include "runtime/input/Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vortelan;

namespace {

// Stands in for a trial until the event engine lands: it owns the two statistics objects an event has
// and registers the statistics properties under the event's names, reading them as events do
// (streaks from the total object, everything else without "total" from the current one).
class StatisticsEvent : public Event
{
public:
    // The body runs after current and total are constructed, so the base class pointers can be
    // aimed at them here. Registering each id from propertyIds makes it known under its property
    // name, and getProperty has a case for each of these ids.
    explicit StatisticsEvent(const QString& name) : Event(name, QString(), ElementType::trial)
    {
        statistics = &current;
        totalStatistics = &total;
        for (int id : propertyIds())
            registerProperty(id, true, -1, -1);
    }
    // The members die before the base destructor runs. Clearing both pointers first keeps the base
    // from seeing the addresses of two objects that are already gone.
    ~StatisticsEvent() override
    {
        statistics = nullptr;
        totalStatistics = nullptr;
    }

    // One trial of the event, counted as one run.
    void addTrial(std::int64_t latency, bool correct, bool inWindow = true)
    {
        // Both objects get the same trial, so current and total agree until a test resets current
        // or writes to a field. runCount is raised by hand because the count property reads it,
        // not trialCount: two trials on one event and six on another must give a count of 8.
        current.addTrial(latency, correct, inWindow);
        total.addTrial(latency, correct, inWindow);
        ++current.runCount;
        ++total.runCount;
    }

    // Hands out the raw figures of one event; the weighting and summing over several events is
    // left to the function under test. Means, deviations and variances go out as doubles and the
    // rest as integers, so a double from medianlatency or percentcorrect shows a conversion made
    // by the function, not here.
    bool getProperty(const Property& property, ExpressionValue& out) override
    {
        const Statistics& c = current;
        const Statistics& t = total;
        switch (property.id()) {
        case PropertyId::correctcount: out.setInt64(c.correctCount); return true;
        // Read from total, a streak carries on across a reset of current.
        case PropertyId::correctstreak: out.setInt64(t.correctStreak); return true;
        case PropertyId::count: out.setInt64(c.runCount); return true;
        case PropertyId::errorcount: out.setInt64(c.errorCount()); return true;
        case PropertyId::errorstreak: out.setInt64(t.errorStreak); return true;
        case PropertyId::inwindowcount: out.setInt64(c.inWindowCount); return true;
        case PropertyId::inwindowstreak: out.setInt64(t.inWindowStreak); return true;
        case PropertyId::maxlatency: out.setInt64(c.maxLatency); return true;
        case PropertyId::meanlatency: out.setDouble(c.meanLatency); return true;
        case PropertyId::medianlatency: out.setInt64(c.medianLatency); return true;
        case PropertyId::minlatency: out.setInt64(c.minLatency); return true;
        case PropertyId::notinwindowcount: out.setInt64(c.notInWindowCount()); return true;
        case PropertyId::notinwindowstreak: out.setInt64(t.notInWindowStreak); return true;
        case PropertyId::percentcorrect: out.setInt64(c.percentCorrect); return true;
        case PropertyId::percentinwindow: out.setInt64(c.percentInWindow); return true;
        case PropertyId::sdlatency: out.setDouble(c.sdLatency); return true;
        // This class tracks no selections, so both selection counts answer a constant 0 instead of
        // falling through to the base class.
        case PropertyId::selectedcount: out.setInt(0); return true;
        case PropertyId::sumlatency: out.setInt64(c.sumLatency); return true;
        case PropertyId::trialcount: out.setInt64(c.trialCount); return true;
        case PropertyId::unselectedcount: out.setInt(0); return true;
        case PropertyId::varlatency: out.setDouble(c.varLatency); return true;
        case PropertyId::totalcorrectcount: out.setInt64(t.correctCount); return true;
        case PropertyId::totalcount: out.setInt64(t.runCount); return true;
        case PropertyId::totalerrorcount: out.setInt64(t.errorCount()); return true;
        case PropertyId::totalinwindowcount: out.setInt64(t.inWindowCount); return true;
        case PropertyId::totalmaxlatency: out.setInt64(t.maxLatency); return true;
        case PropertyId::totalmeanlatency: out.setDouble(t.meanLatency); return true;
        case PropertyId::totalmedianlatency: out.setInt64(t.medianLatency); return true;
        case PropertyId::totalminlatency: out.setInt64(t.minLatency); return true;
        case PropertyId::totalnotinwindowcount: out.setInt64(t.notInWindowCount()); return true;
        // Gives the same field as totalcorrectcount; the two ids are two names for one number.
        case PropertyId::totalnumcorrect: out.setInt64(t.correctCount); return true;
        case PropertyId::totalpercentcorrect: out.setInt64(t.percentCorrect); return true;
        case PropertyId::totalpercentinwindow: out.setInt64(t.percentInWindow); return true;
        case PropertyId::totalsdlatency: out.setDouble(t.sdLatency); return true;
        case PropertyId::totalsumlatency: out.setInt64(t.sumLatency); return true;
        case PropertyId::totaltrialcount: out.setInt64(t.trialCount); return true;
        case PropertyId::totalvarlatency: out.setDouble(t.varLatency); return true;
        default: return Event::getProperty(property, out);
        }
    }

    Statistics current;
    Statistics total;

private:
    // Must stay in step with the switch in getProperty: an id listed here without a case there
    // would be registered but answered by the base class, and a case without an entry here would
    // not be registered by this class.
    static QList<int> propertyIds()
    {
        using namespace PropertyId;
        return {correctcount,          correctstreak,      count,           errorcount,        errorstreak,
                inwindowcount,         inwindowstreak,     maxlatency,      meanlatency,       medianlatency,
                minlatency,            notinwindowcount,   notinwindowstreak, percentcorrect,  percentinwindow,
                sdlatency,             selectedcount,      sumlatency,      trialcount,        unselectedcount,
                varlatency,            totalcorrectcount,  totalcount,      totalerrorcount,   totalinwindowcount,
                totalmaxlatency,       totalmeanlatency,   totalmedianlatency, totalminlatency, totalnotinwindowcount,
                totalnumcorrect,       totalpercentcorrect, totalpercentinwindow, totalsdlatency, totalsumlatency,
                totaltrialcount,       totalvarlatency};
    }
};

// The parameter type turns a pointer to a derived element into a PropertyBag pointer, so an event
// or a list is wrapped as an element reference. selectorReference below makes the other form.
ExpressionValue reference(PropertyBag* element)
{
    return ExpressionValue(element);
}

struct StatisticsWorld : BuiltinWorld
{
    // No registration step follows, yet script text such as trial.a finds the event, so
    // constructing it with the trial type is what makes the name resolvable.
    StatisticsEvent* event(const char* name) { return new StatisticsEvent(QString::fromLatin1(name)); }
};

} // namespace

// The two events have different trial counts, 2 and 6, so weighting shows in the result: a plain
// average of 400 and 500 would be 450, not 475.
TEST(builtin_statistics, MeansAreWeightedByTrialCounts)
{
    StatisticsWorld world;
    StatisticsEvent* a = world.event("a");
    StatisticsEvent* b = world.event("b");
    for (std::int64_t latency : {300, 500})
        a->addTrial(latency, true);
    for (std::int64_t latency : {400, 450, 500, 550, 600, 500})
        b->addTrial(latency, false);
    // The later figures build on these two means, so a wrong one stops the test here instead of
    // showing up as a puzzling combined value.
    ASSERT_EQ(a->current.meanLatency, 400.0);
    ASSERT_EQ(b->current.meanLatency, 500.0);

    // (2 * 400 + 6 * 500) / 8, through the language.
    bool ok = false;
    const ExpressionValue mean = world.evaluate(QStringLiteral("meanlatency(trial.a, trial.b)"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(mean.kind(), ExpressionValue::KindDouble);
    EXPECT_EQ(mean.doubleValue(), 475.0);
    // (2 * 100 + 6 * 0) / 8
    EXPECT_EQ(world.call("percentcorrect", {reference(a), reference(b)}).result.doubleValue(), 25.0);
    // Counts are added, not averaged: 2 + 6 trials. The 6 errors all come from b, whose trials
    // were entered as incorrect, and a adds 0.
    EXPECT_EQ(world.call("trialcount", {reference(a), reference(b)}).result.intValue(), 8);
    EXPECT_EQ(world.call("errorcount", {reference(a), reference(b)}).result.intValue(), 6);
    EXPECT_EQ(world.call("count", {reference(a), reference(b)}).result.intValue(), 8);

    // Over events that never ran (weights 0) the mean is 0.
    StatisticsEvent* idle = world.event("idle");
    // With no trials the weights add up to 0, and a plain 0.0 / 0 would give NaN, which compares
    // unequal to 0.0. The function has to treat this case apart and still answer with a double.
    const BuiltinWorld::Call none = world.call("meanlatency", {reference(idle)});
    EXPECT_EQ(none.result.kind(), ExpressionValue::KindDouble);
    EXPECT_EQ(none.result.doubleValue(), 0.0);
}

TEST(builtin_statistics, MinimaMaximaAndMedians)
{
    StatisticsWorld world;
    StatisticsEvent* idle = world.event("idle");
    StatisticsEvent* ran = world.event("ran");
    ran->addTrial(350, true);
    ran->addTrial(700, true);

    // An event without trials is passed over, in either order.
    EXPECT_EQ(world.call("minlatency", {reference(idle), reference(ran)}).result.doubleValue(), 350.0);
    // A running minimum can go wrong in two places: when the idle event comes first and would set
    // the start value, and when it comes after 350 is already held. The two orders cover both.
    EXPECT_EQ(world.call("minlatency", {reference(ran), reference(idle)}).result.doubleValue(), 350.0);
    // With nothing but idle events there is no latency to compare, and the answer is 0.
    EXPECT_EQ(world.call("maxlatency", {reference(idle)}).result.doubleValue(), 0.0);
    EXPECT_EQ(world.call("maxlatency", {reference(idle), reference(ran)}).result.doubleValue(), 700.0);

    // The median of all latencies together: (200 + 300) / 2.
    StatisticsEvent* first = world.event("first");
    StatisticsEvent* second = world.event("second");
    // The latencies of the two events interleave: merged and sorted they are 100, 200, 300, 400,
    // so the middle pair has one value from each event.
    first->addTrial(100, true);
    first->addTrial(300, true);
    second->addTrial(200, true);
    second->addTrial(400, true);
    const BuiltinWorld::Call median = world.call("medianlatency", {reference(first), reference(second)});
    EXPECT_EQ(median.code, ExpressionOk);
    // Each event reports its median as an integer, but the combined one is a double.
    EXPECT_EQ(median.result.kind(), ExpressionValue::KindDouble);
    EXPECT_EQ(median.result.doubleValue(), 250.0);
    // An even count takes the mean of the middle two, rounded up: (300 + 301) / 2.
    second->addTrial(301, true);
    first->addTrial(1000, true);
    // The six latencies in order are now 100, 200, 300, 301, 400, 1000. The middle pair averages
    // 300.5, which goes up to 301, although 301 was added after 400 and so arrived out of order.
    EXPECT_EQ(world.call("medianlatency", {reference(first), reference(second)}).result.doubleValue(), 301.0);

    // The current lists start again at a block's reset; the total ones do not.
    first->current.reset();
    second->current.reset();
    // After the reset there are no current latencies left, and an empty set gives 0.0 rather than
    // an error.
    EXPECT_EQ(world.call("medianlatency", {reference(first), reference(second)}).result.doubleValue(), 0.0);
    EXPECT_EQ(world.call("totalmedianlatency", {reference(first), reference(second)}).result.doubleValue(), 301.0);
}

// The variances are pooled with weights n - 1, and the sum is divided by the total count less one:
// 40000 / 4. The gap between the events' means, 200 and 500, does not enter: the five latencies
// taken as one sample would have a variance of 37000.
TEST(builtin_statistics, PooledVarianceAndDeviation)
{
    StatisticsWorld world;
    StatisticsEvent* a = world.event("a");
    StatisticsEvent* b = world.event("b");
    for (std::int64_t latency : {100, 200, 300}) // variance 10000, n 3
        a->addTrial(latency, true);
    for (std::int64_t latency : {400, 600}) // variance 20000, n 2
        b->addTrial(latency, true);
    // (2 * 10000 + 1 * 20000) / (5 - 1)
    EXPECT_EQ(world.call("varlatency", {reference(a), reference(b)}).result.doubleValue(), 10000.0);
    // The deviation is the root of the pooled variance, not an average of the events' own
    // deviations, which are 100 and about 141.
    EXPECT_EQ(world.call("sdlatency", {reference(a), reference(b)}).result.doubleValue(), 100.0);
    // Nothing was reset, so the totals hold the same five trials and must agree with the current
    // figure.
    EXPECT_EQ(world.call("totalvarlatency", {reference(a), reference(b)}).result.doubleValue(), 10000.0);

    // A single event with a single trial: 0.
    StatisticsEvent* single = world.event("single");
    // One trial makes the divisor n - 1 zero, so this case needs an answer of its own instead of a
    // division.
    single->addTrial(500, true);
    EXPECT_EQ(world.call("sdlatency", {reference(single)}).result.doubleValue(), 0.0);
}

TEST(builtin_statistics, StreaksSumAcrossEvents)
{
    StatisticsWorld world;
    StatisticsEvent* a = world.event("a");
    StatisticsEvent* b = world.event("b");
    // The order of the trials matters. The error comes first and the three correct trials end its
    // streak, so a finishes with a correct streak of 3 and an error streak of 0. All four trials
    // are outside the window, which makes a streak of 4 there.
    a->addTrial(300, false, false);
    for (int i = 0; i < 3; ++i)
        a->addTrial(300, true, false);
    // Two errors in a row, again outside the window, give b an error streak of 2 and an
    // outside-window streak of 2. The sums checked below are then 0 + 2 = 2 and 4 + 2 = 6.
    b->addTrial(300, false, false);
    b->addTrial(300, false, false);

    bool ok = false;
    const ExpressionValue streak = world.evaluate(QStringLiteral("correctstreak(trial.a)"), &ok);
    ASSERT_TRUE(ok);
    // Streaks are whole numbers and stay integers, unlike the means, which come back as doubles.
    EXPECT_EQ(streak.kind(), ExpressionValue::KindInteger);
    EXPECT_EQ(streak.intValue(), 3);
    EXPECT_EQ(world.call("errorstreak", {reference(a), reference(b)}).result.intValue(), 2);
    EXPECT_EQ(world.call("notinwindowstreak", {reference(a), reference(b)}).result.intValue(), 6);
    EXPECT_EQ(world.call("inwindowstreak", {reference(a), reference(b)}).result.intValue(), 0);
}

TEST(builtin_statistics, TotalsKeepTheirWeightsAndWidth)
{
    StatisticsWorld world;
    StatisticsEvent* a = world.event("a");
    StatisticsEvent* b = world.event("b");
    a->addTrial(400, true);
    a->addTrial(400, false);
    b->addTrial(400, true);
    b->addTrial(400, true);
    // The events stand at 50 and 100 percent with two trials apiece, so the weighted result is (2
    // * 50 + 2 * 100) / 4 = 75. It is kept so that the same call can be compared after the reset.
    const double before = world.call("totalpercentcorrect", {reference(a), reference(b)}).result.doubleValue();
    EXPECT_EQ(before, 75.0);

    // A block's reset clears the current statistics; the totals stay as they were.
    a->current.reset();
    b->current.reset();
    // The weights have to come from the total trial counts as well. Taken from the current counts,
    // which are 0 by now, they would leave nothing to average.
    EXPECT_EQ(world.call("totalpercentcorrect", {reference(a), reference(b)}).result.doubleValue(), before);
    // addTrial counts a trial as inside the window unless told otherwise, so all four are.
    EXPECT_EQ(world.call("totalpercentinwindow", {reference(a), reference(b)}).result.doubleValue(), 100.0);
    EXPECT_EQ(world.call("totalmeanlatency", {reference(a), reference(b)}).result.doubleValue(), 400.0);

    // Sums do not wrap at 32 bits.
    a->total.sumLatency = 3000000000LL;
    b->total.sumLatency = 3000000000LL;
    const BuiltinWorld::Call sum = world.call("totalsumlatency", {reference(a), reference(b)});
    EXPECT_EQ(sum.result.kind(), ExpressionValue::KindInteger);
    EXPECT_EQ(sum.result.intValue(), 6000000000LL);
}

// The first argument is a valid event each time, so one bad argument after it must refuse the
// whole call and leave the result empty, with no partial figure from the good event. The bad ones
// are a number, an element that is no event, a null element and an empty value.
TEST(builtin_statistics, ArgumentsMustBeEvents)
{
    StatisticsWorld world;
    StatisticsEvent* a = world.event("a");
    auto* text = new PlaceholderElement(QStringLiteral("t"), QString(), ElementType::text);
    for (const ExpressionValue& argument : {integer(5), ExpressionValue(static_cast<PropertyBag*>(text)),
                                            ExpressionValue(static_cast<PropertyBag*>(nullptr)), ExpressionValue()}) {
        // The four names cover a weighted mean, a sum of counts, a median over merged latencies
        // and a sum of streaks, so the argument check is seen in each kind of calculation.
        for (const char* name : {"meanlatency", "trialcount", "medianlatency", "correctstreak"}) {
            const BuiltinWorld::Call call = world.call(name, {reference(a), argument});
            EXPECT_EQ(call.code, ExpressionInvalidArgument) << name;
            EXPECT_EQ(call.result.kind(), ExpressionValue::KindEmpty) << name;
        }
    }
    // The refused calls above may have left messages, and the comparison below is with the whole
    // list. Starting ok at true makes the later false the work of evaluate.
    world.recorder.clear();
    bool ok = true;
    world.evaluate(QStringLiteral("meanlatency(5)"), &ok);
    EXPECT_FALSE(ok);
    // One mistake gives two messages in this order: one for the function that refused its
    // argument, then one for the expression around it.
    EXPECT_EQ(world.recorder.texts(),
              (QStringList{QStringLiteral("Error evaluating function 'meanlatency(5)': An argument with an invalid value "
                                          "was passed to a function."),
                           QStringLiteral("Error evaluating 'meanlatency(5)': An argument with an invalid value was "
                                          "passed to a function.")}));
}

// ---- Item functions ----

namespace {

// A list of plain values with the item operations the item functions use.
class ItemList : public Selector
{
public:
    explicit ItemList(const QString& name, std::initializer_list<const char*> initial)
        : Selector(name, QString(), ElementType::list)
    {
        for (const char* item : initial)
            items.append(ExpressionValue(QString::fromLatin1(item)));
    }

    int itemCount() const override { return items.size(); }
    // Indexes here count from 0, while script positions count from 1, so the item functions
    // subtract one before they get here. Out of range, out keeps its value and false is returned.
    bool getItem(int index, ExpressionValue& out) const override
    {
        if (index < 0 || index >= items.size())
            return false;
        out = items.at(index);
        return true;
    }
    // There is no range check, so the caller must have made sure that index names an existing
    // item.
    void setItem(int index, const ExpressionValue& value) override { items[index] = value; }
    // An index equal to the item count is allowed and appends: position 4 of three items arrives
    // as index 3.
    void insertItem(int index, const ExpressionValue& value) override { items.insert(index, value); }
    // Unlike setItem, this one accepts any index and does nothing for one outside the list, which
    // is what lets the remove function pass positions on unchecked.
    void removeItem(int index) override
    {
        if (index >= 0 && index < items.size())
            items.removeAt(index);
    }
    void clearItems() override { items.clear(); }
    // Just counts the calls, so a test can tell that the reset function reached the list.
    void resetSelection() override { ++resets; }

    // Puts the items in a form that compares with a plain string list. The kind of a value is lost
    // in this, so tests that care about it look at items directly.
    QStringList texts() const
    {
        QStringList result;
        for (const ExpressionValue& item : items)
            result.append(item.toString());
        return result;
    }

    QList<ExpressionValue> items;
    int resets = 0;
};

// Makes a value of the selector kind, as opposed to the element reference from reference. A null
// selector is accepted too, and one test relies on that.
ExpressionValue selectorReference(Selector* selector)
{
    ExpressionValue value;
    value.setSelector(selector);
    return value;
}

} // namespace

TEST(builtin_items, InsertGetSetAndRemove)
{
    BuiltinWorld world;
    auto* list = new ItemList(QStringLiteral("l"), {"a", "b", "c"});
    // Both values lead to the same list. The calls below switch between them, so the item
    // functions have to accept a list in either form.
    const ExpressionValue asSelector = selectorReference(list);
    const ExpressionValue asElement = reference(list);

    // Position 4 of three items appends; 5 and anything below 1 are out of range.
    const BuiltinWorld::Call appended = world.call("insert", {asSelector, integer(5), integer(4)});
    EXPECT_EQ(appended.code, ExpressionOk);
    EXPECT_EQ(appended.result.intValue(), 0);
    EXPECT_EQ(list->texts(), (QStringList{"a", "b", "c", "5"}));
    // The inserted number became a text.
    EXPECT_EQ(list->items.last().kind(), ExpressionValue::KindString);
    // The list has four items by now, so 5 would still append and 6 is the first position past the
    // end.
    for (int position : {6, 0, -1}) {
        const BuiltinWorld::Call refused = world.call("insert", {asElement, text("x"), integer(position)});
        EXPECT_EQ(refused.code, ExpressionOutOfRange) << position;
        // A refused insert still answers the number 0, while a refused getitem further down leaves
        // its result empty.
        EXPECT_EQ(refused.result.intValue(), 0) << position;
    }
    // Guards against a refused insert that changes the list before it reports the error.
    EXPECT_EQ(list->items.size(), 4);
    EXPECT_EQ(world.call("insert", {asElement, text("first"), integer(1)}).code, ExpressionOk);
    EXPECT_EQ(list->texts(), (QStringList{"first", "a", "b", "c", "5"}));

    const BuiltinWorld::Call second = world.call("getitem", {asSelector, integer(2)});
    EXPECT_EQ(second.code, ExpressionOk);
    EXPECT_EQ(second.result.toString(), QStringLiteral("a"));
    // With five items, 6 is one past the end. For insert that would be the append position, but
    // getitem has nothing to read there.
    for (int position : {0, 6, -3}) {
        const BuiltinWorld::Call refused = world.call("getitem", {asSelector, integer(position)});
        EXPECT_EQ(refused.code, ExpressionOutOfRange) << position;
        EXPECT_EQ(refused.result.kind(), ExpressionValue::KindEmpty) << position;
    }

    // Position 2 is index 1, so the 7 replaces "a". It is read back as a number here, where insert
    // turned its number into a text.
    EXPECT_EQ(world.call("setitem", {asElement, integer(7), integer(2)}).code, ExpressionOk);
    EXPECT_EQ(list->items.at(1).intValue(), 7);
    EXPECT_EQ(world.call("setitem", {asElement, integer(7), integer(0)}).code, ExpressionOutOfRange);
    // setitem replaces and does not append, so the position after the last item is refused as
    // well.
    EXPECT_EQ(world.call("setitem", {asElement, integer(7), integer(6)}).code, ExpressionOutOfRange);

    // remove hands any position to the list, which ignores one outside its items.
    EXPECT_EQ(world.call("remove", {asSelector, integer(1)}).code, ExpressionOk);
    EXPECT_EQ(world.call("remove", {asSelector, integer(99)}).code, ExpressionOk);
    // Position 1 took away "first", and position 99 changed nothing and still reported success.
    EXPECT_EQ(list->texts(), (QStringList{"7", "b", "c", "5"}));

    EXPECT_EQ(world.call("reset", {asSelector}).code, ExpressionOk);
    EXPECT_EQ(list->resets, 1);
    EXPECT_EQ(world.call("clear", {asElement}).code, ExpressionOk);
    EXPECT_TRUE(list->items.isEmpty());
}

TEST(builtin_items, TargetsOfOtherKinds)
{
    BuiltinWorld world;
    for (const char* name : {"clear", "reset"}) {
        const BuiltinWorld::Call call = world.call(name, {integer(5)});
        EXPECT_EQ(call.code, ExpressionInvalidArgument) << name;
    }
    // A text is no target either: it is not read as a sequence of characters.
    EXPECT_EQ(world.call("getitem", {text("abc"), integer(1)}).code, ExpressionInvalidArgument);
    // Being an element is not enough. A block has no items to clear, so it is refused like the
    // number.
    auto* block = new PlaceholderElement(QStringLiteral("b"), QString(), ElementType::block);
    EXPECT_EQ(world.call("clear", {reference(block)}).code, ExpressionInvalidArgument);

    // A null element reference does nothing and succeeds.
    const BuiltinWorld::Call none = world.call("clear", {ExpressionValue(static_cast<PropertyBag*>(nullptr))});
    EXPECT_EQ(none.code, ExpressionOk);
    EXPECT_EQ(none.result.intValue(), 0);
    // A selector reference without a selector cannot be set.
    EXPECT_EQ(world.call("setitem", {selectorReference(nullptr), integer(1), integer(1)}).code,
              ExpressionInvalidIdentifier);
}

// Stimuli and item elements take their item operations from the stimuli, which come later: until
// then the call says which operation it needed, and fails.
TEST(builtin_items, StimulusTargetsFailLoudlyUntilStimuliExist)
{
    BuiltinWorld world;
    auto* stimulus = new PlaceholderElement(QStringLiteral("t"), QString(), ElementType::text);
    world.recorder.clear();
    const BuiltinWorld::Call call = world.call("clear", {reference(stimulus)});
    EXPECT_EQ(call.code, ExpressionUnknownError);
    const QStringList texts = world.recorder.texts();
    // The next check reads the first entry of the list, which must not be done on an empty list,
    // so this one stops the test.
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Vortelan Error: Stimulus::clearItems(text.t) failed")))
        << texts.first().toStdString();
    // Below position 1 every target refuses, stimuli included.
    world.recorder.clear();
    // The position is checked before the stimulus is asked for anything, so the result is a range
    // error and not the failed operation from above.
    EXPECT_EQ(world.call("insert", {reference(stimulus), text("x"), integer(0)}).code, ExpressionOutOfRange);
    auto* item = new PlaceholderElement(QStringLiteral("words"), QString(), ElementType::item);
    EXPECT_EQ(world.call("setitem", {reference(item), text("x"), integer(-1)}).code, ExpressionOutOfRange);
    // Shows the same from the log: had either call gone on to the stimulus operation, its message
    // with this prefix would be here.
    for (const QString& message : world.recorder.texts())
        EXPECT_FALSE(message.startsWith(QStringLiteral("Vortelan Error"))) << message.toStdString();
}

// ---- Inline selection ----

TEST(builtin_inline_selection, EachCallSiteMakesItsOwnCounter)
{
    BuiltinWorld world;
    auto* owner = new PlaceholderElement(QStringLiteral("t1"), QString(), ElementType::trial);
    // The two expressions have the same text, so a counter looked up by the wording would be
    // shared. What has to tell them apart is the expression object.
    auto* first = new Expression(owner, QStringLiteral("noreplace(1, 2, 3)"), -1);
    auto* second = new Expression(owner, QStringLiteral("noreplace(1, 2, 3)"), -1);
    ExpressionValue result;
    first->evaluate(result);
    second->evaluate(result);
    // Evaluating the first expression again must reuse its counter. Three evaluations then leave
    // two selectors in the owner, as the size check below expects.
    first->evaluate(result);

    ASSERT_NE(first->root(), nullptr);
    ASSERT_NE(second->root(), nullptr);
    // The counter made by the first evaluation is kept in the value of the expression's root node,
    // which is how a later evaluation of that expression finds it.
    Selector* counter = first->root()->value.selector();
    ASSERT_NE(counter, nullptr);
    EXPECT_NE(second->root()->value.selector(), counter);
    EXPECT_EQ(counter->typeId(), int(ElementType::counter));
    EXPECT_TRUE(counter->name().startsWith(QStringLiteral("noreplace.")));
    EXPECT_EQ(owner->selectors.count(counter), 1);
    EXPECT_EQ(owner->selectors.size(), 2);
    // The type id is only a number that an object reports; the cast checks the actual class.
    EXPECT_NE(dynamic_cast<Counter*>(counter), nullptr);
}

// Three draws of noreplace(1, 2, 3) are a permutation, and a second call site draws on its own.
TEST(builtin_inline_selection, NoreplaceDrawsAPermutation)
{
    BuiltinWorld world;
    // There is no owner here, so drawing must also work for an expression that belongs to no
    // element.
    auto* first = new Expression(nullptr, QStringLiteral("noreplace(1, 2, 3)"), -1);
    auto* second = new Expression(nullptr, QStringLiteral("noreplace(1, 2, 3)"), -1);
    QList<std::int64_t> drawn;
    ExpressionValue result;
    // The draws of the two expressions alternate. With one shared counter, second would use up
    // some of the values and first could miss one of the three.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(first->evaluate(result));
        drawn.append(result.toInt64());
        ASSERT_TRUE(second->evaluate(result));
    }
    // The order of the draws is random, so the values are sorted and only their set is compared.
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (QList<std::int64_t>{1, 2, 3}));
}
