#include "runtime/selection/VTSet.h"

#include "runtime/selection/Counter.h"
#include "runtime/selection/List.h"
#include "runtime/model/Script.h"

#include <utility>

namespace vortelan {

VTSet::VTSet() : m_script(currentScript)
{
    if (m_script)
        m_script->setList.append(this);
}

VTSet::~VTSet()
{
    if (m_script)
        m_script->setList.removeOne(this);
}

void VTSet::appendItem(Element* element)
{
    items.append(element);
}

void VTSet::appendItems(const VTSet& other)
{
    // A copy, so that a set appended to itself doubles once instead of growing while it is read.
    const QList<Element*> source = other.items;
    for (Element* element : source)
        appendItem(element);
}

void VTSet::addUse()
{
    ++useCount;
}

bool VTSet::isRandomMode() const
{
    switch (selectionMode) {
    case Counter::ModeNoReplace:
    case Counter::ModeNoReplaceCorrect:
    case Counter::ModeNoReplaceError:
    case Counter::ModeNoReplaceNoRepeat:
    case Counter::ModeNoReplaceNot:
    case Counter::ModeReplace:
    case Counter::ModeReplaceNoRepeat:
    case Counter::ModeReplaceNot:
        return true;
    default:
        return false;
    }
}

bool VTSet::isSequence() const
{
    return selectionMode == Counter::ModeSequence;
}

void VTSet::noteTrial()
{
    Script* script = currentScript;
    lastTrialCount = script ? script->trialNumber : 0;
}

bool VTSet::next(Element*& element)
{
    noteTrial();
    bool result = true;
    if (selectionMode == Counter::ModeConstant) {
        currentItem = items.value(0, nullptr);
    } else if (isRandomMode()) {
        if (order.empty() || orderPosition >= useCount) {
            const int shownLast = order.empty() ? m_drawnBeforeRestart : drawnLast();
            order.clear();
            orderPosition = 0;
            setRandomArray(shownLast);
        }
        const int index = orderPosition < int(order.size()) ? order.at(orderPosition) : -1;
        currentItem = items.value(index, nullptr);
        ++orderPosition;
    } else if (isSequence()) {
        if (currentItem) {
            ++sequenceIndex;
            if (sequenceIndex < items.size()) {
                currentItem = items.at(sequenceIndex);
            } else {
                // The end of the sequence is marked by one step without an element.
                sequenceIndex = 0;
                currentItem = nullptr;
            }
        } else {
            sequenceIndex = 0;
            currentItem = items.value(0, nullptr);
        }
    } else if (selectionMode == ModeList) {
        const ExpressionValue value = listSelector ? listSelector->selectNext(false) : ExpressionValue();
        auto* chosen = value.kind() == ExpressionValue::KindElement ? dynamic_cast<Element*>(value.element()) : nullptr;
        currentItem = chosen;
        result = chosen != nullptr;
    }
    element = currentItem;
    return result;
}

int VTSet::drawnLast() const
{
    return orderPosition > 0 && orderPosition <= int(order.size()) ? order.at(std::size_t(orderPosition - 1)) : -1;
}

void VTSet::restart()
{
    if (!order.empty())
        m_drawnBeforeRestart = drawnLast();
    order.clear();
    orderPosition = 0;
    sequenceIndex = 0;
    currentItem = nullptr;
}

bool VTSet::previous()
{
    noteTrial();
    if (selectionMode == Counter::ModeConstant) {
        currentItem = items.value(0, nullptr);
        return true;
    }
    if (isRandomMode()) {
        if (orderPosition <= 0)
            return false;
        --orderPosition;
        const int index = orderPosition < int(order.size()) ? order.at(orderPosition) : -1;
        currentItem = items.value(index, nullptr);
        return true;
    }
    if (isSequence()) {
        if (sequenceIndex < 1) {
            sequenceIndex = items.isEmpty() ? 0 : items.size() - 1;
            currentItem = items.value(sequenceIndex, nullptr);
        } else {
            --sequenceIndex;
            currentItem = items.value(sequenceIndex, nullptr);
        }
        return true;
    }
    return false;
}

void VTSet::setRandomArray(int shownLast)
{
    if (useCount == 0)
        useCount = items.size();
    order.assign(std::size_t(qMax(0, useCount)), 0);
    const int itemCount = items.size();
    if (order.empty() || itemCount == 0)
        return;

    // The Script owns the counter, as every element.
    auto* counter = new Counter(nullptr, QStringLiteral("VTSet::setRandomArray"), AutoNumberedName);
    counter->setSelectionMode(selectionMode);
    counter->setSelectionRate(Selector::RateAlways);
    // Whole rounds of the items, until every position has one.
    for (int appended = 0; appended < useCount;) {
        for (int i = 1; i <= itemCount; ++i)
            counter->appendValue(ExpressionValue(i));
        appended += itemCount;
    }
    // The no-repeat modes carry on from the order before: its last element does not open this one
    // while another can.
    if (shownLast >= 0 && shownLast < itemCount)
        counter->continueAfter(ExpressionValue(shownLast + 1));
    for (int i = 0; i < useCount; ++i)
        order[std::size_t(i)] = int(counter->selectNext(false).toInt64()) - 1;

    if (selectionMode != Counter::ModeNoReplaceNoRepeat)
        return;
    // One pass that swaps neighbours apart: each repeat trades places with the first element that
    // is neither the repeated one nor next to it.
    const int count = useCount;
    int last = shownLast;
    for (int i = 0; i < count; ++i) {
        if (order[std::size_t(i)] == last) {
            for (int j = 0; j < count; ++j) {
                // The element before the first position is the one the order before ended with.
                const int before = j == 0 ? shownLast : order[std::size_t(j - 1)];
                const bool fits = order[std::size_t(j)] != last && before != last
                               && (j + 1 >= count || order[std::size_t(j + 1)] != last);
                if (fits) {
                    std::swap(order[std::size_t(i)], order[std::size_t(j)]);
                    break;
                }
            }
        }
        last = order[std::size_t(i)];
    }
}

} // namespace vortelan
