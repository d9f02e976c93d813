#pragma once

#include <QList>

#include <cstdint>
#include <vector>

namespace vortelan {

class Element;
class List;
class Script;

// The items of one event-list position: the elements an event draws from there, by a selection mode.
// One set may stand at several positions (a range such as 1-10 shares one pool): the random modes draw
// one order for all of them in advance, and a fresh one when it is used up. Every set enters the
// current Script's set list, which owns it for the Script's lifetime.
class VTSet
{
public:
    // Selection by a list element, beyond the counters' modes.
    static constexpr int ModeList = 17;

    VTSet();
    virtual ~VTSet();

    VTSet(const VTSet&) = delete;
    VTSet& operator=(const VTSet&) = delete;

    virtual void appendItem(Element* element);
    // Once for each position the set stands at.
    virtual void addUse();
    // Steps the set and gives the element chosen (none possible); false when a selecting list yields
    // something that is not an element.
    virtual bool next(Element*& element);
    // Steps back, so that the next call of next gives the current element again; false when there is
    // nothing to step back to.
    virtual bool previous();

    // Starts the set afresh, as a new run of its block does: the next step draws a new order, which the
    // no-repeat modes do not open with the element drawn last, as when an order is used up.
    void restart();

    // Used when two entries of one event list define the same position.
    void appendItems(const VTSet& other);
    // Draws the order of the random modes for useCount positions; shownLast is the index of the item
    // the order before ended with (-1 none), which the no-repeat modes do not open the new one with.
    void setRandomArray(int shownLast = -1);

    // The element chosen last (not owned).
    Element* currentItem = nullptr;
    // In the order the script names them; not owned.
    QList<Element*> items;
    // Index into selectionModeNames; ModeList draws from the list element in listSelector.
    std::int32_t selectionMode = 0;
    // How many positions hold this set; also the length of the drawn order.
    std::int32_t useCount = 0;
    // The drawn order: indexes into items. Empty until drawn.
    std::vector<int> order;
    int orderPosition = 0;
    int sequenceIndex = 0;
    int lastTrialCount = -1;
    List* listSelector = nullptr;

protected:
    bool isRandomMode() const;
    bool isSequence() const;

private:
    void noteTrial();
    // The index of the element drawn last (-1 none).
    int drawnLast() const;

    // drawnLast() when the set was restarted: the first order after it opens with another element.
    int m_drawnBeforeRestart = -1;

    Script* m_script = nullptr;
};

} // namespace vortelan
