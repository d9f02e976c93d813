#pragma once

#include "runtime/Element.h"
#include "runtime/ExpressionValue.h"

#include <QString>

namespace vortelan {

// Base of every element that hands out one value at a time by a selection rule: counters, lists and
// the hidden counters of inline selection, stimulus items, event lists and option orders.
// Expression values of the selector kind draw from one whenever they are read.
class Selector : public Element
{
public:
    Selector(const QString& name, const QString& label, int type);
    Selector(Element* parent, const QString& name, ElementCreationKind kind, int type);
    ~Selector() override;

    // Sets the reset interval only when it is unset.
    virtual void setDefaultResetInterval(int n);
    virtual int resetInterval() const;
    virtual void advanceForBlock();
    virtual void countDraw(int blockCount);
    virtual void setConstant(const ExpressionValue& value);
    virtual void resetSelection();
    virtual int itemCount() const;
    virtual ExpressionValue currentValue() const;
    virtual int currentIndex() const;
    virtual ExpressionValue itemValue(int index) const;
    virtual bool getItem(int index, ExpressionValue& out) const;
    virtual void setItem(int index, const ExpressionValue& value);
    virtual void removeItem(int index);
    virtual void appendItem(const ExpressionValue& value);
    virtual void insertItem(int index, const ExpressionValue& value);
    virtual void eraseItem(int index);
    virtual void insertValue(int index, const ExpressionValue& value);
    virtual void appendValue(const ExpressionValue& value);
    // Selects by the selection rule and returns the value selected.
    virtual ExpressionValue selectNext(bool force);
    virtual void setSelectionMode(int mode);
    virtual int selectionMode() const;
    virtual void deselect(int index);
    virtual void setSelectionRate(int rate);
    virtual int selectionRate() const;
    virtual int selectedCount() const;
    virtual int unselectedCount() const;
    virtual void clearItems();
    virtual void setRange(int first, int last);
    virtual Selector* linkedSelector() const;
    virtual Element* selectorElement();
    virtual void setSelectExpression(const QString& text);

protected:
    // Blocks after which the selection pool is reset; 0 or less never, -1 unset.
    int m_resetInterval = -1;
    int m_drawCount = 0;
    int m_lastCountedBlock = -1;
};

} // namespace vortelan
