/*
 * Keeps the bookkeeping that selectors share: when a new selection is due, and when the selection
 * starts over after a number of blocks. A caller asks isSelectionDue, draws, then calls
 * noteSelection, which stores the trial and block numbers that the next question is compared with.
 * Separately, advanceForBlock counts blocks and calls the virtual resetSelection once the interval
 * is used up. Operations on items have no storage here, so their base versions report an assertion
 * and return a neutral value.
 */
#include "runtime/selection/Selector.h"

#include "runtime/model/AttributeSetting.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

namespace vortelan {

namespace {

// Each kind of selector answers the operations of its items and selection itself.
void missingOperation(const char* call)
{
    // __LINE__ is the same for every caller, so only the operation's name in the message tells
    // which one was missing.
    reportAssertion(QStringLiteral("Selector::%1 failed").arg(QLatin1String(call)), __LINE__, QStringLiteral("Selector"));
}

} // namespace

Selector::Selector(const QString& name, const QString& label, int type) : Element(name, label, type) {}

Selector::Selector(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Element(parent, name, kind, type)
{
}

Selector::~Selector() = default;

void Selector::setDefaultResetInterval(int n)
{
    // A negative interval means unset, so a default never replaces a value already in place, not
    // even 0.
    if (m_resetInterval < 0)
        m_resetInterval = n;
}

int Selector::resetInterval() const
{
    return m_resetInterval;
}

void Selector::advanceForBlock()
{
    Script* script = currentScript;
    const int blockCount = script ? script->blockNumber : 0;
    // Further calls within the same block change nothing; without a script the block number is
    // taken as 0.
    if (blockCount != m_lastCountedBlock)
        countDraw(blockCount);
}

void Selector::countDraw(int blockCount)
{
    // Asked through the virtual method, so a subclass can supply its own interval; 0 or less means
    // no automatic reset.
    const int interval = resetInterval();
    if (interval > 0 && m_drawCount >= interval) {
        // The reset comes before the count, so the present block is the first of the new round.
        // With interval 2 and a count of 0, two blocks raise it to 2; the third resets the
        // selection and leaves the count at 1.
        resetSelection();
        m_drawCount = 0;
    }
    ++m_drawCount;
    m_lastCountedBlock = blockCount;
}

ExpressionValue Selector::currentValue() const
{
    return m_currentValue;
}

int Selector::currentIndex() const
{
    return m_currentIndex;
}

void Selector::eraseItem(int index)
{
    removeItem(index);
}

void Selector::setSelectionRate(int rate)
{
    m_selectionRate = rate;
}

int Selector::selectionRate() const
{
    return m_selectionRate;
}

Selector* Selector::linkedSelector() const
{
    return nullptr;
}

Element* Selector::selectorElement()
{
    return this;
}

void Selector::setConstant(const ExpressionValue&) { missingOperation("setConstant"); }
void Selector::resetSelection() { missingOperation("resetSelection"); }

int Selector::itemCount() const
{
    missingOperation("itemCount");
    return 0;
}

ExpressionValue Selector::itemValue(int) const
{
    missingOperation("itemValue");
    return ExpressionValue();
}

bool Selector::getItem(int, ExpressionValue&) const
{
    missingOperation("getItem");
    return false;
}

void Selector::setItem(int, const ExpressionValue&) { missingOperation("setItem"); }
void Selector::removeItem(int) { missingOperation("removeItem"); }
void Selector::appendItem(const ExpressionValue&) { missingOperation("appendItem"); }
void Selector::insertItem(int, const ExpressionValue&) { missingOperation("insertItem"); }
void Selector::insertValue(int, const ExpressionValue&) { missingOperation("insertValue"); }
void Selector::appendValue(const ExpressionValue&) { missingOperation("appendValue"); }

ExpressionValue Selector::selectNext(bool)
{
    missingOperation("selectNext");
    // The current value stays as it was, so a caller still gets the last selection.
    return m_currentValue;
}

void Selector::setSelectionMode(int) { missingOperation("setSelectionMode"); }

int Selector::selectionMode() const
{
    missingOperation("selectionMode");
    return -1;
}

void Selector::deselect(int) { missingOperation("deselect"); }

int Selector::selectedCount() const
{
    missingOperation("selectedCount");
    return 0;
}

int Selector::unselectedCount() const
{
    missingOperation("unselectedCount");
    return 0;
}

void Selector::clearItems() { missingOperation("clearItems"); }
void Selector::setRange(int, int) { missingOperation("setRange"); }
void Selector::setSelectExpression(const QString&) { missingOperation("setSelectExpression"); }

bool Selector::isSelectionDue()
{
    Script* script = currentScript;
    // A data record or the property dump reads selectors without drawing, and so does the debug
    // window: inspecting a run must not change it.
    if ((script && script->dataWriting) || Property::isDebugWindowOpen())
        return false;
    const int blockCount = script ? script->blockNumber : 0;
    const int trialCount = script ? script->trialNumber : 0;
    switch (m_selectionRate) {
    case RateAlways:
        return true;
    case RateBlock:
        // -1 means no block recorded yet. The first question records the block itself, so asking
        // again in that block answers false even before noteSelection.
        if (m_lastBlockCount == -1) {
            m_lastBlockCount = blockCount;
            return true;
        }
        return blockCount != m_lastBlockCount;
    case RateExperiment:
        // Stays true until noteSelection is called, however often it is asked.
        return !m_hasSelected;
    default:
        if (m_lastTrialCount == -1) {
            m_lastTrialCount = trialCount;
            return true;
        }
        // Any difference counts, not just an increase. With trial 4 recorded and trial 5 running,
        // the answer stays true until noteSelection stores 5.
        return trialCount != m_lastTrialCount;
    }
}

void Selector::noteSelection()
{
    Script* script = currentScript;
    m_lastTrialCount = script ? script->trialNumber : 0;
    m_lastBlockCount = script ? script->blockNumber : 0;
    m_hasSelected = true;
}

int Selector::randomIndex(int count)
{
    // count must be above 0, as it is the divisor; the result then lies between 0 and count - 1.
    return m_generator.uniform(0, 32767) % count;
}

int Selector::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::selectionrate: {
        int index = -1;
        const int result =
            checkTrailingText(value, readKeywordSetting(value, 0, selectionRateNames, selectionRateNameCount, index), -1);
        // The position in selectionRateNames is used directly as the rate, so that table must keep
        // the order of the rate constants. An index still at -1 leaves the rate unchanged.
        if (index >= 0)
            setSelectionRate(index);
        return result;
    }
    case AttributeId::resetinterval:
        return parseIntegerExpression(value, m_resetInterval);
    default:
        return Element::parseAttribute(setting);
    }
}

} // namespace vortelan
