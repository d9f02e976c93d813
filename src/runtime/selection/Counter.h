#pragma once

#include "runtime/selection/Selector.h"

#include <QList>

namespace vortelan {

class Expression;
class Stimulus;

// The counter element, and the hidden counters the runtime makes (inline selection, stimulus items,
// event-list orders). Its values are fixed when they are added; it draws indexes into them by one of
// the selection modes of selectionModeNames, at a selection rate, and can follow another selector
// or avoid the current values of others.
class Counter : public Selector
{
public:
    // The selection modes, indexes of selectionModeNames.
    enum Mode : int {
        ModeConstant = 0,
        ModeCurrent = 1,
        ModeExpression = 2,
        ModeLinked = 3,
        ModeNext = 4,
        ModeNoReplace = 5,
        ModeNoReplaceCorrect = 6,
        ModeNoReplaceError = 7,
        ModeNoReplaceNoRepeat = 8,
        ModeNoReplaceNot = 9,
        ModeNot = 10,
        ModeRandom = 11,
        ModeReplace = 12,
        ModeReplaceNoRepeat = 13,
        ModeReplaceNot = 14,
        ModeSequence = 15,
        ModeSerial = 16,
        ModeSelector = 17,
    };

    // A counter of the script.
    Counter(const QString& name, const QString& label);
    // A hidden counter; parent may be null.
    Counter(Element* parent, const QString& name, ElementCreationKind kind);
    ~Counter() override;

    // Element
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;

    // Selector
    int resetInterval() const override;
    void setConstant(const ExpressionValue& value) override;
    void resetSelection() override;
    int itemCount() const override;
    ExpressionValue itemValue(int index) const override;
    bool getItem(int index, ExpressionValue& out) const override;
    void setItem(int index, const ExpressionValue& value) override;
    void removeItem(int index) override;
    void appendItem(const ExpressionValue& value) override;
    void insertItem(int index, const ExpressionValue& value) override;
    void insertValue(int index, const ExpressionValue& value) override;
    void appendValue(const ExpressionValue& value) override;
    ExpressionValue selectNext(bool force) override;
    void setSelectionMode(int mode) override;
    int selectionMode() const override;
    void deselect(int index) override;
    void setSelectionRate(int rate) override;
    int selectedCount() const override;
    int unselectedCount() const override;
    void clearItems() override;
    void setRange(int first, int last) override;
    Selector* linkedSelector() const override;
    void setSelectExpression(const QString& text) override;

    virtual int valueCount() const;
    virtual void setCurrentValue(const ExpressionValue& value);
    // The current value becomes the value at the current index (when there is one).
    virtual void updateCurrentValue();
    // The next selection follows value as if this counter had selected it last: the no-repeat modes
    // avoid it. For a selection that carries on from another counter's.
    void continueAfter(const ExpressionValue& value);
    // Selects again with force and, without replacement, puts the index selected before back.
    virtual ExpressionValue selectNextAndRelease();
    // The counter or list (or the stimulus, whose item selector is meant) that a current, linked or
    // next counter follows.
    virtual void setLinkedStimulus(Element* stimulus);
    virtual void setLinkedSelector(Element* selector);
    // An element (a stimulus) whose item selector's current value this counter must not select.
    virtual void addNotElement(Element* element);
    // A counter whose current value this counter must not select.
    virtual void addNotSelector(Counter* counter);
    // The value is the current value of a selector named in the not settings.
    virtual bool isExcluded(const ExpressionValue& value);

    bool allowsRepeats() const { return m_allowRepeats; }
    bool drawsWithReplacement() const { return m_replace; }
    // The values as stored (what /items and /select gave).
    const QList<ExpressionValue>& values() const { return m_values; }
    Expression* selectExpression() const { return m_selectExpression; }
    // The stimulus a following counter was linked to (its item selector is followed), or null.
    Element* linkedStimulus() const { return m_linkedStimulus; }
    const QList<Selector*>& notSelectors() const { return m_notSelectors; }
    const QList<Element*>& notElements() const { return m_notElements; }

private:
    bool isFollowing() const;
    // A count of the selector a following counter follows: 0 without one, or when the counts loop
    // back to this counter.
    int followedCount(int (Selector::*count)() const) const;
    bool isRandomMode() const;
    void initializeMembers();
    // Every value, count and item property goes, whatever the mode.
    void removeAllValues();
    void registerItemProperty(int position);
    void unregisterItemProperty(int position);
    // The index of a draw without replacement: one of the values not drawn since the last reset.
    int drawFromPool();
    void selectRandom();
    bool isAccepted(bool hadSelected, int previousIndex, const ExpressionValue& previous);

    int m_selectionMode = ModeNoReplace;
    bool m_replace = false;
    bool m_allowRepeats = true;
    QList<ExpressionValue> m_values;
    // Per value: times drawn since the last reset.
    QList<int> m_selectionCounts;
    QList<Selector*> m_notSelectors;
    QList<Element*> m_notElements;
    Selector* m_linkedSelector = nullptr;
    Element* m_linkedStimulus = nullptr;
    Expression* m_selectExpression = nullptr;
    // Guards against a selection that reaches this counter again (a loop of links or of select
    // expressions): the inner one leaves the value as it is.
    int m_selectionDepth = 0;
    // The same for the counts a following counter takes from the selector it follows.
    mutable int m_countDepth = 0;
};

} // namespace vortelan
