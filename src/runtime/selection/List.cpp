/*
 * Keeps a list of item expressions and selects from a pool built out of them, whose entries point
 * to the same expressions, repeated to meet a pool size or a probability distribution. Settings
 * and items change first; rebuildPool then fills the pool, either in validate or at the next
 * selection that finds m_poolDirty set. selectNext picks an entry at random, in sequence or by an
 * index expression, evaluates it at that moment and leaves the result in the current index and
 * value. Flags parallel to the pool record what was drawn, and a short history serves the run
 * limit. Statistics and sorting work on the items, not on the pool.
 */
#include "runtime/selection/List.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/Function.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/base/ScopedRefCount.h"
#include "runtime/model/Script.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace vortelan {

namespace {

// Nested selections of one list from the items it evaluates: the outer one and one more may run.
constexpr int maxSelectionDepth = 3;

// The functions a list answers, by id.
constexpr int listFunctions[] = {
    FunctionId::appenditem, FunctionId::clearitems, FunctionId::indexof, FunctionId::insertitem,
    FunctionId::item,       FunctionId::removeitem, FunctionId::reset,   FunctionId::resetselection,
    FunctionId::setitem,    FunctionId::sort,
};

// C(n, k) / 2^n: exact in doubles while C(n, k) is, through logarithms beyond the range of doubles.
double binomialHalf(int n, int k)
{
    // An impossible count has probability 0; returning here also keeps negative arguments away
    // from the loop and the logarithms.
    if (k < 0 || k > n)
        return 0.0;
    // The largest coefficient for n = 1000 is about 2.7e299, so the product still fits a double.
    // For n = 4 and k = 2, c goes 1, 3, 6 and the result is 6 / 16 = 0.375.
    if (n <= 1000) {
        double c = 1.0;
        // C(n, k) equals C(n, n - k), so the shorter of the two products is taken.
        const int m = std::min(k, n - k);
        // After step i, c is C(n - m + i, i), a whole number. Multiplying before dividing is what
        // keeps the steps whole.
        for (int i = 1; i <= m; ++i)
            c = c * double(n - m + i) / double(i);
        return std::ldexp(c, -n);
    }
    // lgamma(x + 1) is the logarithm of x!. The power of two is subtracted before exp, so neither
    // huge factor is ever formed by itself.
    return std::exp(std::lgamma(double(n) + 1.0) - std::lgamma(double(k) + 1.0) - std::lgamma(double(n - k) + 1.0)
                    - double(n) * std::log(2.0));
}

// An item expression that evaluates to the value: its literal form, with a text that is not quoted
// yet quoted (and its quotes and tildes escaped), so that it reads as that text and not as a name.
Expression* literalExpression(PropertyBag* owner, const ExpressionValue& value)
{
    if (value.kind() != ExpressionValue::KindString)
        return new Expression(owner, value);
    const QString& text = value.text();
    // The length test matters for a text that is one quote character: it both starts and ends with
    // a quote, yet has to be escaped like any other text.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return new Expression(owner, value);
    QString quoted = text;
    // Tildes are doubled first. In the other order the tilde put before a quote would be doubled
    // too, and the quote would no longer be escaped. The text a"b~ becomes a~"b~~.
    quoted.replace(QLatin1Char('~'), QStringLiteral("~~")).replace(QLatin1Char('"'), QStringLiteral("~\""));
    return new Expression(owner, QLatin1Char('"') + quoted + QLatin1Char('"'), -1);
}

// An expression value's integer, kept within int.
int toIntIndex(const ExpressionValue& value)
{
    // Clamping before the cast keeps a huge number at the end of the range; a bare cast could wrap
    // it into a small index that looks valid.
    const std::int64_t number = value.toInt64();
    return int(qBound<std::int64_t>(std::numeric_limits<int>::min(), number, std::numeric_limits<int>::max()));
}

} // namespace

// The starting state is set before registration. A virtual call in a constructor would not reach a
// derived class, and the qualified name makes that plain: a subclass registers its own properties.
List::List(const QString& name, const QString& label) : Selector(name, label, ElementType::list)
{
    initializeMembers();
    List::registerProperties();
    for (int id : listFunctions)
        registerMemberFunction(id);
}

// Differs from the script's constructor in its base arguments alone: an owner is passed and the
// name comes from the parent. Members, properties and functions are set up alike.
List::List(Element* owner, const QString& name) : Selector(owner, name, NameFromParent, ElementType::list)
{
    initializeMembers();
    List::registerProperties();
    for (int id : listFunctions)
        registerMemberFunction(id);
}

List::~List() = default;

// Index -1 means that nothing is selected. A sequence starts from index + 1, so its first
// selection is entry 0.
void List::initializeMembers()
{
    m_currentValue = ExpressionValue();
    m_currentIndex = -1;
}

// ---- Properties ----

void List::registerProperties()
{
    Element::registerProperties();
    // Set before the registrations below because they all pass it on; unregistering must later use
    // the same alias.
    aliasPropertyId = PropertyId::items;
    const int alias = aliasPropertyId;
    // The second argument is true for the properties that setProperty has no case for, and false
    // for those it handles. A new writable property needs both places changed.
    registerProperty(PropertyId::selectedcount, true, -1, alias);
    registerProperty(PropertyId::unselectedcount, true, -1, alias);
    registerProperty(PropertyId::itemcount, true, -1, alias);
    registerProperty(PropertyId::selectionrate, false, -1, alias);
    registerProperty(PropertyId::selectionmode, false, -1, alias);
    registerProperty(PropertyId::items, false, -1, alias);
    registerProperty(PropertyId::currentvalue, true, -1, alias);
    registerProperty(PropertyId::nextvalue, true, -1, alias);
    registerProperty(PropertyId::currentindex, true, -1, alias);
    registerProperty(PropertyId::nextindex, true, -1, alias);
    registerProperty(PropertyId::itemprobabilities, false, -1, alias);
    registerProperty(PropertyId::poolsize, false, -1, alias);
    registerProperty(PropertyId::maxrunsize, false, -1, alias);
    registerProperty(PropertyId::replace, false, -1, alias);
    registerProperty(PropertyId::median, true, -1, alias);
    registerProperty(PropertyId::mean, true, -1, alias);
    registerProperty(PropertyId::standarddeviation, true, -1, alias);
    registerProperty(PropertyId::variance, true, -1, alias);
    registerProperty(PropertyId::minimum, true, -1, alias);
    registerProperty(PropertyId::maximum, true, -1, alias);
    // Positions are registered here for what the list already holds, so calling this again on a
    // filled list covers its items and pool entries too.
    for (int position = 1; position <= m_items.size(); ++position)
        registerItemProperties(position);
    for (int position = 1; position <= m_pool.size(); ++position)
        registerPoolProperty(position);
}

// An item's value and its probability are registered as a pair under one 1-based position, even
// when no probability was given; reading that probability gives the empty value.
void List::registerItemProperties(int position)
{
    registerProperty(PropertyId::items, false, position, aliasPropertyId);
    registerProperty(PropertyId::itemprobabilities, false, position, aliasPropertyId);
}

void List::unregisterItemProperties(int position)
{
    unregisterProperty(PropertyId::items, position, aliasPropertyId);
    unregisterProperty(PropertyId::itemprobabilities, position, aliasPropertyId);
}

void List::registerPoolProperty(int position)
{
    registerProperty(PropertyId::poolitems, true, position, aliasPropertyId);
}

void List::unregisterPoolProperty(int position)
{
    unregisterProperty(PropertyId::poolitems, position, aliasPropertyId);
}

bool List::getProperty(const Property& property, ExpressionValue& out)
{
    // Done before any property is read, as selectNext does before it selects, so counts and
    // current values are read in the same state.
    advanceForBlock();
    const int index = property.index();
    switch (property.id()) {
    case PropertyId::selectedcount:
        out.setInt(selectedCount());
        return true;
    case PropertyId::unselectedcount:
        out.setInt(unselectedCount());
        return true;
    case PropertyId::itemcount:
        out.setInt(m_items.size());
        return true;
    case PropertyId::selectionrate:
        out.setInt(m_selectionRate);
        return true;
    case PropertyId::selectionmode:
        out.setInt(m_selectionKind);
        return true;
    case PropertyId::items:
        // Property positions count from 1 and the containers from 0. Without a position there is
        // no single item to give, so the result is empty.
        out = index >= 1 ? itemValue(index - 1) : ExpressionValue();
        return true;
    case PropertyId::currentvalue:
        out = m_currentValue;
        return true;
    case PropertyId::nextvalue:
        // Reading this property can change the list: a selection is made when one is due. Without
        // force, further reads before the next one is due return the same value.
        selectNext(false);
        out = m_currentValue;
        return true;
    case PropertyId::currentindex:
        // Counts from 1, so 0 means that nothing is selected. The index is one into the pool,
        // which differs from the item's position once items have several copies.
        out.setInt(m_currentIndex + 1);
        return true;
    case PropertyId::nextindex:
        selectNext(false);
        out.setInt(m_currentIndex + 1);
        return true;
    case PropertyId::itemprobabilities:
        if (index >= 1 && index <= m_probabilities.size())
            out.setDouble(m_probabilities.at(index - 1));
        else
            out.clear();
        return true;
    case PropertyId::poolsize:
        // The number of entries really in the pool, not the size asked for. With 4 items and a
        // wanted size of 10, a rebuilt random pool has 12 entries and this reads 12.
        out.setInt(m_pool.size());
        return true;
    case PropertyId::maxrunsize:
        out.setInt(m_maxRunSize);
        return true;
    case PropertyId::replace:
        // m_replace has three states: 1 for true, 0 for an explicit false and -1 as
        // setSelectionMode leaves it. Both 0 and -1 draw without replacement and read as false.
        out.setBool(m_replace == 1);
        return true;
    case PropertyId::median:
        out.setDouble(median());
        return true;
    case PropertyId::mean:
        out.setDouble(mean());
        return true;
    case PropertyId::standarddeviation:
        out.setDouble(standardDeviation());
        return true;
    case PropertyId::variance:
        out.setDouble(variance());
        return true;
    case PropertyId::minimum:
        out.setDouble(minimum());
        return true;
    case PropertyId::maximum:
        out.setDouble(maximum());
        return true;
    case PropertyId::poolitems: {
        // A pool made from a size without items holds null entries; they read as the empty value,
        // like a position outside the pool.
        Expression* entry = index >= 1 && index <= m_pool.size() ? m_pool.at(index - 1) : nullptr;
        out.clear();
        if (entry)
            entry->evaluate(out);
        return true;
    }
    default:
        return Element::getProperty(property, out);
    }
}

bool List::setProperty(const Property& property, const ExpressionValue& value)
{
    const int index = property.index();
    // A write of the value already held changes nothing, so the pool is not drawn anew.
    const auto store = [this](int& field, int wanted) {
        if (field != wanted) {
            field = wanted;
            markChanged();
        }
    };
    switch (property.id()) {
    case PropertyId::selectionrate:
        setSelectionRate(toIntIndex(value));
        return true;
    case PropertyId::selectionmode:
        // The number is stored as the kind itself, not as one of the counter's modes that
        // setSelectionMode takes. For a number that selectNext has no case for, the current value
        // stays.
        store(m_selectionKind, toIntIndex(value));
        return true;
    case PropertyId::items:
        // A write without a position appends an item and extends the pool at once, so the draws
        // made so far are kept.
        if (index < 1) {
            addItem(literalExpression(this, value), true);
            return true;
        }
        if (index > m_items.size())
            return false;
        setItem(index - 1, value);
        return true;
    case PropertyId::itemprobabilities: {
        if (index < 1) {
            addItemProbability(value);
            return true;
        }
        if (index > m_items.size())
            return false;
        // Gaps are filled with 0: writing position 3 of a list without probabilities first gives
        // 0, 0, 0 and then sets the third.
        while (m_probabilities.size() < index)
            m_probabilities.append(0.0);
        const double probability = value.toDouble();
        if (m_probabilities.at(index - 1) != probability) {
            m_probabilities[index - 1] = probability;
            markChanged();
        }
        return true;
    }
    case PropertyId::poolsize:
        store(m_poolSize, toIntIndex(value));
        return true;
    case PropertyId::maxrunsize:
        store(m_maxRunSize, toIntIndex(value));
        return true;
    case PropertyId::replace:
        // Storing 0 or 1 makes the choice explicit, which matters to validate: it objects to 0 but
        // not to -1.
        store(m_replace, value.toBool() ? 1 : 0);
        return true;
    default:
        return Element::setProperty(property, value);
    }
}

// ---- Functions ----

int List::callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    const int count = arguments.size();
    // Kept in 64 bits so that the range checks below see the whole number. Narrowed first,
    // 4294967297 would become 1 and pass as a valid position.
    const auto position = [&](int argument) { return arguments.at(argument).toInt64(); };
    // Functions that give no result, and calls that fail, thus leave the empty value.
    result.clear();
    switch (functionId) {
    case FunctionId::appenditem:
        if (count != 1)
            return ExpressionWrongArgumentCount;
        appendItem(arguments.at(0));
        return ExpressionOk;
    case FunctionId::clearitems:
        if (count != 0)
            return ExpressionWrongArgumentCount;
        clearItems();
        return ExpressionOk;
    case FunctionId::indexof: {
        if (count != 1 && count != 2)
            return ExpressionWrongArgumentCount;
        std::int64_t from = 0;
        if (count == 2) {
            const std::int64_t start = position(1);
            // A negative start counts from the end: with 5 items, -2 gives offset 3, the fourth
            // item. A positive start is 1-based, so 2 gives offset 1. Anything still below 0 is
            // raised to 0 by the loop.
            from = start < 0 ? start + m_items.size() : start - 1;
        }
        // Stays -1 when nothing matches; a match gives the 1-based position of the first equal
        // item. Items are evaluated one by one as the search reaches them.
        result.setInt(-1);
        for (std::int64_t i = qMax<std::int64_t>(0, from); i < m_items.size(); ++i) {
            if (itemValue(int(i)) == arguments.at(0)) {
                result.setInt64(i + 1);
                break;
            }
        }
        return ExpressionOk;
    }
    case FunctionId::insertitem: {
        if (count != 2)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(1);
        // One past the last position is allowed here, unlike in the other functions: inserting
        // there appends.
        if (n < 1 || n > std::int64_t(m_items.size()) + 1)
            return ExpressionOutOfRange;
        insertItem(int(n - 1), arguments.at(0));
        return ExpressionOk;
    }
    case FunctionId::item: {
        if (count != 1)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(0);
        if (n < 1 || n > m_items.size())
            return ExpressionOutOfRange;
        result = itemValue(int(n - 1));
        return ExpressionOk;
    }
    case FunctionId::removeitem: {
        if (count != 1)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(0);
        if (n < 1 || n > m_items.size())
            return ExpressionOutOfRange;
        removeItem(int(n - 1));
        return ExpressionOk;
    }
    case FunctionId::reset:
        if (count != 0)
            return ExpressionWrongArgumentCount;
        reset();
        return ExpressionOk;
    case FunctionId::resetselection:
        if (count != 0)
            return ExpressionWrongArgumentCount;
        resetSelection();
        return ExpressionOk;
    case FunctionId::setitem: {
        if (count != 2)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(1);
        if (n < 1 || n > m_items.size())
            return ExpressionOutOfRange;
        setItem(int(n - 1), arguments.at(0));
        return ExpressionOk;
    }
    case FunctionId::sort:
        if (count > 2)
            return ExpressionWrongArgumentCount;
        // Both arguments default to true, so a call without any sorts as text in ascending order.
        sort(count < 1 || arguments.at(0).toBool(), count < 2 || arguments.at(1).toBool());
        return ExpressionOk;
    // The ids handled above are those in listFunctions, which the constructors register. A new
    // function has to be added in both places.
    default:
        return ExpressionItemNotFound;
    }
}

// ---- Settings ----

int List::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::itemprobabilities:
        return parseItemProbabilities(this, value);
    case AttributeId::items:
        return parseListItems(value, Items);
    case AttributeId::maxrunsize:
        return parseIntegerExpression(value, m_maxRunSize);
    case AttributeId::not_:
        return parseListItems(value, Exclusions);
    case AttributeId::poolsize: {
        // parseIntegerExpression writes straight into the field, so the old size is kept to be put
        // back when the new one is refused.
        const int previous = m_poolSize;
        const int result = parseIntegerExpression(value, m_poolSize);
        // The pool is made whole when the list is first used: a size no memory could hold is refused here.
        if (m_poolSize > Script::maxGeneratedEntries) {
            m_poolSize = previous;
            scriptErrorArg(QStringLiteral("'%1' is not a valid setting."), value.trimmed());
            return -1;
        }
        return result;
    }
    case AttributeId::replace: {
        int index = -1;
        const int result = checkTrailingText(value, readKeywordSetting(value, 0, booleanNames, booleanNameCount, index), -1);
        // index stays -1 when no keyword was recognised, and the earlier setting then survives.
        if (index >= 0)
            m_replace = index;
        return result;
    }
    case AttributeId::select:
    case AttributeId::selectionmode:
        return parseSelectionMode(this, value);
    default:
        return Selector::parseAttribute(setting);
    }
}

void List::validate()
{
    // The keyword table names only random and sequence; selection by an index expression is
    // "expression" here, as in the counter's modes.
    QString kindName;
    switch (m_selectionKind) {
    case KindRandom:
    case KindSequence:
        kindName = QString::fromLatin1(selectionOrderNames[m_selectionKind]);
        break;
    case KindIndex:
        kindName = QStringLiteral("expression");
        break;
    default:
        kindName = QStringLiteral("none");
        break;
    }
    // Sequence selection never consults the run limit, so a limit given with it could have no
    // effect and is reported.
    if (m_selectionKind == KindSequence && m_maxRunSize > 0) {
        currentAttribute = QStringLiteral("maxrunsize");
        scriptErrorArg(QStringLiteral("This attribute is invalid when selectionmode is set to '%1'."), kindName);
    }
    // Compares with 0 and not with "other than 1": the -1 left by setSelectionMode is no explicit
    // choice and must not raise this error.
    if (m_replace == 0 && m_selectionKind != KindRandom) {
        currentAttribute = QStringLiteral("replace");
        scriptErrorArg(QStringLiteral("Can not be 'false' when the selectionmode is '%1'."), kindName);
    }
    // Building the pool here brings out errors in its size and probabilities during validation. It
    // runs even after the errors above, so one pass can report several.
    rebuildPool();
    currentAttribute.clear();
}

// ---- The pool ----

int List::targetSize() const
{
    // A negative size means that none was set, and the pool then gets one entry per item. Zero is
    // a real size and gives an empty pool.
    return m_poolSize >= 0 ? m_poolSize : m_items.size();
}

int List::copiesOf(int j, int n, int target) const
{
    double copies = 1.0;
    switch (m_distribution) {
    case DistributionNone:
        // Rounding is per item, so the copies need not add up to the target: 4 items and a target
        // of 10 give 2.5, hence 3 each and 12 entries.
        copies = n > 0 ? double(target) / double(n) : 0.0;
        break;
    case DistributionNormal:
        // Items are weighted by their place along a binomial curve. With 3 items and a target of 8
        // the weights 0.25, 0.5 and 0.25 give 2, 4 and 2 copies.
        copies = double(target) * binomialHalf(n - 1, j);
        break;
    case DistributionExplicit:
        // The item's own share of the target: 0.25 of 10 is 2.5 and gives 3 copies, while 0.04 of
        // 10 is 0.4 and gives none.
        copies = j < m_probabilities.size() ? double(target) * m_probabilities.at(j) : 0.0;
        break;
    default:
        return 1;
    }
    // Half away from zero; an item under one copy gets none.
    const double rounded = std::round(copies);
    return rounded < 1.0 ? 0 : int(qMin(rounded, double(std::numeric_limits<int>::max())));
}

void List::clearPool()
{
    // Unregistering comes before the clearing because the pool's size tells which positions exist.
    for (int position = m_pool.size(); position >= 1; --position)
        unregisterPoolProperty(position);
    m_pool.clear();
    m_poolSelected.clear();
}

// The checks come before clearPool. When one fails, the old pool and m_poolDirty stay as they
// were, so a list marked dirty is checked again, and reports again, at the next selection.
bool List::rebuildPool()
{
    // Messages here belong to other attributes than the one being handled, so report swaps the
    // name in and puts this one back.
    const QString attribute = currentAttribute;
    const auto report = [&](const QString& name, const QString& text, int type) {
        currentAttribute = name;
        reportMessage(this, text, type);
        currentAttribute = attribute;
    };

    const int itemCount = m_items.size();
    // A pool size without items still makes a pool: size 5 gives five null entries. Selections
    // then yield an index from 1 to 5 with an empty value.
    const int n = itemCount > 0 ? itemCount : qMax(0, m_poolSize);
    const int target = targetSize();
    // A size set while the script runs is bounded as the attribute is.
    if (target > Script::maxGeneratedEntries) {
        report(QStringLiteral("poolsize"), QStringLiteral("'%1' is not a valid setting.").arg(target),
               DiagnosticMessage::ExecutionError);
        return false;
    }

    // Shares of an unset or zero size mean nothing, so a distribution needs a positive pool size.
    if (m_distribution != DistributionNone && m_poolSize <= 0) {
        report(QStringLiteral("itemprobabilities"),
               QStringLiteral("The /itemsprobabilities command requires that /poolsize command is specified."),
               DiagnosticMessage::ScriptError);
        return false;
    }
    if (m_distribution == DistributionExplicit) {
        if (m_probabilities.size() != itemCount) {
            report(QStringLiteral("itemprobabilities"),
                   QStringLiteral("The number of /itemsprobabilities is not equal to the the number of /items."),
                   DiagnosticMessage::ScriptError);
            return false;
        }
        double sum = 0.0;
        for (double probability : qAsConst(m_probabilities))
            sum += probability;
        // The tolerance lets rounded shares through: three times 0.333 sums to 0.999 and passes,
        // while a sum of 0.98 is refused.
        if (std::fabs(sum - 1.0) > 0.01) {
            report(QStringLiteral("itemprobabilities"),
                   QStringLiteral("The sum of the probabilities must be 1. The current sum is %1.")
                       .arg(QString::number(sum, 'g', 6)),
                   DiagnosticMessage::ScriptError);
            return false;
        }
    }

    clearPool();
    if (m_selectionKind == KindRandom) {
        // Copies of an item stand next to each other; the order does not matter because random
        // draws pick the index.
        for (int j = 0; j < n; ++j) {
            Expression* item = j < itemCount ? m_items.at(j) : nullptr;
            for (int copy = copiesOf(j, n, target); copy > 0; --copy)
                m_pool.append(item);
        }
    } else {
        // The items are repeated in order until the size is met: A, B, C with size 5 gives A, B,
        // C, A, B. Without items the entries are null.
        for (int i = 0; m_pool.size() < target; ++i)
            m_pool.append(itemCount > 0 ? m_items.at(i % itemCount) : nullptr);
    }
    // One flag per entry, in the same order. Code that inserts or removes a pool entry must do the
    // same here, or flags would belong to the wrong entries.
    for (int i = 0; i < m_pool.size(); ++i)
        m_poolSelected.append(false);
    for (int position = 1; position <= m_pool.size(); ++position)
        registerPoolProperty(position);

    // Happens for random pools, where the copies are rounded; the sequence loop above stops
    // exactly at the target. The adjusted pool is used all the same.
    if (m_poolSize >= 0 && m_pool.size() != m_poolSize) {
        report(QStringLiteral("poolsize"),
               QStringLiteral("In order to more precisely satisfy the probabilities specified in /itemsprobabilities, "
                              "the size of the selection pool was adjusted from %1 to %2.")
                   .arg(m_poolSize)
                   .arg(m_pool.size()),
               DiagnosticMessage::ScriptWarning);
    }
    // Cleared at the very end, after the checks have passed. The current index and the history are
    // not touched, so a sequence goes on from where it stood.
    m_poolDirty = false;
    return true;
}

// Extends the pool in place instead of rebuilding it, so entries already drawn stay marked. The
// item must already be in m_items, since the target and its share depend on the count.
void List::addPoolCopies(Expression* item, int itemIndex, int at)
{
    int position = qBound(0, at, m_pool.size());
    const auto insert = [&]() {
        m_pool.insert(position, item);
        m_poolSelected.insert(position, false);
        ++position;
        // Registers the new last position, whatever the place of the insertion: positions run from
        // 1 to the size without gaps.
        registerPoolProperty(m_pool.size());
    };
    const int target = targetSize();
    if (m_selectionKind == KindRandom) {
        // Without a pool size the target equals the item count, so one copy is added. With size 10
        // and a fifth item it is 2; the copies of the other items are not adjusted.
        for (int copy = copiesOf(itemIndex, m_items.size(), target); copy > 0; --copy)
            insert();
    } else {
        while (m_pool.size() < target)
            insert();
    }
}

// ---- Selection ----

ExpressionValue List::selectNext(bool force)
{
    // Counts this call as well, until it returns. An item that selects from its own list brings
    // the depth to 2 and still runs; one level deeper reaches 3 and gets the current value.
    const Util::ScopedRefCount<int> depth(m_selectionDepth);
    advanceForBlock();
    if (!force && !isSelectionDue())
        return m_currentValue;
    if (m_selectionDepth >= maxSelectionDepth) {
        reportMessage(this,
                      QStringLiteral("Recursive <list> next index/value dependency. Skipping selection and returning "
                                     "current index/value."),
                      DiagnosticMessage::ScriptError);
        return m_currentValue;
    }
    // Rebuilding waits until a selection is really made, so a series of changes costs one rebuild.
    // The new pool starts with no entry drawn.
    if (m_poolDirty)
        rebuildPool();

    switch (m_selectionKind) {
    case KindRandom:
        if (m_replace == 1)
            drawWithReplacement();
        else
            drawWithoutReplacement();
        break;
    case KindSequence: {
        if (m_pool.isEmpty()) {
            m_currentIndex = -1;
            m_currentValue = ExpressionValue();
            break;
        }
        int index = m_currentIndex + 1;
        // Wraps round at the end: in a pool of 3, index 2 is followed by 0. It also catches an
        // index left over from a larger pool.
        if (index < 0 || index >= m_pool.size())
            index = 0;
        evaluatePoolEntry(index);
        // Evaluating the entry may have come back to this list, so the index is checked against
        // the flags as they are now. The flag feeds the counts and does not steer the sequence.
        if (index < m_poolSelected.size())
            m_poolSelected[index] = true;
        break;
    }
    case KindIndex: {
        // Without an index expression the position stays 0, which becomes index -1 and thus the
        // empty value.
        ExpressionValue position(0);
        if (m_indexExpression)
            m_indexExpression->evaluate(position);
        // 1-based; anything outside the pool reads as the empty value.
        const std::int64_t number = position.toInt64() - 1;
        const int index = int(qBound<std::int64_t>(-1, number, std::numeric_limits<int>::max()));
        evaluatePoolEntry(index);
        if (index >= 0 && index < m_poolSelected.size())
            m_poolSelected[index] = true;
        break;
    }
    default:
        break;
    }
    // Reached for every kind, also when the pool was empty. The early returns above skip it, since
    // they select nothing.
    noteSelection();
    return m_currentValue;
}

// The index is stored even when it lies outside the pool or the entry is null; the value is then
// empty. The draw functions test the value left here, so this must run before runLimitExceeded and
// isExcluded.
void List::evaluatePoolEntry(int index)
{
    // The item may select from this list itself; what it leaves behind is replaced by this entry.
    ExpressionValue value;
    Expression* entry = index >= 0 && index < m_pool.size() ? m_pool.at(index) : nullptr;
    if (entry)
        entry->evaluate(value);
    m_currentIndex = index;
    m_currentValue = value;
}

// Judges the value just evaluated, before remember adds it to the history. With a limit of 2 and a
// history of A, A another A is refused, while after B, A it is accepted. A history shorter than
// the limit cannot refuse anything.
bool List::runLimitExceeded() const
{
    if (m_skipRunLimit || m_maxRunSize <= 0 || m_history.size() < m_maxRunSize)
        return false;
    for (int i = m_history.size() - m_maxRunSize; i < m_history.size(); ++i) {
        if (!(m_history.at(i) == m_currentValue))
            return false;
    }
    return true;
}

// The expressions are evaluated anew for each candidate, so an exclusion follows what it refers
// to. One that is null or fails to evaluate excludes nothing.
bool List::isExcluded()
{
    if (m_skipNot)
        return false;
    for (Expression* expression : qAsConst(m_notExpressions)) {
        ExpressionValue excluded;
        if (expression && expression->evaluate(excluded) && m_currentValue == excluded)
            return true;
    }
    return false;
}

int List::undrawnCount() const
{
    int left = 0;
    for (bool drawn : m_poolSelected)
        left += drawn ? 0 : 1;
    return left;
}

void List::drawWithReplacement()
{
    const int size = m_pool.size();
    if (size == 0) {
        m_currentIndex = -1;
        return;
    }
    QVector<int> candidates;
    // The first draw is from the whole pool, and the candidate list is made when that draw is
    // refused, so an accepted first draw costs no allocation.
    int index = randomIndex(size);
    for (;;) {
        evaluatePoolEntry(index);
        if (!runLimitExceeded() && !isExcluded()) {
            remember(m_currentValue);
            return;
        }
        if (candidates.isEmpty()) {
            candidates.reserve(size);
            for (int i = 0; i < size; ++i)
                candidates.append(i);
        }
        // A refused entry leaves the candidates, so the loop ends after at most one try per entry.
        // When none is left, the entry tried last stays current despite the limits.
        candidates.removeOne(index);
        if (candidates.isEmpty())
            return;
        index = candidates.at(randomIndex(candidates.size()));
    }
}

void List::drawWithoutReplacement()
{
    // A rejected entry stays drawn while the next draw is made and goes back once the selection
    // stands. When only rejected entries are left, the limits are relaxed one after the other: the run
    // limit, then the pool is restored once, then the exclusions. Restoring the pool here keeps the
    // values selected so far, so that the run limit also holds where one round of the pool meets the
    // next.
    QVector<int> rejected;
    bool drew = false;
    for (;;) {
        // Tested on each pass, so the draw below always has at least one entry to choose from.
        if (m_pool.isEmpty()) {
            m_currentIndex = -1;
            break;
        }
        // A finished round starts the next one. The history stays, unlike in resetSelection, and
        // the rejected entries need no later return because their flags were just cleared.
        if (undrawnCount() == 0) {
            restorePool();
            rejected.clear();
        }
        // Picks the wanted-th undrawn entry by counting down over the flags. If entries 1, 2 and 4
        // of five are undrawn, wanted = 2 passes over 1 and 2 and stops at 4.
        int wanted = randomIndex(undrawnCount());
        int index = 0;
        for (int i = 0; i < m_poolSelected.size(); ++i) {
            if (!m_poolSelected.at(i) && wanted-- == 0) {
                index = i;
                break;
            }
        }
        evaluatePoolEntry(index);
        m_poolSelected[index] = true;
        drew = true;
        if (!runLimitExceeded() && !isExcluded())
            break;
        // While others are left, a refused entry keeps its drawn flag, so the next pass cannot
        // pick it again.
        if (undrawnCount() > 0) {
            rejected.append(index);
            continue;
        }
        // The last entry left was refused too. Putting it back makes it the one undrawn entry, and
        // the next pass tries it again under the relaxed limit. With a run limit of 1, a previous
        // A and just one A left, A is refused once and then accepted.
        deselect(index);
        if (!m_skipRunLimit) {
            m_skipRunLimit = true;
        } else if (!m_resetFirst) {
            // Once: a reset at every later draw would always leave other entries to try.
            m_resetFirst = true;
            restorePool();
            rejected.clear();
        } else if (!m_skipNot) {
            m_skipNot = true;
        } else {
            restorePool();
            rejected.clear();
        }
    }
    // An empty pool draws nothing, and the history must not record the old value a second time.
    if (drew)
        remember(m_currentValue);
    // The relaxations hold for one draw. The next starts strict again, and so does
    // drawWithReplacement, whose checks read the same switches.
    m_skipRunLimit = false;
    m_resetFirst = false;
    m_skipNot = false;
    // Refused entries become available for later draws. The accepted entry is not among them, so
    // it stays drawn.
    for (int i = rejected.size() - 1; i >= 0; --i)
        deselect(rejected.at(i));
}

void List::remember(const ExpressionValue& value)
{
    // The run limit looks back no further than its own length, so older selections are let go: a
    // long run keeps a few values per list, not one per trial.
    const int kept = qMax(0, m_maxRunSize);
    m_history.append(value);
    // With no run limit kept is 0, and the value just added goes straight away again.
    while (m_history.size() > kept)
        m_history.removeFirst();
}

// Clears just the flags. The history and the current selection stay, which lets the run limit
// reach across two rounds.
void List::restorePool()
{
    for (int i = 0; i < m_poolSelected.size(); ++i)
        m_poolSelected[i] = false;
}

// Forgets the value and the history as well as the draws, so a sequence starts again at its first
// entry. The pool's entries themselves stay.
void List::resetSelection()
{
    m_currentValue = ExpressionValue();
    m_history.clear();
    m_currentIndex = -1;
    for (int i = 0; i < m_poolSelected.size(); ++i)
        m_poolSelected[i] = false;
}

// Takes a pool index. The entry can be drawn again, but it stays the current selection if it was
// that.
void List::deselect(int index)
{
    if (index >= 0 && index < m_poolSelected.size())
        m_poolSelected[index] = false;
}

int List::resetInterval() const
{
    // A list's own interval only: the defaults' interval is the counters'.
    return m_resetInterval >= 0 ? m_resetInterval : 0;
}

void List::setSelectionKind(int kind)
{
    if (m_selectionKind != kind) {
        m_selectionKind = kind;
        markChanged();
    }
}

// Takes the numbers of Counter's modes: 0 and 2 are constant and expression, 5 and 12 random
// without and with replacement, 15 sequence. The others have no counterpart here and give
// KindNone, which leaves the current value alone.
void List::setSelectionMode(int mode)
{
    switch (mode) {
    case 0:
    case 2:
        setSelectionKind(KindIndex);
        break;
    case 5:
        setSelectionKind(KindRandom);
        if (m_replace == 1) {
            // Uses -1 rather than 0, so that validate does not take it for an explicit false if
            // the mode later becomes a sequence. A 0 that is already there stays.
            m_replace = -1;
            markChanged();
        }
        break;
    case 12:
        setSelectionKind(KindRandom);
        if (m_replace != 1) {
            m_replace = 1;
            markChanged();
        }
        break;
    case 15:
        setSelectionKind(KindSequence);
        break;
    default:
        setSelectionKind(KindNone);
        break;
    }
}

// The way back from setSelectionMode, though not for every mode: constant (0) and expression (2)
// share KindIndex, so a list set to 0 reports 2.
int List::selectionMode() const
{
    switch (m_selectionKind) {
    case KindRandom:
        return m_replace == 1 ? 12 : 5;
    case KindSequence:
        return 15;
    case KindIndex:
        return 2;
    default:
        return -1;
    }
}

int List::selectedCount() const
{
    // Counts flagged pool entries. Draws with replacement set no flag, so they do not raise this
    // number.
    return m_poolSelected.size() - undrawnCount();
}

int List::unselectedCount() const
{
    return undrawnCount();
}

// The constant is the position to select, not the value: 3 selects the third pool entry. An index
// expression that exists is changed in place.
void List::setConstant(const ExpressionValue& value)
{
    setSelectionKind(KindIndex);
    if (m_indexExpression)
        m_indexExpression->setValue(value);
    else
        m_indexExpression = literalExpression(this, value);
}

void List::setSelectExpression(const QString& text)
{
    // Turns the list to selection by index, as setConstant does, but the text is taken as an
    // expression and not as a literal.
    setSelectionKind(KindIndex);
    if (m_indexExpression)
        m_indexExpression->setText(text);
    else
        m_indexExpression = new Expression(this, text, -1);
}

// ---- Items and pool entries ----

int List::itemCount() const
{
    return m_items.size();
}

// Evaluates the item on every call, so two calls may differ when the expression depends on
// changing state. An index outside the items gives the empty value; getItem tells that case apart.
ExpressionValue List::itemValue(int index) const
{
    ExpressionValue value;
    if (index >= 0 && index < m_items.size() && m_items.at(index))
        m_items.at(index)->evaluate(value);
    return value;
}

bool List::getItem(int index, ExpressionValue& out) const
{
    if (index < 0 || index >= m_items.size())
        return false;
    out = itemValue(index);
    return true;
}

void List::addItem(Expression* expression, bool fill)
{
    m_items.append(expression);
    registerItemProperties(m_items.size());
    // Without fill the pool is left to the next rebuild. With it the entries are added right away
    // and the draws so far are kept.
    if (!fill) {
        markChanged();
        return;
    }
    addPoolCopies(expression, m_items.size() - 1, m_pool.size());
}

void List::appendItem(const ExpressionValue& value)
{
    addItem(literalExpression(this, value), true);
}

void List::insertItem(int index, const ExpressionValue& value)
{
    // Appending places the copies at the end of the pool, while the insertion below uses the item
    // index as the pool position. The two match when the pool has one entry per item in order.
    if (index == m_items.size()) {
        appendItem(value);
        return;
    }
    if (index < 0 || index > m_items.size())
        return;
    auto* expression = literalExpression(this, value);
    m_items.insert(index, expression);
    registerItemProperties(m_items.size());
    addPoolCopies(expression, index, index);
}

void List::setItem(int index, const ExpressionValue& value)
{
    if (index < 0 || index >= m_items.size())
        return;
    Expression* old = m_items.at(index);
    auto* replacement = literalExpression(this, value);
    m_items[index] = replacement;
    // Pool entries are matched by pointer, so all copies of the item change together. Their places
    // and drawn flags stay, and no rebuild is needed.
    for (Expression*& entry : m_pool) {
        if (entry == old)
            entry = replacement;
    }
}

void List::removeItem(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    // The positions stay 1 to the count: the last one goes, whichever item was removed.
    unregisterItemProperties(m_items.size());
    Expression* removed = m_items.takeAt(index);
    // The item's probability goes with it, so that later items keep theirs.
    if (index < m_probabilities.size())
        m_probabilities.removeAt(index);
    // Goes backwards because eraseItem shifts the entries after the one it removes. The other
    // entries keep their drawn flags.
    for (int i = m_pool.size() - 1; i >= 0; --i) {
        if (m_pool.at(i) == removed)
            eraseItem(i);
    }
}

// Works on a pool index and leaves m_items alone. The entry and its flag are removed together.
void List::eraseItem(int index)
{
    if (index < 0 || index >= m_pool.size())
        return;
    // The positions stay 1 to the pool's size: the last one goes, whichever entry was removed.
    unregisterPoolProperty(m_pool.size());
    m_pool.removeAt(index);
    m_poolSelected.removeAt(index);
}

void List::appendPoolItem(Expression* expression)
{
    m_pool.append(expression);
    m_poolSelected.append(false);
    registerPoolProperty(m_pool.size());
}

// The value lives in the pool alone: itemcount and the statistics do not see it, and rebuildPool,
// which fills from m_items, does not bring it back.
void List::appendValue(const ExpressionValue& value)
{
    appendPoolItem(literalExpression(this, value));
}

void List::insertValue(int index, const ExpressionValue& value)
{
    // An index outside the pool is moved to the nearest end, whereas insertItem ignores one
    // outside the items.
    const int at = qBound(0, index, m_pool.size());
    m_pool.insert(at, literalExpression(this, value));
    m_poolSelected.insert(at, false);
    registerPoolProperty(m_pool.size());
}

// Replaces this one entry; the item and its other copies stay. The drawn flag is kept, and an
// index outside the pool is ignored.
void List::setPoolItem(int index, const ExpressionValue& value)
{
    if (index >= 0 && index < m_pool.size())
        m_pool[index] = literalExpression(this, value);
}

void List::clearItems()
{
    clearPool();
    // Probabilities can outnumber items, because addItemProbability registers a position for each.
    // With 2 items and 3 probabilities, positions 3 down to 1 must go.
    for (int position = qMax(m_items.size(), m_probabilities.size()); position >= 1; --position)
        unregisterItemProperties(position);
    m_items.clear();
    m_probabilities.clear();
    markChanged();
}

void List::setRange(int first, int last)
{
    // A 64-bit counter lets the loop end even when last is the largest int. A first above last
    // adds nothing, and entries already in the pool stay.
    for (std::int64_t n = first; n <= last; ++n)
        appendValue(ExpressionValue(n));
}

void List::reset()
{
    // Parsing the attributes appends, so the old content must go first. Changes made to the items
    // while the script ran are lost, and the selection starts afresh afterwards.
    clearItems();
    // Read again with the definition; kept, they would be there twice.
    m_notExpressions.clear();
    resetAttributeFlags();
    parseAttributes();
    resetSelection();
    markChanged();
}

void List::addNotExpression(Expression* expression)
{
    if (expression)
        m_notExpressions.append(expression);
}

void List::addItemProbability(const ExpressionValue& value)
{
    m_probabilities.append(value.toDouble());
    // The position may be registered before its item exists, since probabilities can be given
    // first. Whether the counts match is checked in rebuildPool.
    registerProperty(PropertyId::itemprobabilities, false, m_probabilities.size(), aliasPropertyId);
    markChanged();
}

void List::setProbabilityDistribution(int kind)
{
    if (m_distribution != kind) {
        m_distribution = kind;
        markChanged();
    }
}

// ---- Statistics and order ----

QList<double> List::evaluatedItems()
{
    // Uses the items once each, so copies in the pool do not weigh on the statistics. The values
    // are taken anew at every call.
    QList<double> numbers;
    for (int i = 0; i < m_items.size(); ++i)
        numbers.append(itemValue(i).toDouble());
    return numbers;
}

double List::mean()
{
    const QList<double> numbers = evaluatedItems();
    if (numbers.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (double number : numbers)
        sum += number;
    return sum / double(numbers.size());
}

double List::minimum()
{
    const QList<double> numbers = evaluatedItems();
    // An empty list gives 0 here, as in the other statistics; the test also keeps the end iterator
    // from being dereferenced.
    return numbers.isEmpty() ? 0.0 : *std::min_element(numbers.begin(), numbers.end());
}

double List::maximum()
{
    const QList<double> numbers = evaluatedItems();
    return numbers.isEmpty() ? 0.0 : *std::max_element(numbers.begin(), numbers.end());
}

double List::median()
{
    QList<double> numbers = evaluatedItems();
    if (numbers.isEmpty())
        return 0.0;
    std::sort(numbers.begin(), numbers.end());
    const int middle = numbers.size() / 2;
    if (numbers.size() % 2 == 1)
        return numbers.at(middle);
    // With an even count the two middle values are averaged: 1, 2, 3, 10 gives 2.5.
    return (numbers.at(middle - 1) + numbers.at(middle)) / 2.0;
}

double List::variance()
{
    const QList<double> numbers = evaluatedItems();
    // The divisor is the count less one, so a single value would divide by zero.
    if (numbers.size() < 2)
        return 0.0;
    // Welford's update, in one pass.
    double mean = 0.0;
    double squares = 0.0;
    int count = 0;
    for (double number : numbers) {
        ++count;
        const double delta = number - mean;
        mean += delta / double(count);
        // Uses the difference from the old mean times that from the new one, so the order of these
        // lines matters. For 2, 4, 6 squares goes 0, 2, 8 and the variance is 8 / 2 = 4.
        squares += delta * (number - mean);
    }
    return squares / double(count - 1);
}

double List::standardDeviation()
{
    return std::sqrt(variance());
}

void List::sort(bool ascending, bool asText)
{
    struct Record
    {
        QString text;
        double number = 0.0;
        Expression* item = nullptr;
    };
    // Each item is evaluated once before sorting. Evaluated inside the comparison, a changing
    // value could give contradictory answers, which std::sort does not allow.
    QVector<Record> records;
    for (int i = 0; i < m_items.size(); ++i) {
        Record record;
        record.item = m_items.at(i);
        const ExpressionValue value = itemValue(i);
        if (asText)
            record.text = value.toString();
        else
            record.number = value.toDouble();
        records.append(record);
    }
    std::sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
        if (asText) {
            // Texts compare by character, so "10" comes before "9"; sorting as numbers puts 9
            // first. Equal items may end up in either order, as std::sort is not stable.
            const int order = QString::compare(a.text, b.text, Qt::CaseSensitive);
            return ascending ? order < 0 : order > 0;
        }
        return ascending ? a.number < b.number : a.number > b.number;
    });
    for (int i = 0; i < records.size(); ++i)
        m_items[i] = records.at(i).item;
    // The pool still has the old order, which matters to a sequence, so it has to be made anew.
    markChanged();
}

} // namespace vortelan
