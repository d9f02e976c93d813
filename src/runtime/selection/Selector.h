#pragma once

#include "runtime/model/Element.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/base/RandomGenerator.h"

#include <QString>

namespace vortelan {

// Base of every element that hands out one value at a time by a selection rule: counters, lists and
// the hidden counters of inline selection, stimulus items, event lists and option orders.
// Expression values of the selector kind draw from one whenever they are read.
//
// The base keeps what counters and lists share: the reset interval counted in blocks, the selection
// rate with the rule that decides whether a read draws anew, the last value and index, and the
// generator each selector draws from on its own. The item and selection operations belong to each
// kind of selector; the base's report an internal fault when a kind leaves one out.
class Selector : public Element
{
public:
    // The selection rates, indexes of selectionRateNames; -1 (unset) behaves as trial.
    enum Rate : int { RateAlways = 0, RateBlock = 1, RateExperiment = 2, RateTrial = 3 };

    Selector(const QString& name, const QString& label, int type);
    Selector(Element* parent, const QString& name, ElementCreationKind kind, int type);
    ~Selector() override;

    // Sets the reset interval only when it is unset.
    virtual void setDefaultResetInterval(int n);
    virtual int resetInterval() const;
    // Counts a new block of the Script (once per block) towards the reset interval.
    virtual void advanceForBlock();
    virtual void countDraw(int blockCount);
    virtual void setConstant(const ExpressionValue& value);
    virtual void resetSelection();
    virtual int itemCount() const;
    virtual ExpressionValue currentValue() const;
    virtual int currentIndex() const;
    // The empty value when there is none at that index.
    virtual ExpressionValue itemValue(int index) const;
    virtual bool getItem(int index, ExpressionValue& out) const;
    virtual void setItem(int index, const ExpressionValue& value);
    virtual void removeItem(int index);
    virtual void appendItem(const ExpressionValue& value);
    virtual void insertItem(int index, const ExpressionValue& value);
    // Removes the value of a stimulus item that its stimulus removed.
    virtual void eraseItem(int index);
    virtual void insertValue(int index, const ExpressionValue& value);
    virtual void appendValue(const ExpressionValue& value);
    // Selects by the selection rule and returns the value selected. Without force a selection is made
    // only when the rate says one is due; otherwise the current value is returned.
    virtual ExpressionValue selectNext(bool force);
    virtual void setSelectionMode(int mode);
    virtual int selectionMode() const;
    // Returns a selected index to the pool.
    virtual void deselect(int index);
    // The settings every selector has: /selectionrate and /resetinterval.
    int parseAttribute(AttributeSetting& setting) override;
    virtual void setSelectionRate(int rate);
    virtual int selectionRate() const;
    virtual int selectedCount() const;
    virtual int unselectedCount() const;
    virtual void clearItems();
    virtual void setRange(int first, int last);
    virtual Selector* linkedSelector() const;
    virtual Element* selectorElement();
    virtual void setSelectExpression(const QString& text);

    // Test hook: the generator the selector draws from, to seed it.
    RandomGenerator& generator() { return m_generator; }

protected:
    // Whether a selection without force is due now, by the rate (writing data and an open debug
    // window never let one happen). A block rate asked for the first time takes the current block.
    bool isSelectionDue();
    // After a selection: the Script's counts are remembered and the selector counts as used.
    void noteSelection();
    // A random index below count: uniform over 0..32767, modulo count (count > 0).
    int randomIndex(int count);

    // Blocks after which the selection pool is reset; 0 or less never, -1 unset.
    int m_resetInterval = -1;
    int m_drawCount = 0;
    int m_lastCountedBlock = -1;

    int m_selectionRate = -1;
    int m_lastTrialCount = -1;
    int m_lastBlockCount = -1;
    bool m_hasSelected = false;
    ExpressionValue m_currentValue;
    int m_currentIndex = 0;
    RandomGenerator m_generator;
};

} // namespace vortelan
