/*
 * Supplies the base answers of a selector element. The reset interval, the linked selector and the
 * selector's own element are answered directly. The other operations pass their name to one
 * helper, which posts an assertion; those with a result then return a fixed value, so the caller
 * carries on after the report. They are virtual, so a subclass can replace each one separately.
 */
#include "runtime/Selector.h"

#include "runtime/MessagePosting.h"

namespace vortelan {

namespace {

// Seam: counters and lists fill in the selection rules; until then every use of one that the base
// cannot answer says so.
void selectorSeam(const char* call)
{
    // __LINE__ is the same for all callers, so the call name is what tells the reports apart.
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
    // Any negative interval counts as unset. A first default of 5 is kept and a later 8 ignored; a
    // 0 is kept as well, because it is not negative.
    if (m_resetInterval < 0)
        m_resetInterval = n;
}

int Selector::resetInterval() const
{
    return m_resetInterval;
}

void Selector::advanceForBlock() { selectorSeam("advanceForBlock"); }
void Selector::countDraw(int) { selectorSeam("countDraw"); }
void Selector::setConstant(const ExpressionValue&) { selectorSeam("setConstant"); }
void Selector::resetSelection() { selectorSeam("resetSelection"); }

int Selector::itemCount() const
{
    selectorSeam("itemCount");
    return 0;
}

ExpressionValue Selector::currentValue() const
{
    selectorSeam("currentValue");
    return ExpressionValue();
}

int Selector::currentIndex() const
{
    selectorSeam("currentIndex");
    // -1 lies outside the non-negative indexes, so it cannot pass for a real position.
    return -1;
}

ExpressionValue Selector::itemValue(int) const
{
    selectorSeam("itemValue");
    return ExpressionValue();
}

bool Selector::getItem(int, ExpressionValue&) const
{
    selectorSeam("getItem");
    // The output argument is left as the caller passed it, so it has no new value after false.
    return false;
}

void Selector::setItem(int, const ExpressionValue&) { selectorSeam("setItem"); }
void Selector::removeItem(int) { selectorSeam("removeItem"); }
void Selector::appendItem(const ExpressionValue&) { selectorSeam("appendItem"); }
void Selector::insertItem(int, const ExpressionValue&) { selectorSeam("insertItem"); }
void Selector::eraseItem(int) { selectorSeam("eraseItem"); }
void Selector::insertValue(int, const ExpressionValue&) { selectorSeam("insertValue"); }
void Selector::appendValue(const ExpressionValue&) { selectorSeam("appendValue"); }

ExpressionValue Selector::selectNext(bool)
{
    selectorSeam("selectNext");
    return ExpressionValue();
}

void Selector::setSelectionMode(int) { selectorSeam("setSelectionMode"); }

int Selector::selectionMode() const
{
    selectorSeam("selectionMode");
    return -1;
}

void Selector::deselect(int) { selectorSeam("deselect"); }
void Selector::setSelectionRate(int) { selectorSeam("setSelectionRate"); }

int Selector::selectionRate() const
{
    selectorSeam("selectionRate");
    return -1;
}

int Selector::selectedCount() const
{
    selectorSeam("selectedCount");
    // Agrees with itemCount and unselectedCount, which also return 0, so the selected and
    // unselected counts still add up to the total.
    return 0;
}

int Selector::unselectedCount() const
{
    selectorSeam("unselectedCount");
    return 0;
}

void Selector::clearItems() { selectorSeam("clearItems"); }
void Selector::setRange(int, int) { selectorSeam("setRange"); }

Selector* Selector::linkedSelector() const
{
    // Null means that this selector is linked to no other, so callers must check the result before
    // using it.
    return nullptr;
}

Element* Selector::selectorElement()
{
    // A plain selector is its own element; the pointer hands over no ownership.
    return this;
}

void Selector::setSelectExpression(const QString&) { selectorSeam("setSelectExpression"); }

} // namespace vortelan
