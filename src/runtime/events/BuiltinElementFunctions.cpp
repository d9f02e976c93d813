/*
 * Each function takes evaluated arguments, writes its value into result and returns a status code.
 * The selection functions keep state between calls in the expression node, where the first call
 * stores a Counter that later calls draw from. The statistics functions read one property from
 * each event and combine them in combineStatistics(), weighted by trial counts where needed, while
 * medians are taken from the raw latencies. The item functions classify their first argument with
 * targetOf(), then act on a selector directly or go through onItems() for stimuli and item
 * elements.
 */
#include "runtime/expressions/BuiltinFunctions.h"

#include "runtime/selection/Counter.h"
#include "runtime/model/Element.h"
#include "runtime/events/Event.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/expressions/ExpressionNode.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/stimuli/Item.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/selection/Selector.h"
#include "runtime/input/Statistics.h"
#include "runtime/stimuli/Stimulus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// The built-in functions that work on elements: inline selection, response statistics over events,
// and the item functions of counters, lists, stimuli and item elements. They live here, with the
// highest of the kinds they work on, because the expression language itself knows none of them.

namespace vortelan {
namespace builtin {

namespace {

using Arguments = QList<ExpressionValue>;

// ---- Inline selection ----

// Selection-mode numbers, positions in selectionModeNames.
enum SelectionMode : int {
    // inlineSelection() both indexes the name table with these and passes them to
    // setSelectionMode(), so a change of the table's order has to be followed here.
    ModeConstant = 0,
    ModeNoReplace = 5,
    ModeNoReplaceCorrect = 6,
    ModeNoReplaceError = 7,
    ModeNoReplaceNoRepeat = 8,
    ModeReplace = 12,
    ModeReplaceNoRepeat = 13,
    ModeSequence = 15,
};

// Draws the next value for one call in an expression. The node carries the selector, so two calls
// in the same expression draw independently of each other, and the same call continues where it
// stopped.
int inlineSelection(Expression* expression, ExpressionNode* node, const Arguments& arguments, ExpressionValue& result,
                    int mode)
{
    // A constant takes exactly one value, the other modes one or more: constant(1, 2) is refused,
    // sequence(1, 2) is not.
    const bool countOk = mode == ModeConstant ? arguments.size() == 1 : !arguments.isEmpty();
    if (!countOk)
        return ExpressionWrongArgumentCount;
    if (!node)
        return ExpressionNullPointer;

    Selector* selector = node->value.selector();
    if (!selector) {
        // The call site's own counter: made once, filled with the arguments of this first evaluation,
        // and never restored by block count.
        auto* counter = new Counter(nullptr, QString::fromLatin1(selectionModeNames[mode]), AutoNumberedName);
        counter->setSelectionMode(mode);
        counter->setSelectionRate(0);
        counter->setDefaultResetInterval(0);
        // From now on the node finds this counter, so the argument values of later evaluations are
        // no longer looked at.
        node->value.setSelector(counter);
        PropertyBag* owner = expression ? expression->owner() : nullptr;
        // Without an owning element the counter still draws, but no element's selector list
        // includes it.
        if (owner && owner->isElement()) {
            // The owner's selector handling (resets, collection) then includes it.
            auto* element = static_cast<Element*>(owner);
            if (!element->selectors.contains(counter))
                element->selectors.append(counter);
        }
        for (const ExpressionValue& argument : arguments)
            counter->appendItem(argument);
        selector = counter;
    }
    result = selector->selectNext(false);
    return ExpressionOk;
}

// ---- Response statistics ----

enum class Combination { Sum, Maximum, Minimum, WeightedMean, PooledVariance, PooledDeviation };

// The event behind an argument, or null when the argument is no event.
Event* eventOf(const ExpressionValue& argument)
{
    // A null element and an element that is no event both come out as null, so callers need one
    // test only.
    if (argument.kind() != ExpressionValue::KindElement)
        return nullptr;
    return dynamic_cast<Event*>(argument.element());
}

// Reads the event's own property; false (after reporting it) when the event does not have it.
bool readStatistic(Event* event, int propertyId, ExpressionValue& value)
{
    // Looks the property up by id and reads it through its getter, so the value is the same one a
    // script gets from event.property.
    Property* property = event->findOwnProperty(propertyId);
    if (!property) {
        // Every event registers all its statistics: one without is a fault of the event, said as such.
        reportAssertion(QStringLiteral("Event::registerProperties(%1.%2) failed")
                            .arg(event->qualifiedName(), QLatin1String(propertyNames[propertyId])),
                        __LINE__, QStringLiteral("BuiltinElementFunctions"));
        return false;
    }
    value = property->getValue();
    return true;
}

// One pass accumulates over all events, then a second switch turns the totals into the result.
// weightId names the property that gives each event's weight, and -1 means none; the mean and the
// pooled kinds need one. The first argument that is not an event, or lacks the property, clears
// the result and ends the call.
int combineStatistics(const Arguments& arguments, ExpressionValue& result, int propertyId, Combination combination,
                      int weightId = -1)
{
    if (arguments.isEmpty())
        return ExpressionWrongArgumentCount;

    // Unsigned arithmetic wraps where the signed kind would overflow; a sum of event counts never
    // comes near 2^63 anyway.
    std::uint64_t sum = 0;
    // Starts at 0 for both extremes: a maximum therefore never falls below 0, and for a minimum 0
    // stands for none held yet.
    double extreme = 0.0;
    double weightedSum = 0.0;
    double weightTotal = 0.0;
    double squares = 0.0;
    for (const ExpressionValue& argument : arguments) {
        Event* event = eventOf(argument);
        if (!event) {
            result.clear();
            return ExpressionInvalidArgument;
        }
        ExpressionValue value;
        ExpressionValue weight;
        // The weight is read only when one is asked for; the sums and extremes leave it untouched.
        if (!readStatistic(event, propertyId, value) || (weightId >= 0 && !readStatistic(event, weightId, weight))) {
            result.clear();
            return ExpressionInvalidArgument;
        }
        switch (combination) {
        case Combination::Sum:
            sum += std::uint64_t(value.toInt64());
            break;
        case Combination::Maximum: {
            const double v = value.toDouble();
            if (!(v < extreme))
                extreme = v;
            break;
        }
        case Combination::Minimum: {
            // An event without trials has the minimum 0: it is passed over once a real minimum is held.
            const double v = value.toDouble();
            // With minima 0, 350, 0 and 290, the first leaves 0, the second is taken as it is, the
            // third is passed over and the last lowers the result to 290.
            if (extreme == 0.0)
                extreme = v;
            else if (value.isNumeric() && !fuzzyEqual(v, 0.0, 1e-6))
                extreme = std::min(extreme, v);
            break;
        }
        case Combination::WeightedMean: {
            const double w = weight.toDouble();
            // Means of 400 over 10 trials and 600 over 30 give 4000 + 18000 = 22000, divided by 40
            // trials: 550, where a plain mean of the two would say 500.
            weightedSum += w * value.toDouble();
            weightTotal += w;
            break;
        }
        case Combination::PooledVariance:
        case Combination::PooledDeviation: {
            const double n = weight.toDouble();
            // An event without trials would otherwise enter with the factor -1 and subtract its
            // variance.
            if (n == 0.0)
                break;
            weightTotal += n;
            // Turns a variance back into a sum of squares. Variance 100 over 5 trials and 40 over
            // 3 give 400 + 80 = 480. An event with a single trial adds 0 here, but still counts in
            // the total.
            squares += (n - 1.0) * value.toDouble();
            break;
        }
        }
    }

    switch (combination) {
    case Combination::Sum:
        result.setInt64(std::int64_t(sum));
        break;
    case Combination::Maximum:
    case Combination::Minimum:
        result.setDouble(extreme);
        break;
    case Combination::WeightedMean:
        // Without any trials the weighted sum is returned as it stands, which avoids a division by
        // zero.
        result.setDouble(weightTotal > 0.0 ? weightedSum / weightTotal : weightedSum);
        break;
    case Combination::PooledVariance:
    case Combination::PooledDeviation: {
        double pooled = 0.0;
        // A total of 0 or 1 trials leaves nothing to divide by, and the result stays 0. In the
        // example above the total is 8, so 480 / 7 gives about 68.6.
        if (weightTotal > 1.0) {
            pooled = squares / (weightTotal - 1.0);
            // The root is taken once, after pooling; deviations cannot be added up directly.
            if (combination == Combination::PooledDeviation)
                pooled = std::sqrt(pooled);
        }
        result.setDouble(pooled);
        break;
    }
    }
    return ExpressionOk;
}

// The median of every latency of the events' current (or total) statistics, by the statistics' own
// rule for an even count: the mean of the two middle values, rounded up.
int combineMedians(const Arguments& arguments, ExpressionValue& result, bool total)
{
    if (arguments.isEmpty())
        return ExpressionWrongArgumentCount;
    // The latencies are gathered one by one, because a common median cannot be derived from the
    // medians of the events.
    QList<std::int64_t> latencies;
    for (const ExpressionValue& argument : arguments) {
        Event* event = eventOf(argument);
        if (!event) {
            result.clear();
            return ExpressionInvalidArgument;
        }
        const Statistics* statistics = total ? event->totalStatistics : event->statistics;
        if (!statistics) {
            // Every event's constructors give it its two statistics: one without is a fault.
            reportAssertion(QStringLiteral("Event::statistics(%1) failed").arg(event->qualifiedName()), __LINE__,
                            QStringLiteral("BuiltinElementFunctions"));
            result.clear();
            return ExpressionInvalidArgument;
        }
        // Appends copies, so the sorting below leaves each event's own list in its order.
        latencies += statistics->latencies;
    }
    std::sort(latencies.begin(), latencies.end());
    const int n = latencies.size();
    std::int64_t median = 0;
    if (n % 2 == 1) {
        // For three values n / 2 is 1, the middle of the sorted list.
        median = latencies.at(n / 2);
    } else if (n > 0) {
        // For 300, 400, 401 and 500 the two middle values sum to 801; the division gives 400 and
        // the odd remainder adds 1, so the median is 401. A negative odd sum has a negative
        // remainder and adds nothing, as the division has already rounded it up. An empty list
        // leaves 0.
        const std::int64_t s = latencies.at(n / 2 - 1) + latencies.at(n / 2);
        median = s / 2 + (std::fmod(double(s), 2.0) >= 0.5 ? 1 : 0);
    }
    result.setDouble(double(median));
    return ExpressionOk;
}

// ---- Item functions ----

enum class TargetKind { NullElement, Selector, MissingSelector, Stimulus, Item, Other };

// What an item function works on. A Selector target has its selector set, a Stimulus or Item
// target has a non-null element, and the remaining kinds leave nothing to operate on.
struct Target
{
    TargetKind kind = TargetKind::Other;
    Selector* selector = nullptr;
    PropertyBag* element = nullptr;
};

// Names the stimulus types that hold items. Counters, lists and item elements are told apart in
// targetOf() itself; an element of another type ends up as Other, which the item functions refuse.
bool isItemStimulusType(int type)
{
    switch (type) {
    case ElementType::html:
    case ElementType::picture:
    case ElementType::port:
    case ElementType::shape:
    case ElementType::sound:
    case ElementType::systembeep:
    case ElementType::text:
    case ElementType::video:
    case ElementType::xid:
        return true;
    default:
        return false;
    }
}

// Sorts an argument by its value kind first and by the element's type id second. Anything that
// matches no case keeps the initial kind Other.
Target targetOf(const ExpressionValue& argument)
{
    Target target;
    if (argument.kind() == ExpressionValue::KindSelector) {
        target.selector = argument.selector();
        // A selector value without a selector gets a kind of its own, because setitem() answers it
        // with a different error. The element stays null here.
        target.kind = target.selector ? TargetKind::Selector : TargetKind::MissingSelector;
        return target;
    }
    if (argument.kind() != ExpressionValue::KindElement)
        return target;
    target.element = argument.element();
    if (!target.element) {
        // Kept apart from Other: the item functions accept a null element and do nothing, where
        // they reject a wrong one.
        target.kind = TargetKind::NullElement;
        return target;
    }
    const int type = target.element->typeId();
    if (type == ElementType::counter || type == ElementType::list) {
        target.selector = dynamic_cast<Selector*>(target.element);
        // The type id alone does not prove the class, so a failed cast falls back to Other instead
        // of leaving a null selector behind.
        target.kind = target.selector ? TargetKind::Selector : TargetKind::Other;
    } else if (isItemStimulusType(type)) {
        target.kind = TargetKind::Stimulus;
    } else if (type == ElementType::item) {
        target.kind = TargetKind::Item;
    }
    return target;
}

// Every item stimulus type is a stimulus class: an element of one that is not is a fault, said as
// such with the operation it needed.
int itemOperationFailed(const Target& target, const char* operation)
{
    // The element is used for its name below, so this may be called only for a target that has
    // one; a selector value has none.
    const char* owner = target.kind == TargetKind::Item       ? "Item"
                      : target.kind == TargetKind::Stimulus ? "Stimulus"
                                                            : "Selector";
    reportAssertion(QStringLiteral("%1::%2(%3) failed")
                        .arg(QLatin1String(owner), QLatin1String(operation), target.element->qualifiedName()),
                    __LINE__, QStringLiteral("BuiltinElementFunctions"));
    return ExpressionUnknownError;
}

// What tells the two kinds of item target apart; the rest of their item operations share names.
int itemCountOf(Stimulus& stimulus) { return stimulus.itemCount(); }
// Overloads such as this one let a single generic lambda serve both classes: the compiler picks
// the version by the type onItems() hands over.
int itemCountOf(Item& item) { return item.count(); }
// A stimulus draws anew from all its items; an item element goes back to its definition.
void resetItemsOf(Stimulus& stimulus) { stimulus.resetSelection(); }
void resetItemsOf(Item& item) { item.resetItems(); }
// A stimulus gives the text with its "<% %>" parts expanded, an item element as written.
bool itemTextOf(Stimulus& stimulus, int index, QString& text) { return stimulus.getItem(index, text); }
// Only the upper end is tested here. The caller has to keep negative indexes out, as getitem()
// does by refusing positions below 1.
bool itemTextOf(Item& item, int index, QString& text)
{
    if (index >= item.count())
        return false;
    text = item.text(index);
    return true;
}

// Runs an item operation on the stimulus or item element of a target, whichever it is.
template <typename Operation>
int onItems(const Target& target, const char* name, Operation operation)
{
    // The operation is compiled for both classes, so its body may use only calls that exist for
    // Stimulus and Item alike. Whatever status it returns becomes the status of the script
    // function.
    if (target.kind == TargetKind::Stimulus) {
        if (auto* stimulus = dynamic_cast<Stimulus*>(target.element))
            return operation(*stimulus);
    } else if (target.kind == TargetKind::Item) {
        if (auto* item = dynamic_cast<Item*>(target.element))
            return operation(*item);
    }
    // Reached when the element's class does not match its type id, or when the target is of
    // neither kind.
    return itemOperationFailed(target, name);
}

// A script's 1-based position as the 0-based index the targets take; positions beyond int are kept
// outside every list.
int indexOf(std::int64_t position)
{
    // Position 1 becomes 0; 0 and -5 both become -1, and 3000000000 becomes the largest int.
    // Without these limits the narrowing to int could turn a far position into a valid index.
    const std::int64_t index = position - 1;
    if (index < -1)
        return -1;
    if (index > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return int(index);
}

} // namespace

// ---- Inline selection ----

int constant(Expression* e, ExpressionNode* n, const Arguments& a, ExpressionValue& r) { return inlineSelection(e, n, a, r, ModeConstant); }
int noreplace(Expression* e, ExpressionNode* n, const Arguments& a, ExpressionValue& r) { return inlineSelection(e, n, a, r, ModeNoReplace); }
int noreplacecorrect(Expression* e, ExpressionNode* n, const Arguments& a, ExpressionValue& r) { return inlineSelection(e, n, a, r, ModeNoReplaceCorrect); }
int noreplaceerror(Expression* e, ExpressionNode* n, const Arguments& a, ExpressionValue& r) { return inlineSelection(e, n, a, r, ModeNoReplaceError); }
int noreplacenorepeat(Expression* e, ExpressionNode* n, const Arguments& a, ExpressionValue& r) { return inlineSelection(e, n, a, r, ModeNoReplaceNoRepeat); }
int replace(Expression* e, ExpressionNode* n, const Arguments& a, ExpressionValue& r) { return inlineSelection(e, n, a, r, ModeReplace); }
int replacenorepeat(Expression* e, ExpressionNode* n, const Arguments& a, ExpressionValue& r) { return inlineSelection(e, n, a, r, ModeReplaceNoRepeat); }
int sequence(Expression* e, ExpressionNode* n, const Arguments& a, ExpressionValue& r) { return inlineSelection(e, n, a, r, ModeSequence); }

// ---- Response statistics ----

#define VORTELAN_STATISTIC(function, ...)                                                                       \
    int function(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)             \
    {                                                                                                           \
        return combineStatistics(arguments, result, __VA_ARGS__);                                               \
    }

// Sums apply to streaks as well: events with streaks of 3 and 2 give 5. The two deviation
// functions read the variance property, since combineStatistics() pools variances and takes the
// root itself.
VORTELAN_STATISTIC(correctcount, PropertyId::correctcount, Combination::Sum)
VORTELAN_STATISTIC(correctstreak, PropertyId::correctstreak, Combination::Sum)
VORTELAN_STATISTIC(count, PropertyId::count, Combination::Sum)
VORTELAN_STATISTIC(errorcount, PropertyId::errorcount, Combination::Sum)
VORTELAN_STATISTIC(errorstreak, PropertyId::errorstreak, Combination::Sum)
VORTELAN_STATISTIC(inwindowcount, PropertyId::inwindowcount, Combination::Sum)
VORTELAN_STATISTIC(inwindowstreak, PropertyId::inwindowstreak, Combination::Sum)
VORTELAN_STATISTIC(notinwindowcount, PropertyId::notinwindowcount, Combination::Sum)
VORTELAN_STATISTIC(notinwindowstreak, PropertyId::notinwindowstreak, Combination::Sum)
VORTELAN_STATISTIC(selectedcount, PropertyId::selectedcount, Combination::Sum)
VORTELAN_STATISTIC(sumlatency, PropertyId::sumlatency, Combination::Sum)
VORTELAN_STATISTIC(trialcount, PropertyId::trialcount, Combination::Sum)
VORTELAN_STATISTIC(unselectedcount, PropertyId::unselectedcount, Combination::Sum)
VORTELAN_STATISTIC(totalcorrectcount, PropertyId::totalcorrectcount, Combination::Sum)
VORTELAN_STATISTIC(totalcount, PropertyId::totalcount, Combination::Sum)
VORTELAN_STATISTIC(totalerrorcount, PropertyId::totalerrorcount, Combination::Sum)
VORTELAN_STATISTIC(totalinwindowcount, PropertyId::totalinwindowcount, Combination::Sum)
VORTELAN_STATISTIC(totalnotinwindowcount, PropertyId::totalnotinwindowcount, Combination::Sum)
VORTELAN_STATISTIC(totalnumcorrect, PropertyId::totalnumcorrect, Combination::Sum)
VORTELAN_STATISTIC(totalsumlatency, PropertyId::totalsumlatency, Combination::Sum)
VORTELAN_STATISTIC(totaltrialcount, PropertyId::totaltrialcount, Combination::Sum)
VORTELAN_STATISTIC(maxlatency, PropertyId::maxlatency, Combination::Maximum)
VORTELAN_STATISTIC(totalmaxlatency, PropertyId::totalmaxlatency, Combination::Maximum)
VORTELAN_STATISTIC(minlatency, PropertyId::minlatency, Combination::Minimum)
VORTELAN_STATISTIC(totalminlatency, PropertyId::totalminlatency, Combination::Minimum)
VORTELAN_STATISTIC(meanlatency, PropertyId::meanlatency, Combination::WeightedMean, PropertyId::trialcount)
VORTELAN_STATISTIC(percentcorrect, PropertyId::percentcorrect, Combination::WeightedMean, PropertyId::trialcount)
VORTELAN_STATISTIC(percentinwindow, PropertyId::percentinwindow, Combination::WeightedMean, PropertyId::trialcount)
VORTELAN_STATISTIC(sdlatency, PropertyId::varlatency, Combination::PooledDeviation, PropertyId::trialcount)
VORTELAN_STATISTIC(varlatency, PropertyId::varlatency, Combination::PooledVariance, PropertyId::trialcount)
// The totals are weighted by the total trial counts: weighting them by the current counts would give
// 0 after every block reset.
VORTELAN_STATISTIC(totalmeanlatency, PropertyId::totalmeanlatency, Combination::WeightedMean, PropertyId::totaltrialcount)
VORTELAN_STATISTIC(totalpercentcorrect, PropertyId::totalpercentcorrect, Combination::WeightedMean, PropertyId::totaltrialcount)
VORTELAN_STATISTIC(totalpercentinwindow, PropertyId::totalpercentinwindow, Combination::WeightedMean, PropertyId::totaltrialcount)
VORTELAN_STATISTIC(totalsdlatency, PropertyId::totalvarlatency, Combination::PooledDeviation, PropertyId::totaltrialcount)
VORTELAN_STATISTIC(totalvarlatency, PropertyId::totalvarlatency, Combination::PooledVariance, PropertyId::totaltrialcount)

#undef VORTELAN_STATISTIC

int medianlatency(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    // Covers the current statistics, which a block resets for itself and its trials whenever it is
    // prepared.
    return combineMedians(arguments, result, false);
}

int totalmedianlatency(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    // Uses the total statistics, which the block's preparation leaves alone, so latencies of
    // earlier runs are included.
    return combineMedians(arguments, result, true);
}

// ---- Item functions ----

int clear(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    const Target target = targetOf(arguments.at(0));
    // The value of a successful call is 0; the error branch at the end removes it again.
    result.setInt(0);
    switch (target.kind) {
    case TargetKind::NullElement:
        return ExpressionOk;
    case TargetKind::Selector:
        target.selector->clearItems();
        return ExpressionOk;
    case TargetKind::Stimulus:
    case TargetKind::Item:
        // Both classes offer clearItems() under the same name, so no overload is needed here.
        return onItems(target, "clearItems", [](auto& texts) -> int {
            texts.clearItems();
            return ExpressionOk;
        });
    // A value that is no element, an element without items and a missing selector all end here.
    default:
        result.clear();
        return ExpressionInvalidArgument;
    }
}

int reset(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    const Target target = targetOf(arguments.at(0));
    result.setInt(0);
    switch (target.kind) {
    case TargetKind::NullElement:
        return ExpressionOk;
    case TargetKind::Selector:
        // Starts the selection over but keeps the items, unlike clear().
        target.selector->resetSelection();
        return ExpressionOk;
    case TargetKind::Stimulus:
    case TargetKind::Item:
        return onItems(target, target.kind == TargetKind::Stimulus ? "resetSelection" : "clearItems",
                       [](auto& texts) -> int {
                           // What happens depends on the class: a stimulus restarts its selection,
                           // while an item element gets its defined items back.
                           resetItemsOf(texts);
                           return ExpressionOk;
                       });
    default:
        result.clear();
        return ExpressionInvalidArgument;
    }
}

int remove(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    const Target target = targetOf(arguments.at(0));
    result.setInt(0);
    switch (target.kind) {
    case TargetKind::NullElement:
        return ExpressionOk;
    case TargetKind::Selector:
        // The selector ignores a position outside its items.
        target.selector->removeItem(indexOf(arguments.at(1).toInt64()));
        return ExpressionOk;
    case TargetKind::Stimulus:
    case TargetKind::Item:
        // The targets ignore a position outside their items.
        return onItems(target, "removeItem", [&](auto& texts) -> int {
            // Position 0 becomes index -1 and removes nothing, yet the call still succeeds;
            // insert(), getitem() and setitem() answer such a position with an error.
            texts.removeItem(indexOf(arguments.at(1).toInt64()));
            return ExpressionOk;
        });
    default:
        result.clear();
        return ExpressionInvalidArgument;
    }
}

// The arguments are the target, the new item and then the position.
int insert(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 3)
        return ExpressionWrongArgumentCount;
    const Target target = targetOf(arguments.at(0));
    result.setInt(0);
    switch (target.kind) {
    case TargetKind::NullElement:
        return ExpressionOk;
    case TargetKind::Selector: {
        // Position count + 1 appends; nothing below 1 is a position of any target.
        const std::int64_t position = arguments.at(2).toInt64();
        // With three items, positions 1 to 4 are accepted and 4 appends. The addition is made in
        // 64 bits, so it cannot overflow.
        if (position < 1 || position > std::int64_t(target.selector->itemCount()) + 1)
            return ExpressionOutOfRange;
        // The item is stored as text even when the argument is a number; setitem() hands a
        // selector the value itself.
        target.selector->insertItem(indexOf(position), ExpressionValue(arguments.at(1).toString()));
        return ExpressionOk;
    }
    case TargetKind::Stimulus:
    case TargetKind::Item: {
        // No target has a position below 1, whatever its items.
        const std::int64_t position = arguments.at(2).toInt64();
        if (position < 1)
            return ExpressionOutOfRange;
        return onItems(target, "insertItem", [&](auto& texts) -> int {
            // The count is known only once the target has its class, so the upper limit is tested
            // inside the operation, before anything changes.
            if (position > std::int64_t(itemCountOf(texts)) + 1)
                return ExpressionOutOfRange;
            texts.insertItem(indexOf(position), arguments.at(1).toString());
            return ExpressionOk;
        });
    }
    default:
        result.clear();
        return ExpressionInvalidArgument;
    }
}

int getitem(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    const Target target = targetOf(arguments.at(0));
    // Cleared at the start, so a null element gives an empty value with a successful status.
    result.clear();
    switch (target.kind) {
    case TargetKind::NullElement:
        return ExpressionOk;
    case TargetKind::Selector: {
        const std::int64_t position = arguments.at(1).toInt64();
        // Positions beyond int are refused before the conversion, and getItem() itself reports
        // those past the last item.
        if (position < 1 || position > std::numeric_limits<int>::max()
            || !target.selector->getItem(indexOf(position), result)) {
            // Cleared again, in case the failed call has already written to it.
            result.clear();
            return ExpressionOutOfRange;
        }
        return ExpressionOk;
    }
    case TargetKind::Stimulus:
    case TargetKind::Item: {
        // No target has a position below 1, whatever its items.
        const std::int64_t position = arguments.at(1).toInt64();
        if (position < 1)
            return ExpressionOutOfRange;
        return onItems(target, "getItem", [&](auto& texts) -> int {
            QString text;
            // This is where a position past the last item is noticed, by the rule of the class at
            // hand.
            if (!itemTextOf(texts, indexOf(position), text))
                return ExpressionOutOfRange;
            // Items of stimuli and item elements are returned as strings, whereas a selector fills
            // in the value itself.
            result.setString(text);
            return ExpressionOk;
        });
    }
    default:
        return ExpressionInvalidArgument;
    }
}

// The arguments are the target, the new value and then the position. Success leaves the result
// empty, unlike the 0 that insert() and remove() give.
int setitem(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 3)
        return ExpressionWrongArgumentCount;
    const Target target = targetOf(arguments.at(0));
    result.clear();
    switch (target.kind) {
    case TargetKind::NullElement:
        return ExpressionOk;
    case TargetKind::MissingSelector:
        // Only this function names a missing selector as an invalid identifier; the others treat
        // it as an invalid argument.
        return ExpressionInvalidIdentifier;
    case TargetKind::Selector: {
        const std::int64_t position = arguments.at(2).toInt64();
        // Only existing items can be replaced: with three items, position 4 is out of range here,
        // though insert() would accept it.
        if (position < 1 || position > std::int64_t(target.selector->itemCount()))
            return ExpressionOutOfRange;
        target.selector->setItem(indexOf(position), arguments.at(1));
        return ExpressionOk;
    }
    case TargetKind::Stimulus:
    case TargetKind::Item: {
        // No target has a position below 1, whatever its items.
        const std::int64_t position = arguments.at(2).toInt64();
        if (position < 1)
            return ExpressionOutOfRange;
        return onItems(target, "setItem", [&](auto& texts) -> int {
            // The position is at least 1 by now, so a target without items refuses every position.
            if (position > itemCountOf(texts))
                return ExpressionOutOfRange;
            texts.setItem(indexOf(position), arguments.at(1).toString());
            return ExpressionOk;
        });
    }
    default:
        return ExpressionInvalidArgument;
    }
}

} // namespace builtin
} // namespace vortelan
