/*
 * Yields one value after another from its own list, from another selector it follows, or from an
 * expression, as the selection mode decides. The values and their selection counts lie in two
 * parallel lists, and a count of zero means that the index is still in the pool. Control runs
 * through selectNext, which stops loops, lets a block change take effect, keeps the current value
 * if no selection is due and otherwise picks by mode. In the following modes the counts are asked
 * of the linked selector, and resetting or deselecting does nothing. Changes to the list keep
 * values, counts and the numbered item properties in step.
 */
#include "runtime/selection/Counter.h"

#include "runtime/model/DefaultsSettings.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/base/ScopedRefCount.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Stimulus.h"

#include <QSet>
#include <QVector>

#include <exception>

namespace vortelan {

namespace {

QString modeName(int mode)
{
    // The selectionmode property can store a number outside the table, which is then shown as a
    // plain number.
    return mode >= 0 && mode < selectionModeNameCount ? QString::fromLatin1(selectionModeNames[mode]) : QString::number(mode);
}

// The item selector of an element named in /not or /select: a stimulus's.
Selector* itemSelectorOf(Element* element)
{
    auto* stimulus = dynamic_cast<Stimulus*>(element);
    return stimulus ? stimulus->selector : nullptr;
}

} // namespace

Counter::Counter(const QString& name, const QString& label) : Selector(name, label, ElementType::counter)
{
    initializeMembers();
    // The value list is still empty, so no numbered item property arises here; appendValue and
    // insertValue add them as values arrive.
    Counter::registerProperties();
}

Counter::Counter(Element* parent, const QString& name, ElementCreationKind kind)
    : Selector(parent, name, kind, ElementType::counter)
{
    initializeMembers();
    Counter::registerProperties();
}

Counter::~Counter() = default;

// Also used by setConstant and setSelectExpression to return to a known start. It leaves the
// values, counts, exclusions, selection rate and allowrepeats alone, so those callers clear the
// lists themselves.
void Counter::initializeMembers()
{
    m_selectionMode = ModeNoReplace;
    m_replace = false;
    m_hasSelected = false;
    m_currentValue = ExpressionValue(1);
    m_currentIndex = 0;
    m_linkedSelector = nullptr;
    m_linkedStimulus = nullptr;
    m_selectExpression = nullptr;
    m_lastTrialCount = -1;
    m_lastBlockCount = -1;
}

// ---- Properties ----

void Counter::registerProperties()
{
    Element::registerProperties();
    aliasPropertyId = PropertyId::item;
    const int alias = aliasPropertyId;
    registerProperty(PropertyId::currentitemnumber, true, -1, alias);
    registerProperty(PropertyId::currentitem, true, -1, alias);
    registerProperty(PropertyId::selectedcount, true, -1, alias);
    registerProperty(PropertyId::unselectedcount, true, -1, alias);
    registerProperty(PropertyId::selectedvalue, true, -1, alias);
    registerProperty(PropertyId::selectedindex, true, -1, alias);
    registerProperty(PropertyId::itemcount, true, -1, alias);
    registerProperty(PropertyId::selectionrate, false, -1, alias);
    registerProperty(PropertyId::selectionmode, false, -1, alias);
    registerProperty(PropertyId::item, false, -1, alias);
    // Positions count from 1, one above the list index; -1 in the registrations above stands for
    // the property without a position.
    for (int position = 1; position <= m_values.size(); ++position)
        registerItemProperty(position);
}

void Counter::registerItemProperty(int position)
{
    registerProperty(PropertyId::item, false, position, aliasPropertyId);
}

void Counter::unregisterItemProperty(int position)
{
    unregisterProperty(PropertyId::item, position, aliasPropertyId);
}

bool Counter::getProperty(const Property& property, ExpressionValue& out)
{
    // Done before anything is read, as in selectNext, so that a property read and a selection
    // start from the same state.
    advanceForBlock();
    switch (property.id()) {
    case PropertyId::currentitemnumber:
    case PropertyId::selectedindex:
        // Shown from 1. A sequence that has not started holds index -1 and therefore shows 0.
        out.setInt(m_currentIndex + 1);
        return true;
    case PropertyId::currentitem:
        out = m_currentValue;
        return true;
    case PropertyId::selectedcount:
        out.setInt(selectedCount());
        return true;
    case PropertyId::unselectedcount:
        out.setInt(unselectedCount());
        return true;
    case PropertyId::selectedvalue:
        // Not a passive read: if a selection is due, reading this property makes it.
        out = selectNext(false);
        return true;
    case PropertyId::itemcount:
        out.setInt(valueCount());
        return true;
    case PropertyId::selectionrate:
        out.setInt(m_selectionRate);
        return true;
    case PropertyId::selectionmode:
        out.setInt(m_selectionMode);
        return true;
    case PropertyId::item:
        // Without a position this is the current value; position 3 reads list index 2, and a
        // position past the end gives an empty value.
        out = property.index() < 1 ? m_currentValue : itemValue(property.index() - 1);
        return true;
    default:
        return Element::getProperty(property, out);
    }
}

bool Counter::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::selectionrate:
        setSelectionRate(int(value.toInt64()));
        return true;
    case PropertyId::selectionmode:
        // The number alone: a script that sets it takes over the flags as they are.
        m_selectionMode = int(value.toInt64());
        return true;
    case PropertyId::item: {
        const int position = property.index();
        // Setting the item without a position adds a value at the end.
        if (position < 1) {
            appendValue(value);
            return true;
        }
        if (position > valueCount())
            return false;
        setItem(position - 1, value);
        return true;
    }
    default:
        return Element::setProperty(property, value);
    }
}

// ---- Settings ----

int Counter::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::allowrepeats: {
        int index = -1;
        const int result = checkTrailingText(value, readKeywordSetting(value, 0, booleanNames, booleanNameCount, index), -1);
        // The index stays negative if the word was not recognised, and the earlier setting is then
        // kept.
        if (index >= 0)
            m_allowRepeats = index == 1;
        return result;
    }
    case AttributeId::items:
        return parseCounterItems(value);
    case AttributeId::not_:
        return parseNot(value, 0);
    case AttributeId::select:
        // With no selector pointer passed, a word that is neither mode nor number becomes a select
        // expression, even if it names an element.
        return parseSelect(this, nullptr, value);
    default:
        return Selector::parseAttribute(setting);
    }
}

void Counter::validate()
{
    switch (m_selectionMode) {
    case ModeConstant:
    case ModeCurrent:
    case ModeLinked:
    case ModeNext:
    case ModeSequence:
        // Of the modes listed here none goes through isAccepted, where repeats are refused, so
        // "false" could have no effect on them.
        if (!m_allowRepeats) {
            currentAttribute = QStringLiteral("allowrepeats");
            scriptErrorArg(QStringLiteral("Can not be 'false' when the selectionmode is '%1'."), modeName(m_selectionMode));
        }
        break;
    default:
        break;
    }

    if (isFollowing()) {
        // The walk keeps what it has seen, so a loop that does not pass through this counter ends it.
        QSet<const Selector*> visited;
        // A linked to B linked to A is reported, since the walk returns to this counter. For A to
        // B to C to B, validated from A, the second B is found in the set and the walk just stops;
        // the loop is reported when B or C is validated.
        for (Selector* linked = linkedSelector(); linked; linked = linked->linkedSelector()) {
            if (linked == this) {
                currentAttribute = QStringLiteral("select");
                scriptError(QStringLiteral("Can not link to an element that links back to this element."));
                break;
            }
            if (visited.contains(linked))
                break;
            visited.insert(linked);
        }
    }
    currentAttribute.clear();
}

// ---- Selection ----

bool Counter::isFollowing() const
{
    // In these modes picks and counts come from the linked selector, so this test guards the
    // methods that would touch the counter's own counts.
    return m_selectionMode == ModeCurrent || m_selectionMode == ModeLinked || m_selectionMode == ModeNext;
}

bool Counter::isRandomMode() const
{
    // The same modes that selectNext sends to selectRandom; a new random mode has to be added in
    // both places.
    switch (m_selectionMode) {
    case ModeNoReplace:
    case ModeNoReplaceCorrect:
    case ModeNoReplaceError:
    case ModeNoReplaceNoRepeat:
    case ModeNoReplaceNot:
    case ModeReplace:
    case ModeReplaceNoRepeat:
    case ModeReplaceNot:
        return true;
    default:
        return false;
    }
}

int Counter::resetInterval() const
{
    // A negative interval means none was set here; 0 counts as set and hides the default.
    return m_resetInterval >= 0 ? m_resetInterval : defaultResetInterval;
}

// With force only the due test is skipped; the loop guard and the block step still apply.
ExpressionValue Counter::selectNext(bool force)
{
    // A selection that comes back here (through links or the select expression) is a loop.
    if (m_selectionDepth > 0)
        return m_currentValue;
    // Keeps the depth raised until the function is left, whichever way that happens.
    const Util::ScopedRefCount<int> depth(m_selectionDepth);

    advanceForBlock();
    // A following counter does not ask whether it is due, as the linked selector answers that
    // itself when selectNext(false) reaches it.
    if (!force && !isFollowing() && !isSelectionDue())
        return m_currentValue;

    switch (m_selectionMode) {
    case ModeConstant:
        m_currentIndex = 0;
        if (valueCount() > 0) {
            ++m_selectionCounts[0];
            updateCurrentValue();
        } else {
            m_currentValue = ExpressionValue(1);
        }
        break;
    case ModeCurrent: {
        Selector* linked = linkedSelector();
        if (!linked)
            break;
        // Looks at the linked selector without making it select. Its index is applied to this
        // counter's own list: with values 10 and 20, index 1 gives 20, while index 5 lies outside
        // and gives the linked selector's own value.
        const int index = linked->currentIndex();
        m_currentIndex = index;
        if (index == -1)
            m_currentValue = ExpressionValue();
        else if (index < 0 || index >= m_values.size())
            m_currentValue = linked->currentValue();
        else
            m_currentValue = m_values.at(index);
        break;
    }
    case ModeExpression:
        m_currentIndex = 0;
        // Emptied first, so that a missing expression leaves an empty value and not the previous
        // result.
        m_currentValue = ExpressionValue();
        if (m_selectExpression)
            m_selectExpression->evaluate(m_currentValue);
        break;
    case ModeLinked:
    case ModeNext: {
        Selector* linked = linkedSelector();
        if (!linked)
            break;
        // The index must be read after this call, because the call may move it. As force is false,
        // a linked selector that is not due keeps its value, and this counter then repeats the
        // matching one.
        m_currentValue = linked->selectNext(false);
        m_currentIndex = linked->currentIndex();
        if (m_currentIndex >= 0 && m_currentIndex < m_values.size())
            m_currentValue = m_values.at(m_currentIndex);
        break;
    }
    case ModeNoReplace:
    case ModeNoReplaceCorrect:
    case ModeNoReplaceError:
    case ModeNoReplaceNoRepeat:
    case ModeNoReplaceNot:
    case ModeReplace:
    case ModeReplaceNoRepeat:
    case ModeReplaceNot:
        selectRandom();
        break;
    case ModeSequence: {
        const int count = valueCount();
        if (count > 0) {
            // Starting from -1, set by the mode and by a reset, the first step lands on 0. With
            // three values, index 2 steps to 3 and wraps to 0.
            int index = m_currentIndex + 1;
            if (index < 0 || index >= count)
                index = 0;
            m_currentIndex = index;
            ++m_selectionCounts[index];
            updateCurrentValue();
        } else {
            m_currentIndex = 0;
            m_currentValue = ExpressionValue(1);
        }
        break;
    }
    default:
        break;
    }
    // Reached by each selection that passed the due test, including one whose link was missing and
    // whose value stayed the same.
    noteSelection();
    return m_currentValue;
}

bool Counter::isAccepted(bool hadSelected, int previousIndex, const ExpressionValue& previous)
{
    // Exclusions come first and hold even where repeats are allowed.
    if (isExcluded(m_currentValue))
        return false;
    if (m_allowRepeats || !hadSelected)
        return true;
    if (m_replace && m_currentIndex == previousIndex)
        return false;
    // The value is compared, not just the index: with values 1, 1, 2 and a previous 1, the other 1
    // is a repeat too and only 2 is accepted.
    return !(m_currentValue == previous);
}

void Counter::selectRandom()
{
    const int count = valueCount();
    if (count <= 0) {
        m_currentIndex = 0;
        m_currentValue = ExpressionValue(1);
        return;
    }
    // Saved before the first draw, because updateCurrentValue overwrites the current value on each
    // try and a refill of the pool resets value and index.
    const ExpressionValue previous = m_currentValue;
    const int previousIndex = m_currentIndex;
    const bool hadSelected = m_hasSelected;

    if (m_replace) {
        // Every rejected index leaves the candidates of this selection, and the next one is drawn
        // evenly from the rest, so the draw ends and the acceptable values stay equally likely. When
        // every index has been rejected the last one stands.
        QVector<int> candidates;
        // Tells where each index stands in candidates, so that a rejected one is removed without a
        // search.
        QVector<int> positions;
        int index = randomIndex(count);
        for (;;) {
            m_currentIndex = index;
            ++m_selectionCounts[index];
            updateCurrentValue();
            if (isAccepted(hadSelected, previousIndex, previous))
                return;
            // Built at the first rejection only; a first draw that is accepted needs no lists.
            if (candidates.isEmpty() && positions.isEmpty()) {
                candidates.resize(count);
                positions.resize(count);
                for (int i = 0; i < count; ++i) {
                    candidates[i] = i;
                    positions[i] = i;
                }
            }
            const int at = positions.at(index);
            const int last = candidates.last();
            // The last candidate moves into the gap. With four indexes and 1 rejected, candidates
            // becomes 0, 3, 2 and positions[3] becomes 1. If the rejected index is itself the
            // last, it is written over itself and then dropped.
            candidates[at] = last;
            positions[last] = at;
            candidates.removeLast();
            if (candidates.isEmpty())
                return;
            // The random number is a place in candidates; the index to try is what stands there.
            index = candidates.at(randomIndex(candidates.size()));
        }
    }

    // Without replacement a rejected index stays drawn while the next draw is made, so it cannot be
    // drawn again; it goes back to the pool once the selection stands. With the pool used up the
    // last draw stands.
    QVector<int> rejected;
    for (;;) {
        const int index = drawFromPool();
        m_currentIndex = index;
        if (index >= 0 && index < m_selectionCounts.size())
            ++m_selectionCounts[index];
        updateCurrentValue();
        // Stopping at an empty pool matters: another drawFromPool would reset all counts, put the
        // rejected indexes back, and could draw without end. If just one index is left and its
        // value is excluded, that value stands.
        if (isAccepted(hadSelected, previousIndex, previous) || unselectedCount() <= 0)
            break;
        rejected.append(index);
    }
    // Each deselect takes the count from 1 back to 0. The index that stands was not added to
    // rejected and stays drawn.
    for (int i = rejected.size() - 1; i >= 0; --i)
        deselect(rejected.at(i));
}

int Counter::drawFromPool()
{
    while (valueCount() > 0) {
        const int left = unselectedCount();
        if (left <= 0) {
            // Starts a new round with all counts at zero, so the next pass finds the full pool.
            resetSelection();
            continue;
        }
        int wanted = randomIndex(left);
        for (int i = 0; i < m_selectionCounts.size(); ++i) {
            // Counts through the undrawn indexes only, since the first test keeps wanted unchanged
            // at a drawn one. With counts 1, 0, 0, 1, 0 and wanted 1, index 1 lowers wanted to 0
            // and index 2 is returned.
            if (m_selectionCounts.at(i) == 0 && wanted-- == 0)
                return i;
        }
        return 0;
    }
    return 0;
}

ExpressionValue Counter::selectNextAndRelease()
{
    // The index held before the new selection is the one released, so it can be drawn again while
    // the new one stays out of the pool. An index of -1 is ignored by deselect.
    const int remembered = m_currentIndex;
    selectNext(true);
    if (!m_replace)
        deselect(remembered);
    return m_currentValue;
}

bool Counter::isExcluded(const ExpressionValue& value)
{
    // Compares with what the other selectors hold now; none of them is made to select.
    for (Selector* selector : qAsConst(m_notSelectors)) {
        if (selector && value == selector->currentValue())
            return true;
    }
    for (Element* element : qAsConst(m_notElements)) {
        // Fetched anew at each check, so a selector given to the stimulus later is the one
        // compared. An element that is no stimulus excludes nothing.
        Selector* selector = itemSelectorOf(element);
        if (selector && value == selector->currentValue())
            return true;
    }
    return false;
}

void Counter::resetSelection()
{
    if (isFollowing())
        return;
    m_currentValue = ExpressionValue(1);
    // A sequence adds 1 before it reads, so it must restart at -1 to yield its first value again.
    m_currentIndex = m_selectionMode == ModeSequence ? -1 : 0;
    for (int& count : m_selectionCounts)
        count = 0;
}

void Counter::deselect(int index)
{
    if (isFollowing() || index < 0 || index >= m_selectionCounts.size())
        return;
    // Takes back one selection only: an index with count 2 drops to 1 and is still counted as
    // selected.
    if (m_selectionCounts.at(index) > 0)
        --m_selectionCounts[index];
}

void Counter::setSelectionMode(int mode)
{
    m_selectionMode = mode;
    switch (mode) {
    case ModeConstant:
    case ModeCurrent:
    case ModeExpression:
    case ModeLinked:
    case ModeNext:
    case ModeReplace:
    case ModeReplaceNot:
        // Modes that draw from no pool count as replacing, which keeps selectNextAndRelease from
        // releasing anything for them.
        m_replace = true;
        break;
    case ModeNoReplace:
    case ModeNoReplaceCorrect:
    case ModeNoReplaceError:
    case ModeNoReplaceNot:
        m_replace = false;
        break;
    case ModeNoReplaceNoRepeat:
        m_replace = false;
        // The two norepeat modes switch repeats off; the other modes do not switch them on again,
        // so an earlier setting survives a change of mode.
        m_allowRepeats = false;
        break;
    case ModeReplaceNoRepeat:
        m_replace = true;
        m_allowRepeats = false;
        break;
    case ModeSequence:
        m_replace = true;
        m_currentIndex = -1;
        break;
    default:
        scriptError(QStringLiteral("Invalid selection mode."));
        break;
    }
}

int Counter::selectionMode() const
{
    return m_selectionMode;
}

void Counter::setSelectionRate(int rate)
{
    m_selectionRate = rate;
    // A block rate counts blocks itself; a default interval of one block would reset it every block.
    if (rate == RateBlock && m_resetInterval < 0 && defaultResetInterval == 1)
        setDefaultResetInterval(0);
}

// ---- Counts ----

int Counter::valueCount() const
{
    if (isFollowing())
        return followedCount(&Selector::itemCount);
    return m_selectionCounts.size();
}

int Counter::itemCount() const
{
    return valueCount();
}

int Counter::selectedCount() const
{
    if (isFollowing())
        return followedCount(&Selector::selectedCount);
    int selected = 0;
    // Counts indexes, not selections: counts of 2, 0, 1 give two selected, and unselectedCount
    // gives one left.
    for (int count : m_selectionCounts)
        selected += count > 0 ? 1 : 0;
    return selected;
}

int Counter::unselectedCount() const
{
    if (isFollowing())
        return followedCount(&Selector::unselectedCount);
    int left = 0;
    for (int count : m_selectionCounts)
        left += count == 0 ? 1 : 0;
    return left;
}

// Takes the count as a member pointer, so the item, selected and unselected counts share one link
// lookup and one loop guard.
int Counter::followedCount(int (Selector::*count)() const) const
{
    Selector* linked = linkedSelector();
    // A depth above zero means the question came back through a loop of links, and 0 ends it. The
    // depth is kept apart from the one in selectNext, so counts can still be asked for during a
    // selection.
    if (!linked || m_countDepth > 0)
        return 0;
    const Util::ScopedRefCount<int> depth(m_countDepth);
    return (linked->*count)();
}

Selector* Counter::linkedSelector() const
{
    // A directly linked selector goes before a linked stimulus, whose selector is looked up at
    // each call.
    if (m_linkedSelector)
        return m_linkedSelector;
    return m_linkedStimulus ? itemSelectorOf(m_linkedStimulus) : nullptr;
}

// ---- Values ----

ExpressionValue Counter::itemValue(int index) const
{
    return index >= 0 && index < m_values.size() ? m_values.at(index) : ExpressionValue();
}

bool Counter::getItem(int index, ExpressionValue& out) const
{
    // Unlike itemValue, this lets the caller tell a missing index from a stored empty value; out
    // is untouched on false.
    if (index < 0 || index >= m_values.size())
        return false;
    out = m_values.at(index);
    return true;
}

void Counter::setCurrentValue(const ExpressionValue& value)
{
    // Index and counts stay as they are, so this does not count as a selection.
    m_currentValue = value;
}

void Counter::continueAfter(const ExpressionValue& value)
{
    // No index of this counter's own: only the value is compared.
    m_currentValue = value;
    m_currentIndex = -1;
    // Without this flag isAccepted would take the first draw unchecked, and the value handed in
    // could be repeated at once.
    m_hasSelected = true;
}

void Counter::updateCurrentValue()
{
    // An index outside the list, such as -1, leaves the current value standing.
    if (m_currentIndex >= 0 && m_currentIndex < m_values.size())
        m_currentValue = m_values.at(m_currentIndex);
}

void Counter::appendValue(const ExpressionValue& value)
{
    // The counts run beside the values in every mode, so that a mode set later finds them in step.
    m_values.append(value);
    m_selectionCounts.append(0);
    registerItemProperty(m_values.size());
}

void Counter::insertValue(int index, const ExpressionValue& value)
{
    // Out-of-range places are clamped: with three values, index 9 inserts at 3, the end.
    const int at = qBound(0, index, m_values.size());
    m_values.insert(at, value);
    m_selectionCounts.insert(at, 0);
    // The positions stay 1 to the count: the new last one is registered.
    registerItemProperty(m_values.size());
}

void Counter::appendItem(const ExpressionValue& value)
{
    appendValue(value);
}

void Counter::insertItem(int index, const ExpressionValue& value)
{
    insertValue(index, value);
}

void Counter::setItem(int index, const ExpressionValue& value)
{
    // A constant cannot be overwritten. Both limits are needed, because in a following mode
    // valueCount is the linked selector's and may differ from the size of this list.
    if ((index == 0 && m_selectionMode == ModeConstant) || index < 0 || index >= valueCount() || index >= m_values.size())
        return;
    m_values[index] = value;
}

void Counter::removeItem(int index)
{
    if (index == 0 && m_selectionMode == ModeConstant)
        return;
    if (index < 0 || index >= m_values.size())
        return;
    // The positions stay 1 to the count: the last one goes, whichever value was removed.
    unregisterItemProperty(m_values.size());
    m_values.removeAt(index);
    m_selectionCounts.removeAt(index);
}

void Counter::removeAllValues()
{
    // Runs before the lists are cleared, since their size tells which positions are registered.
    for (int position = m_values.size(); position >= 1; --position)
        unregisterItemProperty(position);
    m_values.clear();
    m_selectionCounts.clear();
}

void Counter::clearItems()
{
    if (m_selectionMode == ModeConstant && !m_values.isEmpty()) {
        // A constant counter goes on yielding its constant.
        for (int position = m_values.size(); position >= 2; --position)
            unregisterItemProperty(position);
        const ExpressionValue constant = m_values.first();
        m_values = {constant};
        m_selectionCounts = {0};
        return;
    }
    removeAllValues();
}

void Counter::setRange(int first, int last)
{
    if (m_selectionMode == ModeConstant)
        return;
    // An existing list is replaced; setRange(3, 5) leaves 3, 4, 5, and a first above last leaves
    // it empty.
    clearItems();
    // The 64-bit counter can step past the largest int, so a range that ends there still finishes.
    for (std::int64_t n = first; n <= last; ++n)
        appendValue(ExpressionValue(double(n)));
}

void Counter::setConstant(const ExpressionValue& value)
{
    // Not clearItems, which in constant mode would keep the old constant in front of the new one.
    removeAllValues();
    m_notSelectors.clear();
    m_notElements.clear();
    initializeMembers();
    // Mode and flags must follow initializeMembers, which sets them back to drawing without
    // replacement.
    m_selectionMode = ModeConstant;
    m_replace = true;
    m_currentIndex = 0;
    m_currentValue = value;
    appendValue(value);
}

void Counter::setSelectExpression(const QString& text)
{
    removeAllValues();
    m_notSelectors.clear();
    m_notElements.clear();
    initializeMembers();
    m_selectionMode = ModeExpression;
    m_replace = true;
    // Only stored here; selectNext evaluates it anew at each selection that is due. It must come
    // after initializeMembers, which clears the pointer.
    m_selectExpression = new Expression(this, text, -1);
}

// ---- Links and exclusions ----

void Counter::setLinkedStimulus(Element* stimulus)
{
    m_linkedStimulus = stimulus;
}

void Counter::setLinkedSelector(Element* selector)
{
    // An element that is no selector is stored as null, and linkedSelector then falls back to the
    // linked stimulus.
    m_linkedSelector = dynamic_cast<Selector*>(selector);
}

void Counter::addNotElement(Element* element)
{
    if (element)
        m_notElements.append(element);
}

void Counter::addNotSelector(Counter* counter)
{
    if (counter)
        m_notSelectors.append(counter);
}

} // namespace vortelan
